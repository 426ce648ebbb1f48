#include "parvex_mime/charset.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace parvex_mime::charset {
namespace {

// Charset names are the canonical names of the web's encodings; `icu` is ICU's converter name.
struct Encoding {
    std::string_view name;
    std::string_view icu;
};

constexpr Encoding kUtf8{"UTF-8", "UTF-8"};
constexpr Encoding kUtf16{"UTF-16", ""};  // BOM sniffing, little-endian by default
constexpr Encoding kReplacement{"replacement", ""};
constexpr Encoding kUserDefined{"x-user-defined", ""};

struct Label {
    std::string_view label;
    std::string_view name;
};

// The web's encoding labels (with "_" written as "-"; sorted once at first use),
// plus the UTF-7 labels mail still carries.
constexpr auto kLabels = std::to_array<Label>({
    {"866", "IBM866"},
    {"ansi-x3.4-1968", "windows-1252"},
    {"arabic", "ISO-8859-6"},
    {"ascii", "windows-1252"},
    {"asmo-708", "ISO-8859-6"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"chinese", "GBK"},
    {"cn-big5", "Big5"},
    {"cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"cp819", "windows-1252"},
    {"cp866", "IBM866"},
    {"csbig5", "Big5"},
    {"cseuckr", "EUC-KR"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"csgb2312", "GBK"},
    {"csibm866", "IBM866"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"csiso2022kr", "replacement"},
    {"csiso58gb231280", "GBK"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csiso88598e", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"csiso885915", "ISO-8859-15"},
    {"csisolatin1", "windows-1252"},
    {"csisolatin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"csisolatin5", "windows-1254"},
    {"csisolatin6", "ISO-8859-10"},
    {"csisolatin9", "ISO-8859-15"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"csisolatingreek", "ISO-8859-7"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"cskoi8r", "KOI8-R"},
    {"csksc56011987", "EUC-KR"},
    {"csmacintosh", "macintosh"},
    {"csshiftjis", "Shift_JIS"},
    {"csunicode", "UTF-16LE"},
    {"csunicode11utf7", "UTF-7"},
    {"cswindows1252", "windows-1252"},
    {"cyrillic", "ISO-8859-5"},
    {"dos-874", "windows-874"},
    {"ecma-114", "ISO-8859-6"},
    {"ecma-118", "ISO-8859-7"},
    {"elot-928", "ISO-8859-7"},
    {"euc-jp", "EUC-JP"},
    {"euc-kr", "EUC-KR"},
    {"gb-2312", "GBK"},
    {"gb-2312-80", "GBK"},
    {"gb18030", "gb18030"},
    {"gb2312", "GBK"},
    {"gbk", "GBK"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"hebrew", "ISO-8859-8"},
    {"hz-gb-2312", "replacement"},
    {"ibm819", "windows-1252"},
    {"ibm866", "IBM866"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"iso-2022-kr", "replacement"},
    {"iso-8859-1", "windows-1252"},
    {"iso-8859-1:1987", "windows-1252"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-11", "windows-874"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-2:1987", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-3:1988", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-4:1988", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-5:1988", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-8859-6:1987", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-7:1987", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"iso-8859-8:1988", "ISO-8859-8"},
    {"iso-8859-9", "windows-1254"},
    {"iso-8859-9:1989", "windows-1254"},
    {"iso-ir-100", "windows-1252"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso-ir-148", "windows-1254"},
    {"iso-ir-149", "EUC-KR"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso-ir-58", "GBK"},
    {"iso8859-1", "windows-1252"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso8859-11", "windows-874"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso8859-9", "windows-1254"},
    {"iso88591", "windows-1252"},
    {"iso885910", "ISO-8859-10"},
    {"iso885911", "windows-874"},
    {"iso885913", "ISO-8859-13"},
    {"iso885914", "ISO-8859-14"},
    {"iso885915", "ISO-8859-15"},
    {"iso88592", "ISO-8859-2"},
    {"iso88593", "ISO-8859-3"},
    {"iso88594", "ISO-8859-4"},
    {"iso88595", "ISO-8859-5"},
    {"iso88596", "ISO-8859-6"},
    {"iso88597", "ISO-8859-7"},
    {"iso88598", "ISO-8859-8"},
    {"iso88599", "windows-1254"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"korean", "EUC-KR"},
    {"ks-c-5601-1987", "EUC-KR"},
    {"ks-c-5601-1989", "EUC-KR"},
    {"ksc-5601", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"l1", "windows-1252"},
    {"l2", "ISO-8859-2"},
    {"l3", "ISO-8859-3"},
    {"l4", "ISO-8859-4"},
    {"l5", "windows-1254"},
    {"l6", "ISO-8859-10"},
    {"l9", "ISO-8859-15"},
    {"latin-9", "ISO-8859-15"},
    {"latin1", "windows-1252"},
    {"latin2", "ISO-8859-2"},
    {"latin3", "ISO-8859-3"},
    {"latin4", "ISO-8859-4"},
    {"latin5", "windows-1254"},
    {"latin6", "ISO-8859-10"},
    {"logical", "ISO-8859-8-I"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"ms-kanji", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"replacement", "replacement"},
    {"shift-jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"sun-eu-greek", "ISO-8859-7"},
    {"tis-620", "windows-874"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicode-1-1-utf-7", "UTF-7"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"unicodefeff", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"},
    {"us-ascii", "windows-1252"},
    {"utf-16", "UTF-16"},
    {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},
    {"utf-7", "UTF-7"},
    {"utf-8", "UTF-8"},
    {"utf7", "UTF-7"},
    {"utf8", "UTF-8"},
    {"visual", "ISO-8859-8"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"windows-31j", "Shift_JIS"},
    {"windows-874", "windows-874"},
    {"windows-949", "EUC-KR"},
    {"x-cp1250", "windows-1250"},
    {"x-cp1251", "windows-1251"},
    {"x-cp1252", "windows-1252"},
    {"x-cp1253", "windows-1253"},
    {"x-cp1254", "windows-1254"},
    {"x-cp1255", "windows-1255"},
    {"x-cp1256", "windows-1256"},
    {"x-cp1257", "windows-1257"},
    {"x-cp1258", "windows-1258"},
    {"x-euc-jp", "EUC-JP"},
    {"x-gbk", "GBK"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-roman", "macintosh"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"x-sjis", "Shift_JIS"},
    {"x-unicode20utf8", "UTF-8"},
    {"x-user-defined", "x-user-defined"},
    {"x-x-big5", "Big5"},
});

// Canonical name → ICU converter name. Empty ICU names are decoded by hand.
constexpr auto kEncodings = std::to_array<Encoding>({
    kUtf8,
    kUtf16,
    kReplacement,
    kUserDefined,
    {"UTF-16LE", "UTF-16LE"},
    {"UTF-16BE", "UTF-16BE"},
    {"UTF-7", "UTF-7"},
    {"IBM866", "ibm-866_P100-1995"},
    {"ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"},
    {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},
    {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-8-I", "ISO-8859-8"},
    {"ISO-8859-10", "ISO-8859-10"},
    {"ISO-8859-13", "ISO-8859-13"},
    {"ISO-8859-14", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15"},
    {"ISO-8859-16", ""},  // not in every ICU build: decoded from the table below
    {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-U"},
    {"macintosh", "macintosh"},
    {"windows-874", "windows-874-2000"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"GBK", "GBK"},
    {"gb18030", "gb18030"},
    {"Big5", "windows-950-2000"},
    {"EUC-JP", "EUC-JP"},
    {"ISO-2022-JP", "ISO_2022,locale=ja,version=0"},
    {"Shift_JIS", "windows-31j"},
    {"EUC-KR", "windows-949-2000"},
});

char normalise(char c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    if (c == '_')
        return '-';
    return c;
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

const Encoding* find_encoding(std::string_view name) {
    for (const auto& e : kEncodings) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

void append_utf8(std::string& out, UChar32 c) {
    char buf[4];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(buf, len, 4, c, error);
    if (error) {
        out += "\xEF\xBF\xBD";
    } else {
        out.append(buf, static_cast<std::size_t>(len));
    }
}

// Turns UTF-16 code units into UTF-8; an unpaired surrogate becomes U+FFFD.
struct Utf16Writer {
    std::string& out;
    UChar32 pending_high = -1;

    void unit(UChar u) {
        if (pending_high >= 0) {
            if (U16_IS_TRAIL(u)) {
                append_utf8(out, U16_GET_SUPPLEMENTARY(pending_high, u));
                pending_high = -1;
                return;
            }
            append_utf8(out, 0xFFFD);
            pending_high = -1;
        }
        if (U16_IS_LEAD(u)) {
            pending_high = u;
        } else if (U16_IS_TRAIL(u)) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }

    // A lead surrogate left at the end is unpaired.
    void finish() {
        if (pending_high >= 0)
            append_utf8(out, 0xFFFD);
        pending_high = -1;
    }
};

// Writes U+FFFD for every undecodable sequence (ICU's default may write U+001A for some charsets).
void U_CALLCONV to_u_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                 UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    const UChar fffd = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &fffd, 1, 0, err);
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

std::string decode_icu(std::string_view bytes, std::string_view icu_name) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(
        ucnv_open(std::string(icu_name).c_str(), &status));
    if (U_FAILURE(status) || !conv)
        return to_valid_utf8(bytes);
    ucnv_setToUCallBack(conv.get(), to_u_replacement, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return to_valid_utf8(bytes);

    std::string out;
    out.reserve(bytes.size());
    std::array<UChar, 2048> buffer{};
    const char* source = bytes.data();
    const char* source_end = bytes.data() + bytes.size();
    Utf16Writer writer{out};
    for (;;) {
        UChar* target = buffer.data();
        status = U_ZERO_ERROR;
        ucnv_toUnicode(conv.get(), &target, buffer.data() + buffer.size(), &source, source_end,
                       nullptr, true, &status);
        for (const UChar* p = buffer.data(); p < target; ++p)
            writer.unit(*p);
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        break;
    }
    writer.finish();
    return out;
}

// ISO-8859-16 above 0x9F (below it the code points equal the bytes).
constexpr std::array<std::uint16_t, 96> kIso885916High = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF};

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    Utf16Writer writer{out};
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        writer.unit(static_cast<UChar>(big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0));
    }
    // An unpaired lead surrogate, an odd byte left over, or both give one U+FFFD.
    if (writer.pending_high >= 0 || i < bytes.size())
        append_utf8(out, 0xFFFD);
    return out;
}

}  // namespace

std::optional<Charset> resolve(std::string_view label) {
    while (!label.empty() && is_ascii_space(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && is_ascii_space(label.back()))
        label.remove_suffix(1);
    if (label.empty() || label.size() > 64)
        return std::nullopt;
    std::string key(label.size(), '\0');
    std::transform(label.begin(), label.end(), key.begin(), normalise);
    static const std::vector<Label> sorted = [] {
        std::vector<Label> v(kLabels.begin(), kLabels.end());
        std::sort(v.begin(), v.end(),
                  [](const Label& a, const Label& b) { return a.label < b.label; });
        return v;
    }();
    auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                               [](const Label& l, const std::string& k) { return l.label < k; });
    if (it == sorted.end() || it->label != key)
        return std::nullopt;
    return Charset{it->name};
}

bool is_latin_label(std::string_view label) {
    auto cs = resolve(label);
    return cs && (cs->name == "windows-1252" || cs->name == "ISO-8859-15");
}

std::string decode(std::string_view bytes, Charset charset) {
    const Encoding* enc = find_encoding(charset.name);
    if (enc == nullptr || enc->name == kUtf8.name)
        return to_valid_utf8(bytes);
    if (enc->name == kReplacement.name)
        return bytes.empty() ? std::string() : "\xEF\xBF\xBD";
    if (enc->name == kUserDefined.name) {
        std::string out;
        for (char c : bytes) {
            auto b = static_cast<unsigned char>(c);
            append_utf8(out, b < 0x80 ? b : 0xF780 + b - 0x80);
        }
        return out;
    }
    if (enc->name == "ISO-8859-16") {
        std::string out;
        out.reserve(bytes.size());
        for (char c : bytes) {
            auto b = static_cast<unsigned char>(c);
            append_utf8(out, b < 0xA0 ? b : kIso885916High[b - 0xA0]);
        }
        return out;
    }
    if (enc->name == kUtf16.name) {
        if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
            static_cast<unsigned char>(bytes[1]) == 0xFF) {
            return decode_utf16(bytes.substr(2), true);
        }
        if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
            static_cast<unsigned char>(bytes[1]) == 0xFE) {
            return decode_utf16(bytes.substr(2), false);
        }
        return decode_utf16(bytes, false);
    }
    if (enc->name == "UTF-16LE" || enc->name == "UTF-16BE") {
        bool be = enc->name == "UTF-16BE";
        // A matching byte-order mark is not part of the text.
        if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == (be ? 0xFE : 0xFF) &&
            static_cast<unsigned char>(bytes[1]) == (be ? 0xFF : 0xFE)) {
            bytes.remove_prefix(2);
        }
        return decode_utf16(bytes, be);
    }
    return decode_icu(bytes, enc->icu);
}

std::string decode_label(std::string_view bytes, std::string_view label) {
    auto cs = resolve(label);
    if (!cs)
        return to_valid_utf8(bytes);
    return decode(bytes, *cs);
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    auto len = static_cast<int32_t>(bytes.size());
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return false;
    int32_t i = 0;
    while (i < len) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, len, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    // Inputs over 2 GiB are decoded in slices; a slice boundary may split one sequence.
    std::size_t base = 0;
    while (base < bytes.size()) {
        auto len = static_cast<int32_t>(std::min<std::size_t>(bytes.size() - base, INT32_MAX));
        int32_t i = 0;
        while (i < len) {
            int32_t start = i;
            UChar32 c;
            U8_NEXT(s + base, i, len, c);
            if (c < 0) {
                out += "\xEF\xBF\xBD";
            } else {
                out.append(bytes.data() + base + start, static_cast<std::size_t>(i - start));
            }
        }
        base += static_cast<std::size_t>(len);
    }
    return out;
}

}  // namespace parvex_mime::charset
