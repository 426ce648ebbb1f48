// Warming the neighbours of the open or hovered conversation, and handing bodies over: warm and
// parked bodies taken back, stand-ins, swaps and parking.
#include <gtest/gtest.h>

#include "../support/bodies_fixture.hpp"

namespace reader_warmup_test {
using namespace client_test;
using std::chrono::milliseconds;

class Warmup : public BodiesFixture {
  protected:
    void pass() { bodies.tasks_.advance(milliseconds(20)); }
    std::vector<std::string> neighbours() const { return app_->reader.warmup.neighbors; }
    std::vector<Call> warm_reads() const {
        std::vector<Call> out;
        for (const auto& c : bridge.sent("thread.read")) {
            if (c.params.value("cachedOnly", false))
                out.push_back(c);
        }
        return out;
    }
    // Answers the warm read of a conversation.
    void answer_warm_read(const std::string& thread, const std::vector<Msg>& messages) {
        for (const auto& c : warm_reads()) {
            if (c.params["threadId"] == thread) {
                respond(c.id, thread_json(thread, messages));
                return;
            }
        }
        ADD_FAILURE() << "no warm read of " << thread;
    }
    std::size_t warm_bodies() const {
        std::size_t n = 0;
        for (const auto& e : app_->reader.warmup.rendered.entries())
            n += e.parked ? 0 : 1;
        return n;
    }
};

TEST_F(Warmup, AHoveredRowWarmsOnlyAfterThePointerStays) {
    struct Case {
        int held_ms;
        bool warmed;
    };
    for (const auto& c : {Case{100, false}, Case{149, false}, Case{150, true}, Case{400, true}}) {
        build();
        show_inbox();
        app().list.hovered = "demo-5";
        app().hover_warmup("demo-5");
        bodies.tasks_.advance(milliseconds(c.held_ms));
        app().list.hovered.reset();  // the pointer leaves
        bodies.tasks_.advance(milliseconds(200));
        EXPECT_EQ(app().reader.warmup.hovered == std::optional<std::string>("demo-5"), c.warmed);
        EXPECT_EQ(!neighbours().empty() && neighbours()[0] == "demo-5", c.warmed) << c.held_ms;
    }
}

TEST_F(Warmup, NeighboursAreTheRowsAroundTheSelectedOrHoveredOne) {
    // Rows: demo-0, demo-calendar, demo-1 ... demo-11.
    struct Case {
        bool reader_open;
        std::string selected;
        std::optional<std::string> hovered;
        std::vector<std::string> neighbours;
    };
    const std::vector<Case> cases = {
        {true, "demo-0", std::nullopt, {"demo-calendar", "demo-1"}},
        {true, "demo-3", std::nullopt, {"demo-4", "demo-2", "demo-5"}},
        {true, "demo-11", std::nullopt, {"demo-10"}},
        {false, "demo-2", std::string("demo-6"), {"demo-6", "demo-2", "demo-3"}},
        {false, "demo-2", std::string("demo-2"), {"demo-2", "demo-3", "demo-1"}},
        {true, "not-listed", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        app().selected = c.selected;
        app().reader_shown = c.reader_open;
        app().reader.warmup.hovered = c.hovered;
        app().prepare_neighbors();
        EXPECT_EQ(neighbours(), c.neighbours) << c.selected;
    }
}

TEST_F(Warmup, AnotherListViewDropsWarmBodiesKeepsParkedOnesAndForgetsWhatWasAsked) {
    open("demo-0", {{"m", true, "<p>doc</p>"}});
    pass();
    ASSERT_EQ(warm_reads().size(), 2u);
    answer_warm_read("demo-calendar", {{"w", true, "<p>warm</p>"}});
    pass();
    ASSERT_EQ(warm_bodies(), 1u);
    app().show_thread_with("demo-1");  // parks demo-0's body
    ASSERT_EQ(app().reader.warmup.rendered.size(), 2u);
    app().list.folder = "Sent";
    app().prepare_neighbors();
    EXPECT_EQ(warm_bodies(), 0u);
    EXPECT_EQ(app().reader.warmup.rendered.size(), 1u) << "the parked body stays";
    EXPECT_TRUE(app().reader.warmup.requested.empty());
}

TEST_F(Warmup, AtMostThreeWarmReadsAreInFlight) {
    open("demo-3", {{"m", false}});
    pass();
    EXPECT_EQ(warm_reads().size(), 3u);
    for (const auto& c : warm_reads()) {
        EXPECT_EQ(c.params["deferDocuments"], true);
        EXPECT_FALSE(c.params.contains("limit"));
    }
    app().selected = "demo-7";  // new neighbours, the old reads still out
    app().prepare_neighbors();
    EXPECT_EQ(warm_reads().size(), 3u);
}

TEST_F(Warmup, OnlyTheNewestHtmlMessageOfANeighbourIsWarmedAndNeverWithRemoteImages) {
    open("demo-1", {{"m", false}});
    pass();
    // demo-2: plain; demo-calendar: HTML with its document; demo-3: read with remote images.
    answer_warm_read("demo-2", {{"p", false}});
    answer_warm_read("demo-calendar", {{"old", true, "<p>old</p>"}, {"w", true, "<p>warm</p>"}});
    answer_warm_read("demo-3", {{"r", true, "<p>with images</p>", true}});
    pass();
    ASSERT_EQ(warm_bodies(), 1u);
    const auto& warm = app().reader.warmup.rendered.entries().front();
    EXPECT_EQ(warm.key.message_id, "w");
    EXPECT_FALSE(warm.key.load_remote_images);
    EXPECT_TRUE(app().reader.cache.contains(false, "demo", "demo-2")) << "read, not warmed";
    // The remote-image message gets a document of its own, without remote images.
    const auto asked = documents();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].params["messageId"], "r");
    EXPECT_EQ(asked[0].params["loadRemoteImages"], false);
    EXPECT_EQ(asked[0].params["prefetch"], true);
    respond(asked[0].id, json{{"accountId", "demo"},
                              {"contentKey", "r:1"},
                              {"document", "<p>no images</p>"},
                              {"loadRemoteImages", false}});
    EXPECT_EQ(warm_bodies(), 2u);
    auto read = app().reader.cache.get("demo", "demo-3", false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->thread.messages[0].document.value_or(""), "<p>with images</p>")
        << "the cached read keeps its own document";
}

TEST_F(Warmup, AWarmAnswerForAnotherListViewIsDropped) {
    open("demo-0", {{"m", false}});
    pass();
    app().list.folder = "Sent";
    answer_warm_read("demo-calendar", {{"w", true, "<p>warm</p>"}});
    EXPECT_FALSE(app().reader.cache.contains(false, "demo", "demo-calendar"));
}

class HandOver : public Warmup {
  protected:
    // Opens demo-0 and warms its neighbour demo-calendar with one HTML message.
    void warm_calendar(const std::vector<Msg>& messages) {
        open("demo-0", {{"m", true, "<p>doc</p>"}});
        ready("m");
        pass();
        answer_warm_read("demo-calendar", messages);
        pass();
    }
};

TEST_F(HandOver, OpeningAWarmedConversationShowsItsWarmBodyWithoutLoadingAgain) {
    warm_calendar({{"w", true, "<p>warm</p>"}});
    ASSERT_EQ(warm_bodies(), 1u);
    const auto warm_id = app().reader.warmup.rendered.entries().front().body->native_id();
    const auto made = bodies.created.size();
    open("demo-calendar", {{"w", true, "<p>warm</p>"}});
    ASSERT_TRUE(body("w"));
    EXPECT_EQ(body("w")->native_id(), warm_id);
    EXPECT_EQ(bodies.created.size(), made) << "no new view";
    EXPECT_TRUE(bodies.at(warm_id).loads.empty()) << "no reload";
    EXPECT_TRUE(documents().empty());
}

TEST_F(HandOver, AWarmBodyIsNotTakenForAMessageWithAnImageChoice) {
    warm_calendar({{"w", true, "<p>warm</p>"}});
    const auto read = app().reader.cache.get("demo", "demo-calendar", false);
    ASSERT_TRUE(read);
    const auto m = read->thread.messages[0];
    app().reader.image_choices["w"] = true;
    EXPECT_FALSE(app().take_warm_body("demo-calendar", m));
    app().reader.image_choices.erase("w");
    EXPECT_TRUE(app().take_warm_body("demo-calendar", m));
}

TEST_F(HandOver, AConversationLeftAMomentAgoComesBackWithItsParkedBodies) {
    struct Case {
        std::string content_key;  // of the message when read again
        bool taken_back;
    };
    for (const auto& c : {Case{"m:1", true}, Case{"m:2", false}}) {
        build();
        show_inbox();
        open("demo-0", {{"m", true, "<p>doc</p>"}});
        ready("m");
        const auto first = body("m")->native_id();
        open("demo-1", {{"x", false}});
        EXPECT_EQ(bodies.at(first).parks, 1);
        app().reader.cache.clear();  // only the engine's read tells the version
        open("demo-0", {{"m", true, "<p>doc</p>", false, "x", c.content_key}});
        ASSERT_TRUE(body("m"));
        EXPECT_EQ(body("m")->native_id() == first, c.taken_back) << c.content_key;
        EXPECT_FALSE(bodies.at(first).closed) << "a parked body not taken stays parked";
    }
}

TEST_F(HandOver, AMessageWithRemoteImagesShowsItsStandInUntilItsOwnBodyIsOpaque) {
    warm_calendar({{"w", true, "<p>plain version</p>"}});
    const auto standin = app().reader.warmup.rendered.entries().front().body;
    app().reader.cache.clear();  // the read with remote images is the engine's answer
    open("demo-calendar", {{"w", true, "<p>with images</p>", true}});
    app().sync_body_visibility(false);  // the reader's frame
    ASSERT_EQ(body("w"), standin) << "the stand-in shows first";
    EXPECT_TRUE(standin->visible);
    ASSERT_TRUE(app().reader.swaps.at("w"));
    auto own = app().reader.swaps.at("w")->body;
    EXPECT_EQ(bodies.at(own->native_id()).document, "<p>with images</p>");
    bodies.ready(own->native_id());
    bodies.tasks_.run_due();
    EXPECT_EQ(body("w"), own);
    EXPECT_EQ(own->beneath.lock(), standin);
    EXPECT_TRUE(standin->visible) << "beneath until the new one is opaque";
    bodies.tasks_.advance(milliseconds(300));
    EXPECT_TRUE(standin->visible) << "not opaque yet";
    bodies.at(own->native_id()).opaque = true;
    bodies.tasks_.advance(milliseconds(20));
    EXPECT_FALSE(standin->visible);
    EXPECT_TRUE(app().reader.retired_bodies.empty());
}

TEST_F(HandOver, ASwapForAMessageCollapsedMeanwhileRetiresNothing) {
    open("demo-0", {{"a", true, "<p>a1</p>"}, {"b", true, "<p>b</p>"}});
    app().toggle_message_with("a");
    ready("a");
    ASSERT_TRUE(app().swap_in_document("a", "<p>a2</p>", false).ok());
    auto next = app().reader.swaps.at("a")->body;
    app().reader.expanded.erase("a");
    bodies.ready(next->native_id());
    bodies.tasks_.run_due();
    EXPECT_EQ(body("a"), next);
    EXPECT_TRUE(app().reader.retired_bodies.empty());
    EXPECT_FALSE(next->beneath.lock());
}

TEST_F(HandOver, ParkingReleasesFailedBodiesAndKeepsTheOthers) {
    open("demo-0", {{"a", true, "<p>a</p>"}, {"b", true, "<p>b</p>"}});
    app().toggle_message_with("a");
    ready("b");
    const auto a = body("a")->native_id();
    const auto b = body("b")->native_id();
    bodies.fail(a, "The HTML message could not be displayed.");
    bodies.tasks_.run_due();
    app().show_thread_with("demo-1");
    EXPECT_TRUE(bodies.at(a).closed);
    EXPECT_FALSE(bodies.at(b).closed);
    ASSERT_EQ(app().reader.warmup.rendered.size(), 1u);
    EXPECT_TRUE(app().reader.warmup.rendered.entries().front().parked);
}

}  // namespace reader_warmup_test
