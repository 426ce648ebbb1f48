#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "parvex_model/error.hpp"
#include "parvex_model/html_entities.hpp"
#include "parvex_model/mail.hpp"
#include "parvex_model/snippet.hpp"

namespace {

using parvex_model::ModelError;
using parvex_model::snippet::decode_snippet;

TEST(ModelHelpers, AccountIdAndDigest) {
    EXPECT_EQ(parvex_model::account_id_for("  Ann.Smith@GMail.com\t"), "gmail:ann.smith@gmail.com");
    EXPECT_EQ(parvex_model::account_id_for(""), "gmail:");
    // Unicode white space and full lower-casing.
    EXPECT_EQ(parvex_model::account_id_for("\xE2\x80\x83\xC3\x84RGER@X.DE\xC2\xA0"),
              "gmail:\xC3\xA4rger@x.de");
    EXPECT_EQ(parvex_model::sha256_hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(parvex_model::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ModelError, DisplayTexts) {
    using K = ModelError::Kind;
    EXPECT_EQ(ModelError(K::InvalidThread).to_string(), "Gmail returned an invalid conversation.");
    EXPECT_EQ(ModelError(K::InvalidMessage).to_string(), "Gmail returned an invalid message.");
    EXPECT_EQ(ModelError(K::InvalidDraft).to_string(), "Refusing to save an invalid draft.");
    EXPECT_EQ(ModelError(K::InvalidCursor).to_string(), "Invalid sync cursor.");
    EXPECT_EQ(ModelError(K::InvalidReceipt).to_string(),
              "A stored send receipt is invalid. The database was preserved.");
    EXPECT_EQ(ModelError::other("Exactly this").to_string(), "Exactly this");
}

TEST(DecodeSnippet, References) {
    const std::string zeros35(35, '0');  // with "65": 37 digits
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"a&b c", "a&b c"},
        {"a & b", "a & b"},
        {"it&#39;s it&#x27;s it&#X27;s", "it's it's it's"},
        {"&quot;word&quot;", "\"word\""},
        {"&&amp;", "&&"},
        {"&amp", "&amp"},
        {"&amp;lt;", "&lt;"},  // decoded text is not decoded again
        {"&notaname;", "&notaname;"},
        {"&;", "&;"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#12a;", "&#12a;"},
        {"&#0;", "\xEF\xBF\xBD"},
        {"&#xD800;", "\xEF\xBF\xBD"},
        {"&#x110000;", "\xEF\xBF\xBD"},
        {"&#4294967296;", "&#4294967296;"},  // beyond 32 bits: left as it stands
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#" + zeros35 + "65;", "A"},                       // 38 characters between "&" and ";"
        {"&#" + zeros35 + "065;", "&#" + zeros35 + "065;"},  // 39: not a reference
        {"&a&lt;", "&a<"},                                   // a later "&" can start a reference
        {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},
        {"x &\xC3\xA9; y", "x &\xC3\xA9; y"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(decode_snippet(c.in), c.out);
    }
}

TEST(ModelHelpers, NamedReferenceLookup) {
    namespace he = parvex_model::html_entities;
    struct Case {
        std::string_view name;
        std::optional<std::string_view> text;
    };
    const Case cases[] = {
        {"amp;", "&"},
        {"amp", "&"},           // legacy: also without ";"
        {"AElig", "\xC3\x86"},  // first and last of the sorted list
        {"zwnj;", "\xE2\x80\x8C"},
        {"NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},
        {"NotEqualTilde", std::nullopt},  // not legacy: needs its ";"
        {"Amp;", std::nullopt},           // names are case-sensitive
        {"notaname;", std::nullopt},
        {";", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(he::lookup(c.name), c.text);
    }
    const auto* found = he::find("amp");
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->without_semicolon);
    EXPECT_EQ(he::find("amp;"), nullptr);  // find takes the name without ";"
}

}  // namespace
