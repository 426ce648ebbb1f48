// The pending-request table and its Intents, and reading reply records.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/app/decode.hpp"
#include "parvex_protocol/replies.hpp"

namespace intent_test {
using namespace client_test;
using app::Intent;

TEST(Intents, KindsAreNumberedAsTheTableGivesThem) {
    EXPECT_EQ(Intent(Intent::Warm{}).tag(), 0u);
    EXPECT_EQ(Intent(Intent::Snapshot{}).tag(), 1u);
    EXPECT_EQ(Intent(Intent::Mutation{}).tag(), 14u);
    EXPECT_EQ(Intent(Intent::Callback{}).tag(), 28u);
    EXPECT_EQ(Intent(Intent::ThreadTriage{}).tag(), 46u);
    EXPECT_EQ(Intent(Intent::ThreadTriage{}).name(), "ThreadTriage");
}

TEST(Intents, CloningCopiesFollowUpsButSharesCallbacksAndPickers) {
    Intent::RemindOrSnooze remind;
    remind.follow_up = app::Box<Intent>(Intent::ThreadTriage{{"t1"}, {}, {}, {}, 3});
    Intent original(std::move(remind));
    Intent copy = original;
    auto boxed = [](Intent& i) -> std::vector<std::string>* {
        auto* r = i.get<Intent::RemindOrSnooze>();
        if (r == nullptr || !r->follow_up)
            return nullptr;
        auto* t = r->follow_up->get<Intent::ThreadTriage>();
        return t ? &t->thread_ids : nullptr;
    };
    auto* copied = boxed(copy);
    auto* kept = boxed(original);
    ASSERT_TRUE(copied && kept);
    copied->push_back("t2");
    EXPECT_EQ(kept->size(), 1u) << "the boxed follow-up is copied, not shared";

    auto slot = std::make_shared<app::CallbackSlot>();
    int calls = 0;
    slot->callback = [&](app::MailApp&, const app::CallbackOutcome&) { ++calls; };
    Intent callback(Intent::Callback{"schedule.parse", slot});
    Intent callback_copy = callback;
    const auto* shared = callback_copy.get<Intent::Callback>();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->slot, slot);
    EXPECT_EQ(slot.use_count(), 3);
    EXPECT_EQ(calls, 0);
}

TEST(Intents, DecodeNamesTheReadersFault) {
    auto missing = app::decode<parvex_protocol::replies::Stamped>(json::parse(R"({"revision":3})"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Invalid mail engine response: missing field `accountId`");
    auto ok = app::decode<parvex_protocol::replies::Stamped>(load("split_select"));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->revision, 3u);
}

class IntentTable : public AppFixture {};

TEST_F(IntentTable, TheFirstAnswerTakesTheEntryAndASecondFindsNone) {
    show_inbox();
    const auto id = bridge.last("state.snapshot").id;
    EXPECT_FALSE(app().intents.contains(id));
    const auto revision = app().snapshot->revision;
    auto again = load_snapshot("snapshot_inbox");
    again.revision = revision + 10;
    respond(id, snapshot_json(again), "state.snapshot");
    EXPECT_EQ(app().snapshot->revision, revision) << "a second answer is dropped unread";
}

TEST_F(IntentTable, FilingUnderAPresentIdReplacesTheOlderEntry) {
    show_inbox();
    app().intents.insert_or_assign(77, Intent(Intent::SystemSync{}));
    app().intents.insert_or_assign(77, Intent(Intent::Network{0}));
    EXPECT_TRUE(app().intents.at(77).is<Intent::Network>());
}

}  // namespace intent_test
