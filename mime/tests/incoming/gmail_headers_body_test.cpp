#include <gtest/gtest.h>

#include "parvex_mime/base64.hpp"
#include "parvex_mime/gmail.hpp"

namespace gm = parvex_mime::gmail;
using gm::Header;

TEST(EncodedWords, RecognitionAndRuns) {
    EXPECT_EQ(gm::encoded_word_len("=?utf-8?Q?a?= rest"), 13u);
    EXPECT_EQ(gm::encoded_word_len("=?utf-8?BQ?a?="), 14u);  // passes the pre-check
    EXPECT_FALSE(gm::encoded_word_len("=?utf-8?X?a?="));
    EXPECT_FALSE(gm::encoded_word_len("=?utf-8?Q?a b?="));
    EXPECT_FALSE(gm::encoded_word_len("="));

    auto run = gm::next_encoded_run("x =?a?Q?b?=  =?a?Q?c?= y");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->before, "x ");
    EXPECT_EQ(run->run, "=?a?Q?b?=  =?a?Q?c?=");
    EXPECT_EQ(run->after, " y");
    auto glued = gm::next_encoded_run("=?a?Q?b?==?a?Q?c?=");
    ASSERT_TRUE(glued);
    EXPECT_EQ(glued->run, "=?a?Q?b?=");
    EXPECT_FALSE(gm::next_encoded_run("=? stray =?a?Q?b?="));
}

TEST(EncodedWords, LatinLabelsCarryingUtf8AreRelabelled) {
    struct Case {
        const char* value;
        const char* relabelled;
        const char* decoded;
    };
    const Case cases[] = {
        {"=?iso-8859-1?Q?Gr=C3=BC=C3=9Fe?=", "=?utf-8?Q?Gr=C3=BC=C3=9Fe?=",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"=?iso-8859-1?Q?Gr=FC=DFe?=", "=?iso-8859-1?Q?Gr=FC=DFe?=",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        // one character split over two words
        {"=?us-ascii?Q?=C3?= =?us-ascii?Q?=A9?=", "=?utf-8?Q?=C3?= =?utf-8?Q?=A9?=", "\xC3\xA9"},
        {"=?us-ascii?Q?=C3?= =?koi8-r?Q?=A9?=", "=?us-ascii?Q?=C3?= =?koi8-r?Q?=A9?=", nullptr},
        {"=?latin1*en?B?w6k=?=", "=?utf-8?B?w6k=?=", "\xC3\xA9"},
        {"=?x?Q? ?= =?latin1?Q?=C3=A9?=", "=?x?Q? ?= =?latin1?Q?=C3=A9?=", nullptr},
        {"a\r\n =?latin1?Q?=C3=A9?=", "a   =?utf-8?Q?=C3=A9?=", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gm::unfold_relabelled(c.value), c.relabelled) << c.value;
        if (c.decoded != nullptr) {
            EXPECT_EQ(gm::parse_headers({{"Subject", c.value}}).subject, c.decoded) << c.value;
        }
    }
    EXPECT_EQ(gm::decode_header("=?utf-8?B?SGk=?= =?utf-8?Q?_there?="), "Hi there");
    EXPECT_EQ(gm::decode_header("=?bogus?Q?x?="), "=?bogus?Q?x?=");
}

TEST(ParseHeaders, SenderRecipientsAndIds) {
    auto h = gm::parse_headers({{"From", "\"Ann Example\" <Ann@Example.com>"},
                                {"to", "b@x.com, \"C, D\" <c@x.com>"},
                                {"Cc", ""},
                                {"Reply-To", "undisclosed-recipients:;"},
                                {"Subject", "=?utf-8?Q?Caf=C3=A9?="},
                                {"Message-ID", "<a@x> <b@x>"}});
    EXPECT_EQ(h.from, "Ann Example");
    EXPECT_EQ(h.email, "Ann@Example.com");
    EXPECT_EQ(h.image_sender, "ann@example.com");
    EXPECT_EQ(h.to, "b@x.com, \"C, D\" <c@x.com>");
    EXPECT_EQ(h.cc, std::nullopt);
    EXPECT_EQ(h.reply_addresses, std::nullopt);
    EXPECT_EQ(h.subject, "Caf\xC3\xA9");
    EXPECT_EQ(h.message_id, "<b@x>");

    auto bare = gm::parse_headers({{"From", "BOSS@X.COM"}, {"Message-ID", "<only@x>"}});
    EXPECT_EQ(bare.from, "BOSS@X.COM");
    EXPECT_EQ(bare.email, "BOSS@X.COM");
    EXPECT_EQ(bare.image_sender, "boss@x.com");
    EXPECT_EQ(bare.message_id, "<only@x>");

    auto none = gm::parse_headers({{"To", "undisclosed-recipients:;"}});
    EXPECT_EQ(none.from, "Unknown sender");
    EXPECT_EQ(none.email, "");
    EXPECT_EQ(none.image_sender, std::nullopt);
    EXPECT_EQ(none.to, "undisclosed-recipients:;");
    EXPECT_EQ(none.message_id, std::nullopt);

    auto two = gm::parse_headers({{"From", "a@x.com"}, {"From", "b@x.com"}});
    EXPECT_EQ(two.email, "a@x.com");
    EXPECT_EQ(two.image_sender, std::nullopt);

    auto encoded = gm::parse_headers({{"From", "=?utf-8?B?w4FubmE=?= <anna@x.com>"}});
    EXPECT_EQ(encoded.from, "\xC3\x81nna");
}

TEST(ParseHeaders, EncodedWordsAreAtomsAndQuotedLocalPartsAreAddresses) {
    struct Case {
        const char* to;
        const char* formatted;  // the `to` that parse_headers gives
        std::vector<std::optional<std::string>> addresses;
    };
    const Case cases[] = {
        // A comma, colon, semicolon, bracket or quote inside an encoded word splits nothing.
        {"=?utf-8?q?Doe,_John?= <j@x.com>, c@x.com",
         "\"Doe, John\" <j@x.com>, c@x.com",
         {"j@x.com", "c@x.com"}},
        {"=?utf-8?Q?Re:_news?= <n@x.com>", "\"Re: news\" <n@x.com>", {"n@x.com"}},
        {"=?utf-8?q?a;b?= <j@x.com>", "\"a;b\" <j@x.com>", {"j@x.com"}},
        {"=?utf-8?q?a<b>?= <j@x.com>", "\"a<b>\" <j@x.com>", {"j@x.com"}},
        {"=?utf-8?q?say_\"hi\"?= <j@x.com>", "\"say \\\"hi\\\"\" <j@x.com>", {"j@x.com"}},
        {"=?utf-8?B?RG9lLCBK?= <j@x.com>, k@x.com", "\"Doe, J\" <j@x.com>, k@x.com",
         {"j@x.com", "k@x.com"}},
        // Not an encoded word (a space inside): the comma splits as before.
        {"=?utf-8?q?Doe, John <j@x.com>", "John <j@x.com>", {std::nullopt, "j@x.com"}},
        // A quoted local part is an address, not a display name.
        {"\"john doe\"@example.com", "\"john doe\"@example.com", {"\"john doe\"@example.com"}},
        {"\"john doe\"@example.com, b@x.com", "\"john doe\"@example.com, b@x.com",
         {"\"john doe\"@example.com", "b@x.com"}},
        {"\"john\"@example.com", "john@example.com", {"john@example.com"}},
        {"Ann <\"john doe\"@example.com>", "Ann <\"john doe\"@example.com>",
         {"\"john doe\"@example.com"}},
        // Phrases without an angle address stay names.
        {"John Smith j@x.com", "John Smith j@x.com", {std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gm::parse_headers({{"To", c.to}}).to, c.formatted) << c.to;
        EXPECT_EQ(gm::unfold_address(c.to), c.addresses) << c.to;
    }
}

TEST(RecipientHeader, MasksEncodedNames) {
    EXPECT_EQ(gm::recipient_header("=?utf-8?Q?Doe=2C_Jane?= <j@x.com>, k@x.com"),
              "\"Doe, Jane\" <j@x.com>, k@x.com");
    EXPECT_EQ(gm::recipient_header("plain@x.com"), gm::decode_header("plain@x.com"));
    EXPECT_EQ(gm::recipient_header("  "), "");
    EXPECT_EQ(gm::recipient_header("\xEE\x80\x80 =?utf-8?Q?x?= <a@x.com>"),
              gm::decode_header("\xEE\x80\x80 =?utf-8?Q?x?= <a@x.com>"));
}

TEST(DecodeBody, Base64FormsAndCharsets) {
    auto ct = [](const char* v) { return std::vector<Header>{{"Content-Type", v}}; };
    std::string hello = parvex_mime::base64::encode_url("h\xC3\xA9llo?>");
    EXPECT_EQ(gm::decode_body(hello, {}), "h\xC3\xA9llo?>");
    EXPECT_EQ(gm::decode_body(hello + "==", {}), "h\xC3\xA9llo?>");
    EXPECT_EQ(gm::decode_body(parvex_mime::base64::encode("h\xC3\xA9llo?>"), {}), "h\xC3\xA9llo?>");
    EXPECT_EQ(gm::decode_body("not base64!", {}), "");

    auto enc = [](std::string s) { return parvex_mime::base64::encode_url(s); };
    struct Case {
        std::string bytes;
        const char* content_type;
        const char* text;
    };
    const Case cases[] = {
        {"\xC3\xA9", "text/plain; charset=iso-8859-1", "\xC3\xA9"},
        {"\xE9", "text/plain; charset=iso-8859-1", "\xC3\xA9"},
        {"\x80", "text/plain; charset=windows-1252", "\xE2\x82\xAC"},
        {"\xA4", "text/plain; charset=iso-8859-15", "\xE2\x82\xAC"},
        {"\xC3\xA9", "text/plain; CHARSET=\"UTF-8\"", "\xC3\xA9"},
        {"\xC3\xA9", "text/plain; charset='utf-8'", "\xC3\xA9"},
        {"\xD0\xB0", "text/plain; charset=koi8-r", "\xD0\xBF\xE2\x95\x9F"},
        {"a\xFF", "text/plain; charset=x-unknown", "a\xEF\xBF\xBD"},
        {"\xC3\xA9", "text/plain", "\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gm::decode_body(enc(c.bytes), ct(c.content_type)), c.text) << c.content_type;
    std::vector<Header> two{{"Content-Type", "text/plain"},
                            {"Content-Type", "text/plain; charset=koi8-r"}};
    EXPECT_EQ(gm::decode_body(enc("\xD0\xB0"), two), "\xD0\xB0");
}

TEST(ParseHeaders, RelabellingReachesAddressHeadersOnlyWhenAddressesStay) {
    auto h = gm::parse_headers(
        {{"From", "=?iso-8859-1?Q?J=C3=BCrgen?= <j@x.com>"},
         {"Cc", "=?iso-8859-1?Q?J=C3=BCrgen?= <j@x.com>, =?latin1?Q?Ren=E9?= <r@x.com>"}});
    EXPECT_EQ(h.from, "J\xC3\xBCrgen");
    EXPECT_EQ(h.email, "j@x.com");
    EXPECT_EQ(h.cc, "J\xC3\xBCrgen <j@x.com>, Ren\xC3\xA9 <r@x.com>");
    auto addresses = gm::unfold_address("a@x.com, Name <b@x.com>, group:;");
    ASSERT_TRUE(addresses);
    EXPECT_EQ(*addresses, (std::vector<std::optional<std::string>>{"a@x.com", "b@x.com"}));
}

TEST(Snippets, DecodeReferenceRunsOnly) {
    EXPECT_EQ(gm::decode_snippet("a &amp; b &lt;c&gt; &#39;d&#39; &amp x &nbsp;"),
              "a & b <c> 'd' &amp x \xC2\xA0");
    EXPECT_EQ(gm::decode_snippet("&bogus; & plain"), "&bogus; & plain");
}
