#include "../support/engine_fixture.hpp"

#include <parvex_mime/gmail.hpp>
#include <parvex_store/budget.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/preferences.hpp>

#include <nlohmann/json.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace mailbox_reclassify_test {

using namespace parvex_core;
using namespace parvex_core::engine;
using parvex_core::testing::EngineFixture;
using parvex_model::mail::Attachment;
using parvex_model::mail::Thread;

struct ReclassifyTest : EngineFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EngineFixture::SetUp());
        auto r = store->blocking_atomic([](parvex_store::Connection& db) {
            return parvex_store::ensure_account(db, "a", "a@example.com", "demo");
        });
        ASSERT_TRUE(r.ok()) << "cannot add the account: " << r.error().message();
    }
    // One conversation of `n` messages, each with an inline image its HTML shows, all stored
    // as not embedded.
    void put(const std::string& id, int n, bool referenced = true) {
        Thread t;
        t.id = id;
        t.subject = id;
        t.labels = {"INBOX"};
        for (int i = 0; i < n; ++i) {
            parvex_model::mail::Message m;
            m.id = id + "-m" + std::to_string(i);
            m.from = "A";
            m.email = "a@example.org";
            m.to = "b@example.org";
            m.date = 1000 + i;
            m.body = "Body";
            m.html = referenced ? std::string("<img src=\"cid:pic\">") : std::string("<p>x</p>");
            Attachment a;
            a.id = "att";
            a.message_id = m.id;
            a.name = "pic.png";
            a.size = 3;
            a.content_type = "image/png";
            a.content_id = "<pic>";
            a.embedded = false;
            m.attachments = {a};
            t.messages.push_back(m);
        }
        auto r = store->blocking_atomic([&](parvex_store::Connection& db) {
            return parvex_store::mailbox::merge_threads(db, "a", std::vector<Thread>{t});
        });
        ASSERT_TRUE(r.ok()) << "cannot store " << id << ": " << r.error().message();
    }
    std::optional<std::string> marker() {
        auto r = store->blocking_with([](parvex_store::Connection& db) {
            return parvex_store::budget::preference(db, "embedded-attachments-rowid");
        });
        EXPECT_TRUE(r.ok()) << "cannot read the marker: " << r.error().message();
        return r.ok() ? *r : std::nullopt;
    }
    bool batch() {
        auto r = store->blocking_atomic([](parvex_store::Connection& db) {
            return reclassify_embedded_batch(db, [](std::vector<Attachment>& a,
                                                    const std::optional<std::string>& html) {
                parvex_mime::gmail::mark_embedded(a, html);
            });
        });
        EXPECT_TRUE(r.ok());
        return r.ok() && *r;
    }
    // Whether each stored message's inline image is marked embedded, in message order; empty
    // (and the test failed) when the conversation cannot be read.
    std::vector<bool> embedded(const std::string& id) {
        auto r = store->blocking_with([&](parvex_store::Connection& db) {
            return parvex_store::mailbox::read_thread(db, "a", id);
        });
        if (!r.ok() || !*r) {
            ADD_FAILURE() << "conversation " << id << " cannot be read: "
                          << (r.ok() ? "not stored" : r.error().message());
            return {};
        }
        std::vector<bool> flags;
        for (const auto& m : (*r)->messages) {
            if (m.attachments.empty()) {
                ADD_FAILURE() << m.id << " lost its attachment";
                return {};
            }
            flags.push_back(m.attachments[0].embedded);
        }
        return flags;
    }
};

TEST_F(ReclassifyTest, AnEmptyTableIsDoneAtOnce) {
    EXPECT_TRUE(batch());
    EXPECT_EQ(marker(), "done");
    EXPECT_TRUE(batch());
}

TEST_F(ReclassifyTest, FlagsAreRecomputedInBatchesAndTheMarkerResumes) {
    ASSERT_NO_FATAL_FAILURE(put("t1", 70));  // more than one batch's 64 candidates
    ASSERT_NO_FATAL_FAILURE(put("t2", 2, false));
    EXPECT_FALSE(batch());
    const auto first = marker();
    ASSERT_TRUE(first);
    EXPECT_NE(*first, "done");
    auto partly = embedded("t1");
    ASSERT_EQ(partly.size(), 70u);
    EXPECT_TRUE(partly[0]);
    EXPECT_FALSE(partly[69]);
    int batches = 1;
    while (!batch() && batches < 10)
        ++batches;
    EXPECT_EQ(marker(), "done");
    auto all = embedded("t1");
    ASSERT_EQ(all.size(), 70u);
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(all[i]) << "t1-m" << i;
    // Not referenced by the HTML: stays an attachment.
    auto unreferenced = embedded("t2");
    ASSERT_EQ(unreferenced.size(), 2u);
    for (std::size_t i = 0; i < unreferenced.size(); ++i)
        EXPECT_FALSE(unreferenced[i]) << "t2-m" << i;
}

TEST_F(ReclassifyTest, AnUnreadableMarkerStartsAgainAtTheBeginning) {
    ASSERT_NO_FATAL_FAILURE(put("t1", 1));
    ASSERT_TRUE(store->blocking_atomic([](parvex_store::Connection& db) {
                         return parvex_store::budget::set_preference(
                             db, "embedded-attachments-rowid", "abc");
                     }).ok());
    EXPECT_TRUE(batch());
    EXPECT_EQ(embedded("t1"), std::vector<bool>{true});
}

TEST_F(ReclassifyTest, TheEngineRunsBatchesWhileTheWindowIsOpen) {
    ASSERT_NO_FATAL_FAILURE(put("t1", 3));
    run(engine->reclassify_embedded());
    EXPECT_EQ(marker(), "done");
    EXPECT_EQ(embedded("t1"), std::vector<bool>(3, true));
}

}  // namespace mailbox_reclassify_test
