// Custom split lists from the list table agree with the plain rule (every Inbox fact matched) on
// a generated mailbox: label terms in any case, labels only on messages in Spam or Trash, labels
// inherited from the conversation, unread and starred, and the queries the table cannot answer.
#include "parvex_core/splits/listing.hpp"

#include "../support/engine_fixture.hpp"

#include <parvex_store/store.hpp>

#include <gtest/gtest.h>

#include <random>

namespace parvex_core::splits {
namespace splits_listing {

using parvex_model::labels::LabelType;
using parvex_model::mail::Attachment;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;

constexpr const char* kListingAccount = "gmail:list@example.com";

// Conversations with one to three messages; a message has its own labels (sometimes Spam or
// Trash) or inherits the conversation's.
std::vector<Thread> listing_mailbox(int count) {
    std::mt19937 rng(20261217);
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    const std::vector<std::string> optional_labels = {"Label_1", "label_1", "\u00c9tiquette",
                                                      "UNREAD", "STARRED", "IMPORTANT"};
    std::vector<Thread> out;
    for (int i = 0; i < count; ++i) {
        Thread t;
        t.id = "list-" + std::to_string(i);
        t.subject = "Subject " + std::to_string(i);
        t.snippet = "Snippet";
        const int messages = 1 + static_cast<int>(rng() % 3);
        for (int m = 0; m < messages; ++m) {
            Message msg;
            msg.id = t.id + "-" + std::to_string(m);
            msg.from = "Sender";
            msg.email = "sender" + std::to_string(i % 7) + "@example.com";
            msg.to = "list@example.com";
            // Some conversations share a date so the list's tie-breaks count too.
            msg.date = 1'700'000'000'000 + (i / 3) * 60'000 + m * 1000;
            if (chance(70)) {
                std::vector<std::string> labels;
                if (chance(85))
                    labels.push_back("INBOX");
                for (const auto& l : optional_labels) {
                    if (chance(30))
                        labels.push_back(l);
                }
                if (chance(10))
                    labels.push_back(chance(50) ? "SPAM" : "TRASH");
                msg.labels = std::move(labels);
            }
            if (chance(15)) {
                Attachment a;
                a.id = msg.id + "-a";
                a.message_id = msg.id;
                a.name = "file.pdf";
                a.embedded = chance(50);
                msg.attachments = {a};
            }
            t.messages.push_back(std::move(msg));
        }
        // The conversation's labels: its messages' own labels, or a few of its own for messages
        // that inherit them.
        std::vector<std::string> labels = {"INBOX"};
        for (const auto& l : optional_labels) {
            if (chance(25))
                labels.push_back(l);
        }
        for (const auto& msg : t.messages) {
            if (!msg.labels)
                continue;
            for (const auto& l : *msg.labels) {
                if (std::find(labels.begin(), labels.end(), l) == labels.end())
                    labels.push_back(l);
            }
        }
        t.labels = std::move(labels);
        out.push_back(std::move(t));
    }
    return out;
}

TEST(SplitListing, TheListTableAnswersAsEveryFactMatchedWould) {
    testing::TempDir dir;
    auto opened = parvex_store::Store::open(dir.data_dir());
    ASSERT_TRUE(opened.ok());
    auto& store = *opened;
    ASSERT_TRUE(store.ensure_account(kListingAccount, "list@example.com", "gmail").get().ok());
    ASSERT_TRUE(store.merge_threads(kListingAccount, listing_mailbox(600)).get().ok());
    const parvex_model::search::LabelDirectory directory = {
        {"Label_1", "Receipts", LabelType::User, std::nullopt},
        {"\u00c9tiquette", "\u00c9tiquette", LabelType::User, std::nullopt}};
    const std::int64_t now = 1'800'000'000'000;

    const std::vector<std::string> queries = {
        "label:receipts",
        "label:Receipts is:unread",
        "label:label_1",
        "is:starred",
        "is:unread is:starred",
        "label:\u00e9tiquette",
        "label:\u00c9TIQUETTE is:starred",
        "label:important",
        "label:nosuch",
        "label:receipts after:2023/11/15",
        "has:attachment label:receipts",
        "is:unread newer_than:30d",
    };
    struct Window {
        std::uint64_t offset;
        std::optional<std::int64_t> limit;
    };
    const Window windows[] = {{0, 50}, {0, std::nullopt}, {37, 20}, {0, 0}, {10'000, 50}};
    std::size_t answered_in_sql = 0;
    for (const auto& q : queries) {
        auto matcher = parvex_model::triage::split_fact_matcher(q, directory, now);
        ASSERT_TRUE(matcher.has_value()) << q;
        if (matcher->dates.empty() &&
            std::all_of(matcher->filters.begin(), matcher->filters.end(), [](const auto& f) {
                return f.kind != parvex_model::search::SearchFilter::HasAttachment;
            })) {
            ++answered_in_sql;
        }
        for (const auto& w : windows) {
            auto read = store
                            .read([&](parvex_store::Connection& db) {
                                auto fast = split_listing(db, kListingAccount, *matcher, {},
                                                          w.offset, w.limit);
                                auto plain = split_listing_by_facts(db, kListingAccount, *matcher,
                                                                    {}, w.offset, w.limit);
                                EXPECT_TRUE(fast.ok() && plain.ok()) << q;
                                if (fast.ok() && plain.ok()) {
                                    EXPECT_EQ(fast->count, plain->count) << q;
                                    EXPECT_EQ(fast->rows, plain->rows)
                                        << q << " at " << w.offset;
                                }
                                return parvex_store::StoreResult<std::uint64_t>{
                                    plain.ok() ? plain->count : 0};
                            })
                            .get();
            ASSERT_TRUE(read.ok()) << q;
            if (q == "label:receipts" || q == "is:starred" || q == "label:\u00e9tiquette") {
                EXPECT_GT(*read, 20u) << q;  // the mailbox exercises the query
            }
            if (q == "label:nosuch") {
                EXPECT_EQ(*read, 0u);
            }
        }
    }
    EXPECT_GE(answered_in_sql, 9u);
}

}  // namespace splits_listing
}  // namespace parvex_core::splits
