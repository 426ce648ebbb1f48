// Conversation and message paging: earlier pages, the rest of a message, and how every page is
// merged into the open conversation without losing what is shown.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"

namespace message_paging_test {
using namespace client_test;
using app::Intent;
using parvex_client::paging::PagingKind;

class MessagePaging : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
        app().show_thread_with("demo-0");
    }

    // A page of "demo-0" holding messages `ids` (oldest first), made from the captured one.
    static json page(std::vector<std::string> ids, std::uint64_t revision = 1,
                     bool has_earlier = false, std::optional<std::string> oldest = std::nullopt,
                     std::optional<std::uint64_t> total = std::nullopt) {
        json t = load("thread_read");
        const json model = t["thread"]["messages"][0];
        json messages = json::array();
        for (const auto& id : ids) {
            json m = model;
            m["id"] = id;
            m["contentKey"] = id + ":1";
            messages.push_back(std::move(m));
        }
        t["thread"]["messages"] = messages;
        t["revision"] = revision;
        t["hasEarlier"] = has_earlier;
        t["oldestMessageId"] = oldest ? json(*oldest) : json(nullptr);
        t["totalMessages"] = total.value_or(ids.size());
        return t;
    }
    void open(const json& first_page) { respond_last("thread.read", first_page); }

    std::vector<std::string> shown_ids() {
        std::vector<std::string> ids;
        if (app().conversation.thread) {
            for (const auto& m : app().conversation.thread->thread.messages)
                ids.push_back(m.id);
        }
        return ids;
    }
    // Asks for the earlier page and answers it.
    void earlier(const json& answer) {
        app().load_earlier_messages();
        respond_last("thread.read", answer);
    }
};

TEST_F(MessagePaging, EarlierPagesAreAskedOnceAndGoInFront) {
    open(page({"m3", "m4"}, 1, true, "m3", 5));
    EXPECT_TRUE(app().paging.has_earlier);
    const auto reads = bridge.count("thread.read");
    app().load_earlier_messages();
    app().load_earlier_messages();
    ASSERT_EQ(bridge.count("thread.read"), reads + 1) << "one earlier page at a time";
    const auto& call = bridge.last("thread.read");
    EXPECT_EQ(call.params["beforeMessageId"], "m3");
    EXPECT_EQ(call.params["limit"], 100);
    EXPECT_EQ(call.params["deferDocuments"], true);
    EXPECT_FALSE(call.params.contains("fetchMissing"));
    EXPECT_TRUE(app().page_pending("earlier", ""));

    respond(call.id, page({"m1", "m2"}, 1, true, "m1", 5));
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"m1", "m2", "m3", "m4"}));
    EXPECT_EQ(app().paging.oldest_message_id, std::optional<std::string>("m1"));

    earlier(page({"m0"}, 1, false, std::nullopt, 5));
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
    EXPECT_FALSE(app().paging.has_earlier);
    const auto after = bridge.count("thread.read");
    app().load_earlier_messages();
    EXPECT_EQ(bridge.count("thread.read"), after) << "nothing older is left";
}

TEST_F(MessagePaging, FullPagesKeepOrReplaceWhatWasLoadedBefore) {
    struct Case {
        std::string name;
        json full;
        std::vector<std::string> shown;
        std::optional<std::string> oldest;
        bool has_earlier;
    };
    const Case cases[] = {
        {"a newer page that has earlier messages keeps the loaded ones in front",
         page({"m3", "m4", "m5"}, 2, true, "m3", 6),
         {"m1", "m2", "m3", "m4", "m5"},
         "m1",
         true},
        {"a page that holds the whole conversation replaces it",
         page({"m4", "m5"}, 2),
         {"m4", "m5"},
         std::nullopt,
         false},
        {"a conversation that shrank is replaced and its cursor reset",
         page({"m4"}, 2, true, "m4", 2),
         {"m4"},
         "m4",
         true},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        app().show_thread_with("demo-0");
        open(page({"m3", "m4"}, 1, true, "m3", 5));
        earlier(page({"m1", "m2"}, 1, true, "m1", 5));
        app().refresh_reader();
        respond_last("thread.read", c.full);
        EXPECT_EQ(shown_ids(), c.shown) << c.name;
        EXPECT_EQ(app().paging.oldest_message_id, c.oldest) << c.name;
        EXPECT_EQ(app().paging.has_earlier, c.has_earlier) << c.name;
    }
}

TEST_F(MessagePaging, MetadataFlagsThatAreSetAreNotClearedByTheSameOrAnOlderPage) {
    json first = page({"m1"}, 3);
    first["thread"]["metadataIncomplete"] = true;
    open(first);
    app().merge_thread_page(
        parvex_base::json::read<parvex_protocol::reader::ThreadResult>(page({"m1"}, 3)).value(),
        false);
    EXPECT_EQ(app().conversation.thread->thread.metadata_incomplete, std::optional<bool>(true))
        << "same revision";

    // An earlier page moves the merged revision on; a full page older than that is no news.
    auto newer =
        parvex_base::json::read<parvex_protocol::reader::ThreadResult>(page({"m0"}, 5, false))
            .value();
    newer.thread.metadata_incomplete = true;
    app().merge_thread_page(newer, true);
    app().merge_thread_page(
        parvex_base::json::read<parvex_protocol::reader::ThreadResult>(page({"m0", "m1"}, 4))
            .value(),
        false);
    EXPECT_EQ(app().conversation.thread->thread.metadata_incomplete, std::optional<bool>(true));
    EXPECT_EQ(app().paging.merged_revision, 5u);
    EXPECT_EQ(app().reader_revision, 4u);

    // Older than the last full page: dropped altogether.
    EXPECT_TRUE(app().stale_thread_revision("demo-0", 3));
    EXPECT_FALSE(app().stale_thread_revision("demo-1", 3));
    app().merge_thread_page(
        parvex_base::json::read<parvex_protocol::reader::ThreadResult>(page({"x"}, 3)).value(),
        false);
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"m0", "m1"}));
}

TEST_F(MessagePaging, AMessageKeepsItsFullTextOnlyWhileTheCutTextStillMatches) {
    struct Case {
        std::uint64_t page_total;
        std::string page_body;
        std::string shown_after;
    };
    const std::string full = "Hello there, the whole text.";
    for (const auto& c : {Case{28, "Hello there", full}, Case{40, "Hello there", "Hello there"},
                          Case{28, "Goodbye", "Goodbye"}}) {
        build();
        show_inbox();
        app().show_thread_with("demo-0");
        json first = page({"m1"});
        first["thread"]["messages"][0]["body"] = full;
        first["thread"]["messages"][0]["bodyTotal"] = 28;
        first["thread"]["messages"][0]["bodyHasMore"] = false;
        open(first);
        json again = page({"m1"}, 2);
        again["thread"]["messages"][0]["body"] = c.page_body;
        again["thread"]["messages"][0]["bodyTotal"] = c.page_total;
        again["thread"]["messages"][0]["bodyHasMore"] = true;
        app().refresh_reader();
        respond_last("thread.read", again);
        const auto& m = app().conversation.thread->thread.messages.at(0);
        EXPECT_EQ(m.body, c.shown_after) << c.page_total << " " << c.page_body;
        EXPECT_EQ(m.body_has_more, c.shown_after != full);
    }
}

TEST_F(MessagePaging, AConversationFromALinkNeverShowsRemoteImages) {
    app().link_thread = "demo-0";
    json first = page({"m1"});
    first["loadRemoteImages"] = true;
    first["thread"]["messages"][0]["loadRemoteImages"] = true;
    first["thread"]["messages"][0]["document"] = "<img src=https://tracker.example/x>";
    open(first);
    const auto& shown = *app().conversation.thread;
    EXPECT_FALSE(shown.load_remote_images);
    EXPECT_FALSE(shown.thread.messages[0].load_remote_images);
    EXPECT_FALSE(shown.thread.messages[0].document);
    EXPECT_EQ(app().reader.cache.size(), 0u) << "a linked conversation is not remembered";
}

TEST_F(MessagePaging, TheRestOfAMessageFillsItIn) {
    json first = page({"m1", "m2"});
    first["thread"]["messages"][1]["body"] = "Déjà";
    first["thread"]["messages"][1]["bodyHasMore"] = true;
    first["thread"]["messages"][1]["attachmentsHasMore"] = true;
    open(first);
    app().load_message_page("body", "m2");
    app().load_message_page("body", "m2");
    app().load_message_page("body", "no-such-message");
    ASSERT_EQ(bridge.count("message.body"), 1u) << "one page of a kind per message at a time";
    EXPECT_EQ(bridge.last("message.body").params,
              (json{{"accountId", "demo"}, {"threadId", "demo-0"}, {"messageId", "m2"}}));
    respond_last("message.body", json{{"accountId", "demo"},
                                      {"revision", 1},
                                      {"threadId", "demo-0"},
                                      {"messageId", "m2"},
                                      {"body", "Déjà vu, été"}});
    const auto& m = app().conversation.thread->thread.messages[1];
    EXPECT_EQ(m.body, "Déjà vu, été");
    EXPECT_EQ(m.body_total, 12u) << "characters, not bytes";
    EXPECT_FALSE(m.body_has_more);

    app().load_message_page("attachments", "m2");
    json attachment = {{"id", "a1"},
                       {"messageId", "m2"},
                       {"name", "plan.pdf"},
                       {"size", 10},
                       {"contentType", "application/pdf"}};
    respond_last("message.attachments", json{{"accountId", "demo"},
                                             {"revision", 1},
                                             {"threadId", "demo-0"},
                                             {"messageId", "m2"},
                                             {"attachments", json::array({attachment})},
                                             {"embeddedTotal", 0}});
    const auto& filled = app().conversation.thread->thread.messages[1];
    ASSERT_EQ(filled.attachments.size(), 1u) << app().notices.status;
    EXPECT_EQ(filled.attachment_total, 1u);
    EXPECT_FALSE(filled.attachments_has_more);
}

TEST_F(MessagePaging, MessagePagesForAnotherMessageOrConversationAreDropped) {
    struct Case {
        std::string name;
        std::string answered_message;
        bool message_gone;
        bool moved_on;
    };
    for (const auto& c : {Case{"other message in the answer", "m1", false, false},
                          Case{"message no longer shown", "m2", true, false},
                          Case{"reader moved on", "m2", false, true}}) {
        build();
        show_inbox();
        app().show_thread_with("demo-0");
        open(page({"m1", "m2"}));
        app().load_message_page("body", "m2");
        const auto id = bridge.last("message.body").id;
        if (c.message_gone) {
            app().intents.clear();
            app().refresh_reader();
            respond_last("thread.read", page({"m1"}, 2));
        }
        if (c.moved_on)
            app().show_thread_with("demo-1");
        const auto before = app().conversation.thread;
        respond(id, json{{"accountId", "demo"},
                         {"revision", 2},
                         {"threadId", "demo-0"},
                         {"messageId", c.answered_message},
                         {"body", "replaced"}});
        EXPECT_EQ(app().conversation.thread, before) << c.name;
    }
}

TEST_F(MessagePaging, AnEarlierPageOfAnotherConversationIsRefused) {
    open(page({"m3"}, 1, true, "m3", 4));
    app().load_earlier_messages();
    json other = page({"x1"}, 1);
    other["thread"]["id"] = "demo-5";
    respond_last("thread.read", other);
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"m3"}));
    EXPECT_EQ(app().notices.status, "Something went wrong. Try again.");
    EXPECT_EQ(app().notices.details.value_or(""), "Response to thread.read: invalid response");
}

TEST_F(MessagePaging, ExpandAllStopsWhenEarlierMessagesDoNotAdvance) {
    open(page({"m3"}, 1, true, "m3", 4));
    app().start_reader_expansion(true);
    ASSERT_TRUE(app().reader.expansion);
    earlier(page({"m2"}, 1, true, "m2", 4));
    EXPECT_TRUE(app().reader.expansion) << "the cursor moved";
    earlier(page({"m2"}, 1, true, "m2", 4));
    EXPECT_FALSE(app().reader.expansion);
    EXPECT_EQ(app().notices.status, "Earlier messages did not advance. Try expanding again.");
}

TEST_F(MessagePaging, TheReaderCacheKeepsThePagingCursorAndNoChosenImages) {
    json first = page({"m3", "m4"}, 1, true, "m3", 5);
    first["thread"]["messages"][1]["document"] = "<p>chosen</p>";
    app().reader.image_choices["m4"] = true;
    open(first);
    auto cached = app().reader.cache.get("demo", "demo-0", false);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->has_earlier);
    EXPECT_EQ(cached->oldest_message_id, std::optional<std::string>("m3"));
    EXPECT_EQ(cached->total_messages, 5u);
    EXPECT_FALSE(cached->draft);
    EXPECT_FALSE(cached->thread.messages[1].document) << "the user's choice is not the default";
}

TEST_F(MessagePaging, TheReaderDraftFollowsItsConversation) {
    json first = page({"m1"});
    first["draft"] = {{"id", "d1"}, {"updatedAt", 5}, {"recipients", "Maya"}, {"preview", "Hi"}};
    open(first);
    ASSERT_TRUE(app().paging.reader_draft);
    app().set_reader_draft("demo-9", std::nullopt);
    EXPECT_TRUE(app().paging.reader_draft) << "another conversation's draft is dropped";
    app().clear_reader_draft_if("d2");
    EXPECT_TRUE(app().paging.reader_draft);
    app().clear_reader_draft_if("d1");
    EXPECT_FALSE(app().paging.reader_draft);
    app().set_reader_draft("demo-0", parvex_protocol::snapshot::RowDraft{"d3", 7, "Ann", "Later"});
    EXPECT_EQ(app().paging.reader_draft->id, "d3");
}

}  // namespace message_paging_test
