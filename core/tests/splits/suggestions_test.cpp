// Split proposals from a small Inbox: the team, the two busiest labels, categories, senders,
// the overlap rule and dismissals.
#include "parvex_core/splits/suggestions.hpp"

#include <gtest/gtest.h>

namespace parvex_core::splits {
namespace {

using parvex_model::labels::LabelType;
using parvex_model::labels::MailLabel;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;

Thread inbox_thread(int i, const std::string& email, std::vector<std::string> extra = {}) {
    Thread t;
    t.id = "t" + std::to_string(i);
    t.subject = "S";
    t.labels = {"INBOX"};
    t.labels.insert(t.labels.end(), extra.begin(), extra.end());
    Message m;
    m.id = t.id + "m";
    m.from = email.starts_with("shop@") ? "Store News" : "";
    m.email = email;
    m.to = "ann@acme.example";
    m.date = 1'700'000'000'000 + i;
    t.messages = {m};
    return t;
}

struct SplitSuggestionsTest : ::testing::Test {
    std::vector<Thread> threads;
    std::vector<MailLabel> labels = {
        {"L1", "Projects/Client A", LabelType::User, std::nullopt},
        {"L2", "Travel", LabelType::User, std::nullopt},
        {"L3", "Rare", LabelType::User, std::nullopt},
        {"S1", "Parvex/Snoozed", LabelType::User, std::nullopt},
        {"CATEGORY_SOCIAL", "CATEGORY_SOCIAL", LabelType::System, std::nullopt},
        {"CATEGORY_PROMOTIONS", "CATEGORY_PROMOTIONS", LabelType::System, std::nullopt}};
    parvex_model::preferences::MailPreferences prefs;

    void SetUp() override {
        const std::vector<std::string> social = {"CATEGORY_SOCIAL", "CATEGORY_PROMOTIONS"};
        const std::vector<std::string> promo = {"CATEGORY_PROMOTIONS"};
        auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        threads.push_back(inbox_thread(0, "bob@acme.example", social));
        threads.push_back(inbox_thread(1, "carl@acme.example", social));
        threads.push_back(inbox_thread(2, "shop@store.example", with(social, {"L1"})));
        threads.push_back(inbox_thread(3, "shop@store.example", with(social, {"L1", "S1"})));
        threads.push_back(inbox_thread(4, "shop@store.example", social));
        threads.push_back(inbox_thread(5, "x@gmail.com", with(social, {"L2"})));
        threads.push_back(inbox_thread(6, "y@gmail.com", with(social, {"L2", "L3"})));
        threads.push_back(inbox_thread(7, "z@gmail.com", promo));
        threads.push_back(inbox_thread(8, "ann@acme.example", promo));
        threads.push_back(inbox_thread(9, "w@gmail.com", promo));
    }
    std::vector<SplitSuggestion> run(std::set<std::string> deleting = {}) {
        return split_suggestions(threads, labels, deleting, prefs, " Ann@ACME.example ",
                                 1'800'000'000'000);
    }
};

TEST_F(SplitSuggestionsTest, ProposalsInCandidateOrder) {
    const std::vector<SplitSuggestion> want = {
        {"team:acme.example", "Team", "domain:acme.example", 3},
        {"label:L1", "Client A", "label:\"Projects/Client A\"", 2},
        {"label:L2", "Travel", "label:Travel", 2},
        {"category:social", "Social", "label:category_social", 7},
        {"sender:shop@store.example", "Store News", "from:shop@store.example", 3},
    };
    EXPECT_EQ(run(), want);
}

TEST_F(SplitSuggestionsTest, DismissedDeletingAndTooFewConversations) {
    prefs.dismissed_suggestions = {"label:L1"};
    auto r = run({"L2"});
    for (const auto& s : r) {
        EXPECT_NE(s.id, "label:L1");
        EXPECT_NE(s.id, "label:L2");
        EXPECT_NE(s.id, "label:L3");  // the third label never stands in
        EXPECT_NE(s.id, "label:S1");
    }
    threads.resize(1);
    EXPECT_TRUE(run().empty());
}

TEST_F(SplitSuggestionsTest, AnExistingSplitCoveringTheSameMailIsNotProposedAgain) {
    parvex_model::preferences::CustomSplit shop;
    shop.id = "shop";
    shop.name = "Shop";
    shop.query = "from:shop@store.example";
    prefs.splits = {shop};
    for (const auto& s : run()) {
        EXPECT_NE(s.id, "sender:shop@store.example");
    }
}

}  // namespace
}  // namespace parvex_core::splits
