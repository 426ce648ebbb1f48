#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_model/triage.hpp"

namespace parvex_model::triage {
namespace {

using mail::Attachment;
using mail::LabelIds;
using mail::Message;
using mail::Thread;
using search::DateBound;
using search::DateFilter;
using search::SearchFilter;

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

labels::MailLabel label(std::string id, std::string name) {
    labels::MailLabel l;
    l.id = std::move(id);
    l.name = std::move(name);
    return l;
}

Message message(std::string email, std::optional<LabelIds> labels, std::int64_t date = kNow) {
    Message m;
    m.id = "m";
    m.from = "Ann Lee";
    m.email = std::move(email);
    m.labels = std::move(labels);
    m.date = date;
    m.body = "The quarterly Budget is attached";
    return m;
}

Thread thread(std::vector<Message> messages, LabelIds labels = {}) {
    Thread t;
    t.id = "t";
    t.subject = "Q3 Planning";
    t.snippet = "preview text";
    t.labels = std::move(labels);
    t.messages = std::move(messages);
    return t;
}

const search::LabelDirectory kDirectory = {label("Label_7", "Projects"),
                                           label("Label_8", "Label_7")};

TEST(SplitMatcher, CompilesLabelsKindsAndFilters) {
    const auto m = split_matcher(
        "label:Label_7 LABEL:\"projects\" label:Unknown has:invite DOMAIN:acme.com is:unread "
        "from:Ann@X.com Budget newer_than:2d",
        kDirectory, kNow);
    EXPECT_EQ(m.labels, (std::vector<std::string>{"label_7", "label_7", "unknown"}));
    EXPECT_EQ(m.kinds,
              (std::vector<SplitKind>{{SplitKind::Invite, {}}, {SplitKind::Domain, "acme.com"}}));
    EXPECT_EQ(m.filters, (std::vector<SearchFilter>{
                             SearchFilter::of(SearchFilter::Unread),
                             SearchFilter::of(SearchFilter::FromAddress, "ann@x.com"),
                             SearchFilter::of(SearchFilter::Text, "budget"),
                             SearchFilter::date_filter(DateBound::After, kNow - 2 * kDay)}));
    EXPECT_EQ(m.dates, (std::vector<DateFilter>{{DateBound::After, kNow - 2 * kDay}}));

    // Over 100 non-split terms: compiled without filters.
    std::string many = "label:x";
    for (int i = 0; i < 101; ++i)
        many += " w";
    const auto unlimited = split_matcher(many, kDirectory, kNow);
    EXPECT_TRUE(unlimited.filters.empty());
    EXPECT_EQ(unlimited.labels, std::vector<std::string>{"x"});
}

TEST(SplitMatcher, MatchesConversations) {
    Message inbox = message("ann@x.com", LabelIds{"INBOX", "UNREAD", "Label_7"}, kNow - kDay);
    Attachment file;
    file.id = "a";
    file.message_id = "m";
    file.name = "plan.pdf";
    Message trashed = message("bob@y.com", LabelIds{"TRASH", "Label_9"}, kNow - 10 * kDay);
    trashed.attachments = {file};
    const Thread t = thread({inbox, trashed});

    struct Case {
        std::string query;
        bool match;
    };
    const std::vector<Case> cases = {
        {"label:projects is:unread", true},
        {"label:label_9", false},   // only a message in Trash carries it
        {"from:bob@y.com", false},  // address filter ignores Trash
        {"from:bob", true},         // text filter does not
        {"has:attachment", true},   // any message counts
        {"before:" + std::to_string((kNow - 5 * kDay) / 1000), true},  // the Trash message
        {"after:" + std::to_string((kNow - kDay) / 1000), false},      // strict bound
        {"after:" + std::to_string((kNow - kDay) / 1000 - 1), true},
        {"newer_than:3d before:" + std::to_string((kNow - 5 * kDay) / 1000), false},
        {"subject:q3", true},
        {"subject:budget", false},
        {"quarterly BUDGET", true},
        {"preview", true},
        {"is:starred", false},
        {"is:newsletter", false},
        {"domain:x.com", true},
        {"domain:y.com", false},
        {"OR budget", false},  // plain text here: no "or" in the conversation
        {"-budget", false},
        {"ART budget", true},
        {"\"the quarterly\"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_matcher(c.query, kDirectory, kNow).matches(t), c.match) << c.query;
    }
    EXPECT_FALSE(split_matcher("label:x", kDirectory, kNow).matches(thread({})));
    EXPECT_FALSE(split_matcher("newer_than:1d", kDirectory, kNow).matches(thread({})));

    const std::vector<Thread> list = {t, thread({message("c@z.com", LabelIds{"INBOX"})}), t};
    const auto kept = split_threads(list, "label:projects", kDirectory, kNow);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], &list[0]);
    EXPECT_EQ(kept[1], &list[2]);
}

TEST(SplitFactMatcher, OnlyForQueriesListFactsCanDecide) {
    EXPECT_FALSE(split_fact_matcher("has:invite is:unread", kDirectory, kNow).has_value());
    EXPECT_FALSE(split_fact_matcher("from:ann", kDirectory, kNow).has_value());
    EXPECT_FALSE(split_fact_matcher("budget", kDirectory, kNow).has_value());
    EXPECT_FALSE(split_fact_matcher("subject:x", kDirectory, kNow).has_value());
    ASSERT_TRUE(split_fact_matcher("label:projects is:unread newer_than:3d", kDirectory, kNow));

    mail::ListFact fact;
    fact.labels = {"INBOX", "UNREAD", "Label_7"};
    fact.messages = {mail::FactMessage{kNow - kDay, std::nullopt, false},
                     mail::FactMessage{kNow - 9 * kDay, LabelIds{"TRASH", "Label_9"}, false}};
    const auto check = [&](const std::string& query) {
        const auto matcher = split_fact_matcher(query, kDirectory, kNow);
        EXPECT_TRUE(matcher.has_value()) << query;
        return matcher && (*matcher)(fact);
    };
    EXPECT_TRUE(check("label:projects is:unread newer_than:3d"));
    EXPECT_FALSE(check("label:label_9"));
    EXPECT_TRUE(check("before:" + std::to_string((kNow - 5 * kDay) / 1000)));
    EXPECT_FALSE(check("is:starred"));
    EXPECT_FALSE(check("label:x"));
    mail::ListFact empty;
    EXPECT_FALSE((*split_fact_matcher("newer_than:1d", kDirectory, kNow))(empty));
    EXPECT_TRUE((*split_fact_matcher("is:unread", kDirectory, kNow))(fact));
}

// The facts of a conversation as the store reads them.
mail::ListFact facts_of(const Thread& t) {
    mail::ListFact fact;
    fact.id = t.id;
    fact.labels = t.labels;
    for (const auto& m : t.messages) {
        const bool attached = std::any_of(m.attachments.begin(), m.attachments.end(),
                                          [](const Attachment& a) { return !a.embedded; });
        fact.messages.push_back(mail::FactMessage{m.date, m.labels, attached});
    }
    return fact;
}

TEST(SplitFactMatcher, AttachmentQueriesAnswerAsTheWholeConversation) {
    Attachment file;
    file.id = "a";
    file.message_id = "m";
    file.name = "plan.pdf";
    Attachment inline_image = file;
    inline_image.name = "logo.png";
    inline_image.embedded = true;

    Message plain = message("ann@x.com", LabelIds{"INBOX", "UNREAD", "Label_7"}, kNow - kDay);
    Message with_file = plain;
    with_file.attachments = {inline_image, file};
    Message only_inline = plain;
    only_inline.attachments = {inline_image};
    Message trashed_file = message("bob@y.com", LabelIds{"TRASH"}, kNow - 10 * kDay);
    trashed_file.attachments = {file};
    Message own_labels_absent = message("ann@x.com", std::nullopt, kNow - 2 * kDay);
    own_labels_absent.attachments = {file};

    const std::vector<Thread> threads = {
        thread({plain}),
        thread({with_file}),
        thread({only_inline}),
        thread({plain, trashed_file}),  // a file in Trash still counts
        thread({own_labels_absent}, {"INBOX", "Label_7"}),
        thread({}),
    };
    const std::vector<std::string> queries = {
        "has:attachment",
        "HAS:ATTACHMENT is:unread",
        "has:attachment newer_than:3d",
        "label:projects has:attachment",
        "has:attachment before:" + std::to_string((kNow - 5 * kDay) / 1000),
    };
    for (const auto& query : queries) {
        const auto fact_matcher = split_fact_matcher(query, kDirectory, kNow);
        ASSERT_TRUE(fact_matcher.has_value()) << query;
        const auto matcher = split_matcher(query, kDirectory, kNow);
        for (std::size_t i = 0; i < threads.size(); ++i) {
            EXPECT_EQ(fact_matcher->matches(facts_of(threads[i])), matcher.matches(threads[i]))
                << query << " on conversation " << i;
        }
    }
    // Spot checks, so that both matchers cannot agree on a wrong answer.
    const auto attached = *split_fact_matcher("has:attachment", kDirectory, kNow);
    EXPECT_FALSE(attached(facts_of(threads[0])));
    EXPECT_TRUE(attached(facts_of(threads[1])));
    EXPECT_FALSE(attached(facts_of(threads[2])));
    EXPECT_TRUE(attached(facts_of(threads[3])));
}

TEST(SplitLabelTerms, PairsTokensWithLabelValues) {
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(
        split_label_terms("LaBel:\"Big Plan\" is:unread label:"),
        (std::vector<P>{{"LaBel:\"Big Plan\"", "big plan"}, {"is:unread", ""}, {"label:", ""}}));
}

TEST(ApplyInboxRules, MutedLeavesInboxAndBlockedSendersGoToSpam) {
    const std::vector<SenderRule> rules = {{SenderRuleKind::Domain, "spam.com"},
                                           {SenderRuleKind::Address, "bad@x.com"}};
    Thread t = thread(
        {message("a@spam.com", std::nullopt), message("BAD@x.com", LabelIds{"SPAM", "INBOX"}),
         message("ok@x.com", LabelIds{"INBOX", "UNREAD"}),
         message("a@spam.com", LabelIds{"TRASH", "INBOX"})},
        {"INBOX", "IMPORTANT"});
    const Thread before = t;
    const Thread out = apply_inbox_rules(t, rules);
    EXPECT_EQ(t, before);
    EXPECT_EQ(out.messages[0].labels, (LabelIds{"IMPORTANT", "SPAM"}));
    EXPECT_EQ(out.messages[1].labels, (LabelIds{"SPAM"}));
    EXPECT_EQ(out.messages[2].labels, (LabelIds{"INBOX", "UNREAD"}));
    EXPECT_EQ(out.messages[3].labels, (LabelIds{"TRASH", "INBOX"}));
    EXPECT_EQ(out.labels, (LabelIds{"IMPORTANT", "SPAM", "INBOX", "UNREAD", "TRASH"}));

    Thread muted = thread(
        {message("ok@x.com", LabelIds{"INBOX", "UNREAD"}), message("me@x.com", std::nullopt)},
        {"INBOX", "SENT"});
    muted.muted = true;
    const Thread quiet = apply_inbox_rules(muted, {});
    for (const auto& m : quiet.messages) {
        ASSERT_TRUE(m.labels.has_value());
        EXPECT_EQ(std::count(m.labels->begin(), m.labels->end(), "INBOX"), 0);
    }
    EXPECT_EQ(quiet.labels, (LabelIds{"UNREAD", "SENT"}));
    EXPECT_TRUE(apply_inbox_rules(thread({}, {"INBOX"}), rules).labels.empty());
}

}  // namespace
}  // namespace parvex_model::triage
