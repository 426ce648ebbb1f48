// The pure draft rules: readable recipients, empty drafts, recipient sets of Sent copies.
#include "parvex_core/sending/draft_sync.hpp"

#include <gtest/gtest.h>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace sending_rules_test {

using namespace parvex_core::draft_sync;
using parvex_model::draft::Draft;
using parvex_model::draft::DraftFormat;

Draft blank_draft() {
    Draft d;
    d.id = "d";
    return d;
}

TEST(DraftRulesTest, AddressableWhenEveryFilledFieldReads) {
    struct Case {
        std::string to;
        std::optional<std::string> cc;
        std::optional<std::string> bcc;
        bool addressable;
    };
    const std::vector<Case> cases = {
        {"ann@example.org", std::string("   "), std::nullopt, true},
        {"", std::nullopt, std::nullopt, true},
        {"not an address", std::nullopt, std::nullopt, false},
        {"ann@example.org", std::string("Carl <carl@example.org>, dee@example.org"), std::nullopt,
         true},
        {"ann@example.org", std::nullopt, std::string("<<<"), false},
    };
    for (const auto& c : cases) {
        auto d = blank_draft();
        d.to = c.to;
        d.cc = c.cc;
        d.bcc = c.bcc;
        EXPECT_EQ(addressable(d), c.addressable) << c.to << " / " << c.cc.value_or("-");
    }
}

TEST(DraftRulesTest, EmptyDraftsHoldNothingWorthKeeping) {
    auto signature_only = blank_draft();
    signature_only.signature = "Best,\nAnn";
    signature_only.body = "  Best,   Ann \n";
    auto signature_plus = signature_only;
    signature_plus.body = "Hello\nBest,\nAnn";
    auto attachment_only = blank_draft();
    attachment_only.attachments = std::vector<parvex_model::draft::DraftAttachment>{
        {"a", "a.txt", 1, "text/plain"}};
    auto markdown_html = blank_draft();
    markdown_html.html = "<p>word</p>";
    auto html_format = markdown_html;
    html_format.format = DraftFormat::Html;
    auto blank_html = blank_draft();
    blank_html.html = "<p> </p>";
    auto subject_only = blank_draft();
    subject_only.subject = "Subject";
    struct Case {
        std::string name;
        Draft draft;
        bool empty;
    };
    const std::vector<Case> cases = {
        {"nothing at all", blank_draft(), true},
        {"only the signature, split differently", signature_only, true},
        {"the signature and a word", signature_plus, false},
        {"only an attachment", attachment_only, false},
        {"markdown with a one-word html", markdown_html, false},
        {"html format with only html", html_format, true},
        {"html of blank text", blank_html, true},
        {"a subject", subject_only, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_empty_draft(c.draft), c.empty) << c.name;
}

TEST(DraftRulesTest, ARecipientHeaderMatchesTheSameSetOfAddresses) {
    struct Case {
        std::optional<std::string> header;
        std::optional<std::string> field;
        bool matches;
    };
    const std::vector<Case> cases = {
        {std::string("Ann Other <ANN@Example.org>,\r\n dee@example.org"),
         std::string("dee@example.org, ann@example.org"), true},
        {std::string("ann@example.org"), std::string("ann@example.org, bob@example.org"), false},
        {std::string("ann@example.org\r"), std::string("ann@example.org"), false},
        {std::string("@example.org"), std::string("ann@example.org"), false},
        {std::string("ann@"), std::string("ann@example.org"), false},
        {std::string("\"a b\"@example.org"), std::string("\"a b\"@example.org"), false},
        {std::nullopt, std::string("   "), true},
        {std::nullopt, std::nullopt, true},
        {std::nullopt, std::string("ann@example.org"), false},
        {std::string("ann@example.org"), std::nullopt, false},
        {std::string("Ann <ann@example.org>"), std::string("not an address"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_recipients(c.header, c.field), c.matches)
            << c.header.value_or("(absent)") << " vs " << c.field.value_or("(absent)");
    }
}

TEST(DraftRulesTest, ASentCopyMatchesByToCcAndBccWhenItHasOne) {
    auto d = blank_draft();
    d.to = "ann@example.org";
    d.bcc = "boss@example.org";
    EXPECT_TRUE(sent_copy_matches({"ann@example.org"}, {}, {}, d));
    EXPECT_TRUE(sent_copy_matches({"ann@example.org"}, {}, {"Boss <boss@example.org>"}, d));
    EXPECT_FALSE(sent_copy_matches({"ann@example.org"}, {}, {"spy@example.org"}, d));
    EXPECT_FALSE(sent_copy_matches({"ann@example.org"}, {"carl@example.org"}, {}, d));
    EXPECT_FALSE(sent_copy_matches({"ann@example.org", "ann@example.org"}, {}, {}, d));
}

}  // namespace sending_rules_test
