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
        EngineFixture::SetUp();
        ASSERT_TRUE(store->blocking_atomic([](parvex_store::Connection& db) {
                             return parvex_store::ensure_account(db, "a", "a@example.com", "demo");
                         }).ok());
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
        ASSERT_TRUE(store->blocking_atomic([&](parvex_store::Connection& db) {
                             return parvex_store::mailbox::merge_threads(db, "a",
                                                                         std::vector<Thread>{t});
                         }).ok());
    }
    std::optional<std::string> marker() {
        return store->blocking_with([](parvex_store::Connection& db) {
                       return parvex_store::budget::preference(db, "embedded-attachments-rowid");
                   })
            .value();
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
    Thread read(const std::string& id) {
        return *store->blocking_with([&](parvex_store::Connection& db) {
                   return parvex_store::mailbox::read_thread(db, "a", id);
               })
                    .value();
    }
};

TEST_F(ReclassifyTest, AnEmptyTableIsDoneAtOnce) {
    EXPECT_TRUE(batch());
    EXPECT_EQ(marker(), "done");
    EXPECT_TRUE(batch());
}

TEST_F(ReclassifyTest, FlagsAreRecomputedInBatchesAndTheMarkerResumes) {
    put("t1", 70);  // more than one batch's 64 candidates
    put("t2", 2, false);
    EXPECT_FALSE(batch());
    const auto first = marker();
    ASSERT_TRUE(first);
    EXPECT_NE(*first, "done");
    EXPECT_TRUE(read("t1").messages[0].attachments[0].embedded);
    EXPECT_FALSE(read("t1").messages[69].attachments[0].embedded);
    int batches = 1;
    while (!batch() && batches < 10)
        ++batches;
    EXPECT_EQ(marker(), "done");
    for (const auto& m : read("t1").messages)
        EXPECT_TRUE(m.attachments[0].embedded) << m.id;
    // Not referenced by the HTML: stays an attachment.
    for (const auto& m : read("t2").messages)
        EXPECT_FALSE(m.attachments[0].embedded) << m.id;
}

TEST_F(ReclassifyTest, AnUnreadableMarkerStartsAgainAtTheBeginning) {
    put("t1", 1);
    ASSERT_TRUE(store->blocking_atomic([](parvex_store::Connection& db) {
                         return parvex_store::budget::set_preference(
                             db, "embedded-attachments-rowid", "abc");
                     }).ok());
    EXPECT_TRUE(batch());
    EXPECT_TRUE(read("t1").messages[0].attachments[0].embedded);
}

TEST_F(ReclassifyTest, TheEngineRunsBatchesWhileTheWindowIsOpen) {
    put("t1", 3);
    run(engine->reclassify_embedded());
    EXPECT_EQ(marker(), "done");
    EXPECT_TRUE(read("t1").messages[2].attachments[0].embedded);
}

}  // namespace mailbox_reclassify_test
