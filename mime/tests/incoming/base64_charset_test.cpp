#include <gtest/gtest.h>

#include <string>

#include "parvex_mime/base64.hpp"
#include "parvex_mime/charset.hpp"

namespace b64 = parvex_mime::base64;
namespace cs = parvex_mime::charset;

TEST(Base64, RoundTripsBothAlphabets) {
    for (std::string bytes :
         {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
          std::string("\xFB\xFF\xBF", 3), std::string("any carnal pleas")}) {
        EXPECT_EQ(b64::decode(b64::encode(bytes)), bytes);
        EXPECT_EQ(b64::decode_url(b64::encode_url(bytes)), bytes);
    }
    EXPECT_EQ(b64::encode("\xFB\xFF\xBF"), "+/+/");
    EXPECT_EQ(b64::encode_url("\xFB\xFF\xBF"), "-_-_");
    EXPECT_EQ(b64::encode("fo"), "Zm8=");
    EXPECT_EQ(b64::encode_url("fo"), "Zm8");
}

TEST(Base64, RefusesNonCanonicalInput) {
    struct Case {
        const char* text;
        bool url;
    };
    for (Case c : {Case{"Zm9=", false},  // trailing bits set ("Zm8=" is canonical)
                   Case{"Zm9", true},    // same, URL-safe
                   Case{"Zm8", false},   // padding missing
                   Case{"Zm8=", true},   // padding in the unpadded form
                   Case{"Zg===", false}, Case{"Z", true}, Case{"Zm 8", true},
                   Case{"Zm8_", false},  // URL alphabet in the standard form
                   Case{"Zm+8", true},   // standard alphabet in the URL form
                   Case{"Z=m8", false}}) {
        auto r = c.url ? b64::decode_url(c.text) : b64::decode(c.text);
        EXPECT_FALSE(r.has_value()) << c.text;
    }
}

TEST(Charset, ResolvesLabelsTheWebWay) {
    struct Case {
        const char* label;
        const char* name;
    };
    for (Case c : {Case{"latin1", "windows-1252"}, Case{"US-ASCII", "windows-1252"},
                   Case{"iso_8859_1", "windows-1252"}, Case{" ISO-8859-1 ", "windows-1252"},
                   Case{"ansi_x3.4-1968", "windows-1252"}, Case{"latin-9", "ISO-8859-15"},
                   Case{"csiso885915", "ISO-8859-15"}, Case{"utf8", "UTF-8"},
                   Case{"UTF-7", "UTF-7"}, Case{"utf-16", "UTF-16"}, Case{"koi8_r", "KOI8-R"},
                   Case{"shift_jis", "Shift_JIS"}, Case{"gb2312", "GBK"},
                   Case{"ks_c_5601-1987", "EUC-KR"}, Case{"iso-2022-kr", "replacement"}}) {
        auto r = cs::resolve(c.label);
        ASSERT_TRUE(r.has_value()) << c.label;
        EXPECT_EQ(r->name, c.name) << c.label;
    }
    EXPECT_FALSE(cs::resolve("x-unknown"));
    EXPECT_FALSE(cs::resolve(""));
    EXPECT_TRUE(cs::is_latin_label("l9"));
    EXPECT_FALSE(cs::is_latin_label("koi8-r"));
}

TEST(Charset, DecodesWithReplacement) {
    struct Case {
        std::string bytes;
        const char* label;
        std::string text;
    };
    for (const Case& c : {
             Case{"\x80", "windows-1252", "\xE2\x82\xAC"},  // euro sign
             Case{"\xA4", "iso-8859-15", "\xE2\x82\xAC"},
             Case{"\xE9", "latin1", "\xC3\xA9"},
             Case{"\xC1", "koi8-r", "\xD0\xB0"},               // Cyrillic a
             Case{"caf\xC3\xA9", "x-unknown", "caf\xC3\xA9"},  // unknown: UTF-8
             Case{"a\xFF"
                  "b",
                  "utf-8",
                  "a\xEF\xBF\xBD"
                  "b"},
             Case{"+AOk-", "utf-7", "\xC3\xA9"},
             Case{std::string("\xFF\xFE"
                              "A\0",
                              4),
                  "utf-16", "A"},  // BOM sniffing
             Case{std::string("\xFE\xFF\0A", 4), "utf-16", "A"},
             Case{std::string("A\0", 2), "utf-16", "A"},                  // no BOM: little-endian
             Case{std::string("\xD8\0", 2), "utf-16be", "\xEF\xBF\xBD"},  // lone surrogate
             Case{"\x82\xA0", "shift_jis", "\xE3\x81\x82"},               // hiragana a
             Case{"abc", "replacement", "\xEF\xBF\xBD"},
         }) {
        EXPECT_EQ(cs::decode_label(c.bytes, c.label), c.text) << c.label;
    }
}

TEST(Charset, Utf8Validation) {
    EXPECT_TRUE(cs::is_valid_utf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(cs::is_valid_utf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(cs::is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(cs::is_valid_utf8("\xE2\x82"));      // truncated
    EXPECT_EQ(cs::to_valid_utf8("a\xE2\x82"
                                "b"),
              "a\xEF\xBF\xBD"
              "b");
}

// Every charset the label table names must really decode (not fall back to UTF-8): a byte
// above 0x7F that is valid in the charset gives something other than U+FFFD.
TEST(Charset, EveryTableCharsetDecodes) {
    for (const char* label :
         {"ibm866",       "iso-8859-2",   "iso-8859-3",     "iso-8859-4",    "iso-8859-5",
          "iso-8859-6",   "iso-8859-7",   "iso-8859-8",     "iso-8859-8-i",  "iso-8859-10",
          "iso-8859-13",  "iso-8859-14",  "iso-8859-15",    "iso-8859-16",   "koi8-r",
          "koi8-u",       "macintosh",    "windows-874",    "windows-1250",  "windows-1251",
          "windows-1252", "windows-1253", "windows-1254",   "windows-1255",  "windows-1256",
          "windows-1257", "windows-1258", "x-mac-cyrillic", "x-user-defined"}) {
        std::string out = cs::decode_label("\xE0", label);
        EXPECT_NE(out, "\xEF\xBF\xBD") << label;
        EXPECT_TRUE(cs::is_valid_utf8(out)) << label;
        EXPECT_NE(out.size(), 0u) << label;
    }
    EXPECT_EQ(cs::decode_label("\xA4", "iso-8859-16"), "\xE2\x82\xAC");
    EXPECT_EQ(cs::decode_label("\xB0\xA1", "gbk"), "\xE5\x95\x8A");
    EXPECT_EQ(cs::decode_label("\xA4\xA4", "big5"), "\xE4\xB8\xAD");
    EXPECT_EQ(cs::decode_label("\xA4\xA2", "euc-jp"), "\xE3\x81\x82");
    EXPECT_EQ(cs::decode_label("\xB0\xA1", "euc-kr"), "\xEA\xB0\x80");
    EXPECT_EQ(cs::decode_label("\x1B$B$\"\x1B(B", "iso-2022-jp"), "\xE3\x81\x82");
    EXPECT_EQ(cs::decode_label("\x81\x30\x81\x30", "gb18030"), "\xC2\x80");
}
