// One-click unsubscribe verification over real-world header shapes: Gmail's
// Authentication-Results (folded, with comments and quoted strings, a relay's header above or a
// forged one below it) and the DKIM-Signature's signed-header list.
#include "parvex_core/unsubscribe/verify.hpp"

#include <gtest/gtest.h>

namespace parvex_core::unsubscribe {
namespace {

constexpr const char* kUrl = "https://news.example.com/u?id=42";

const std::string kGoodResults =
    "mx.google.com;\r\n       dkim=pass header.i=@news.example.com header.s=s1 "
    "header.b=AbCdEf12;\r\n       spf=pass (google.com: domain of bounce@news.example.com "
    "designates 192.0.2.7 as permitted sender) smtp.mailfrom=bounce@news.example.com;\r\n"
    "       dmarc=pass (p=REJECT sp=REJECT dis=NONE) header.from=news.example.com";
const std::string kGoodSignature =
    "v=1; a=rsa-sha256; c=relaxed/relaxed; d=news.example.com; s=s1;\r\n\th=From:To:Subject:"
    "List-Unsubscribe:List-Unsubscribe-Post:Date; bh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=;"
    "\r\n\tb=AbCdEf12345678ZZ";

struct Mail {
    std::vector<Header> headers = {
        {"Authentication-Results", kGoodResults},
        {"DKIM-Signature", kGoodSignature},
        {"From", "News <news@news.example.com>"},
        {"List-Unsubscribe", "<mailto:leave@news.example.com>, <https://news.example.com/u?id=42>"},
        {"List-Unsubscribe-Post", "List-Unsubscribe=One-Click"},
    };
    std::vector<std::string> labels = {"INBOX", "CATEGORY_PROMOTIONS"};

    Mail& set(const std::string& name, std::string value) {
        for (auto& h : headers) {
            if (h.name == name) {
                h.value = std::move(value);
                return *this;
            }
        }
        headers.push_back({name, std::move(value)});
        return *this;
    }
    Mail& add(std::string name, std::string value, bool on_top = false) {
        if (on_top)
            headers.insert(headers.begin(), Header{std::move(name), std::move(value)});
        else
            headers.push_back({std::move(name), std::move(value)});
        return *this;
    }
    Mail& drop(const std::string& name) {
        std::erase_if(headers, [&](const Header& h) { return h.name == name; });
        return *this;
    }
};

std::string results_with(std::string dkim_segment) {
    return "mx.google.com; " + dkim_segment + "; spf=pass smtp.mailfrom=news.example.com";
}

TEST(UnsubscribeVerification, OneClickUrlOnlyWhenGmailVouchesForBothHeaders) {
    struct Case {
        const char* what;
        Mail mail;
        bool url;
    };
    std::string nine_signatures;
    Mail nine;
    for (int i = 0; i < 8; ++i)
        nine.add("DKIM-Signature", "v=1; a=rsa-sha256; d=other" + std::to_string(i) +
                                       ".example; s=x; h=from; b=Zz" + std::to_string(i));
    const Case cases[] = {
        {"Gmail's passing result over a signature of both headers", Mail{}, true},
        {"a relay's header above Gmail's",
         Mail{}.add("Authentication-Results",
                    "relay.example.net; dkim=pass header.i=@news.example.com header.b=AbCdEf12",
                    true),
         false},
        {"a forged passing header below Gmail's failing one",
         Mail{}
             .set("Authentication-Results",
                  results_with("dkim=fail (bad signature) header.i=@news.example.com "
                               "header.b=AbCdEf12"))
             .add("Authentication-Results", kGoodResults),
         false},
        {"a failing DKIM result",
         Mail{}.set("Authentication-Results",
                    results_with("dkim=neutral header.i=@news.example.com header.b=AbCdEf12")),
         false},
        {"another authserv-id",
         Mail{}.set("Authentication-Results",
                    "mx.google.com.evil.example; dkim=pass header.b=AbCdEf12"),
         false},
        {"a quoted authserv-id, a comment and a quoted property",
         Mail{}.set("Authentication-Results",
                    "\"MX.Google.com\" (envelope (nested) comment); dkim=pass (2048-bit key) "
                    "header.i=@news.example.com header.s=s1 header.b=\"AbCdEf12\""),
         true},
        {"dkim with a version", Mail{}.set("Authentication-Results",
                                           results_with("dkim/1=pass header.b=AbCdEf12")),
         true},
        {"a property name without value",
         Mail{}.set("Authentication-Results", results_with("dkim=pass header.b=AbCdEf12 x")),
         false},
        {"a repeated property",
         Mail{}.set("Authentication-Results",
                    results_with("dkim=pass header.b=AbCdEf12 header.b=AbCdEf12")),
         false},
        {"an unbalanced parenthesis",
         Mail{}.set("Authentication-Results", results_with("dkim=pass header.b=AbCdEf12)")),
         false},
        {"an unterminated quoted string",
         Mail{}.set("Authentication-Results", results_with("dkim=pass header.b=\"AbCdEf12")),
         false},
        {"a signature that does not cover List-Unsubscribe-Post",
         Mail{}.set("DKIM-Signature",
                    "v=1; a=rsa-sha256; d=news.example.com; s=s1; h=From:List-Unsubscribe; "
                    "b=AbCdEf12345678ZZ"),
         false},
        {"a signature with a weak algorithm",
         Mail{}.set("DKIM-Signature",
                    "v=1; a=rsa-sha1; d=news.example.com; s=s1; "
                    "h=List-Unsubscribe:List-Unsubscribe-Post; b=AbCdEf12345678ZZ"),
         false},
        {"two signatures matching header.b",
         Mail{}.add("DKIM-Signature",
                    "v=1; a=rsa-sha256; d=news.example.com; s=s1; "
                    "h=List-Unsubscribe:List-Unsubscribe-Post; b=AbCdEf12999"),
         false},
        {"a signature of another domain",
         Mail{}.set("DKIM-Signature",
                    "v=1; a=rsa-sha256; d=other.example; s=s1; "
                    "h=List-Unsubscribe:List-Unsubscribe-Post; b=AbCdEf12345678ZZ"),
         false},
        {"a repeated signature tag",
         Mail{}.set("DKIM-Signature", kGoodSignature + "; s=s2"), false},
        {"nine signatures", nine.add("DKIM-Signature", kGoodSignature), false},
        {"a folded header whose continuation has no blank",
         Mail{}.set("List-Unsubscribe",
                    "<mailto:leave@news.example.com>,\r\n<https://news.example.com/u?id=42>"),
         false},
        {"a folded header continued with a blank",
         Mail{}.set("List-Unsubscribe",
                    "<mailto:leave@news.example.com>,\r\n <https://news.example.com/u?id=42>"),
         true},
        {"a post value with a trailing blank",
         Mail{}.set("List-Unsubscribe-Post", "List-Unsubscribe=One-Click "), true},
        {"a post value in lower case",
         Mail{}.set("List-Unsubscribe-Post", "list-unsubscribe=one-click"), false},
        {"no post header", Mail{}.drop("List-Unsubscribe-Post"), false},
        {"only an http URL",
         Mail{}.set("List-Unsubscribe", "<http://news.example.com/u?id=42>"), false},
        {"two https URLs",
         Mail{}.set("List-Unsubscribe",
                    "<https://news.example.com/u?id=42>, <https://news.example.com/u?id=43>"),
         false},
        {"text between the brackets",
         Mail{}.set("List-Unsubscribe",
                    "<mailto:leave@news.example.com> or <https://news.example.com/u?id=42>"),
         false},
    };
    for (const auto& c : cases) {
        auto r = one_click_unsubscribe(c.mail.headers, c.mail.labels);
        EXPECT_EQ(r.one_click.has_value(), c.url) << c.what;
        if (c.url && r.one_click) {
            EXPECT_EQ(*r.one_click, kUrl) << c.what;
        }
    }
}

TEST(UnsubscribeVerification, SignatureWithoutIdentityTagComparesItsDomain) {
    Mail with_d;  // the signature has no i= tag
    EXPECT_TRUE(gmail_verified(with_d.headers));
    Mail other;
    other.set("Authentication-Results",
              results_with("dkim=pass header.i=@elsewhere.example header.b=AbCdEf12"));
    EXPECT_FALSE(gmail_verified(other.headers));
}

TEST(UnsubscribeVerification, DraftsSentAndRepeatedHeadersGetNoUrl) {
    Mail draft;
    draft.labels = {"DRAFT"};
    auto d = one_click_unsubscribe(draft.headers, draft.labels);
    EXPECT_FALSE(d.one_click);
    EXPECT_EQ(d.targets.size(), 2u);  // the manual routes stay
    Mail sent;
    sent.labels = {"SENT", "INBOX"};
    EXPECT_FALSE(one_click_unsubscribe(sent.headers, sent.labels).one_click);

    Mail twice;
    twice.add("List-Unsubscribe", "<https://news.example.com/u?id=42>");
    auto t = one_click_unsubscribe(twice.headers, twice.labels);
    EXPECT_FALSE(t.one_click);
    EXPECT_TRUE(t.targets.empty());

    Mail huge;
    huge.add("X-Filler", std::string(70'000, 'x'));
    auto h = one_click_unsubscribe(huge.headers, huge.labels);
    EXPECT_FALSE(h.one_click);
    EXPECT_TRUE(h.targets.empty());
}

TEST(UnsubscribeVerification, HeaderValuesUnfoldAndFlagMalformedOnes) {
    const std::vector<Header> headers = {
        {"List-Unsubscribe", "<a>,\r\n <b>"},
        {" list-unsubscribe", "<c>"},
        {"LIST-UNSUBSCRIBE", "<d>\r\n"},
        {"List-Unsubscribe", "<e>\x01"},
    };
    auto v = header_values(headers, "list-unsubscribe");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], (std::pair<std::string, bool>{"<a>, <b>", true}));
    EXPECT_EQ(v[1], (std::pair<std::string, bool>{"<c>", false}));
    EXPECT_EQ(v[2], (std::pair<std::string, bool>{"<d>", false}));
    EXPECT_FALSE(v[3].second);
}

}  // namespace
}  // namespace parvex_core::unsubscribe
