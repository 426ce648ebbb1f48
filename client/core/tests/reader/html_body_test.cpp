// One message body: what a page report changes, the placeholder, the load timeout, bodies kept
// beneath others, and what the reader lays out and places each frame.
#include <cmath>

#include <gtest/gtest.h>

#include "parvex_client/reader/fake_body_host.hpp"
#include "parvex_client/reader/html_body.hpp"

namespace html_body_test {

using namespace parvex_client::reader;
using parvex_client::reader::testing::FakeBodyHost;
using std::chrono::milliseconds;

class HtmlBodyTest : public ::testing::Test {
  protected:
    std::shared_ptr<HtmlBody> make(const std::string& document = "<p>body</p>") {
        auto made = HtmlBody::create(host, document);
        EXPECT_TRUE(made.ok());
        auto body = std::move(made).value();
        subscriptions.push_back(body->observe([this, raw = body.get()] { ++notified[raw]; }));
        return body;
    }
    FakeBodyHost::Body& page(const std::shared_ptr<HtmlBody>& body) {
        return host.at(body->native_id());
    }
    // The page reports: its change callback runs and the tick it queues runs.
    void report(const std::shared_ptr<HtmlBody>& body) {
        host.signal(body->native_id());
        host.tasks_.run_due();
    }

    FakeBodyHost host;
    std::map<const HtmlBody*, int> notified;
    std::vector<Subscription> subscriptions;
};

TEST_F(HtmlBodyTest, AReportOutsideTheAcceptedHeightsChangesNothing) {
    struct Case {
        double height;
        bool taken;
    };
    for (const auto& c :
         {Case{0, false}, Case{21.9, false}, Case{22, true}, Case{200000, true},
          Case{200000.5, false}, Case{250000, false}, Case{NAN, false}, Case{INFINITY, false}}) {
        auto body = make();
        body->watch();
        host.tasks_.run_due();
        auto& p = page(body);
        p.status = 1;
        p.height = c.height;
        p.selection = "picked";
        p.quote = "quoted";
        std::vector<std::string> quotes;
        auto listening = body->on_quote([&](const std::string& q) { quotes.push_back(q); });
        const int before = notified[body.get()];
        report(body);
        EXPECT_EQ(body->load.ready_now(), c.taken) << c.height;
        EXPECT_EQ(body->selection == "picked", c.taken) << c.height;
        EXPECT_EQ(quotes.size(), c.taken ? 1u : 0u) << "a dropped report takes no quote";
        EXPECT_EQ(notified[body.get()] > before, c.taken) << c.height;
        if (!c.taken) {
            // The next valid report is taken in full.
            p.height = 500;
            report(body);
            EXPECT_TRUE(body->load.ready_now());
            EXPECT_EQ(body->height, 500.0F);
            EXPECT_EQ(body->selection, "picked");
            EXPECT_EQ(quotes, std::vector<std::string>{"quoted"});
        }
        EXPECT_TRUE(p.quote.empty()) << "a taken quote is cleared on the page";
    }
}

TEST_F(HtmlBodyTest, ThePlaceholderHoldsUntilTheReadyPageHasPainted) {
    auto body = make();
    auto frame = body->render();  // the first render starts the watcher
    EXPECT_EQ(frame.layout_height, 160.0F);
    EXPECT_EQ(frame.mode, FrameMode::Hidden) << "loading";
    auto& p = page(body);
    p.status = 1;
    p.height = 900;
    report(body);
    frame = body->render();
    EXPECT_EQ(frame.layout_height, 160.0F) << "laid out at the placeholder";
    EXPECT_EQ(frame.native_height, 900.0F) << "the page itself is rendered whole";
    EXPECT_EQ(frame.mode, FrameMode::Transparent);
    const int before = notified[body.get()];
    p.painted = true;
    report(body);
    EXPECT_EQ(notified[body.get()], before + 1) << "releasing the placeholder is a change";
    frame = body->render();
    EXPECT_EQ(frame.layout_height, 900.0F);
    EXPECT_EQ(frame.mode, FrameMode::Shown);
    EXPECT_FALSE(body->timing_out()) << "leaving Loading ends the timeout";
}

TEST_F(HtmlBodyTest, ANewDocumentKeepsTheHeightOnlyOfABodyThatHasNotFailed) {
    struct Case {
        bool failed;
        bool keep_height;
        float reserved;
    };
    for (const auto& c : {Case{false, true, 900}, Case{false, false, 160}, Case{true, true, 160}}) {
        auto body = make();
        body->watch();
        auto& p = page(body);
        if (c.failed) {
            p.status = -1;
            p.error = "gone";
        } else {
            p.status = 1;
            p.height = 900;
            p.painted = true;
        }
        report(body);
        ASSERT_FALSE(body->load.loading_now());
        ASSERT_TRUE(body->set_document("<p>next</p>", c.keep_height).ok());
        EXPECT_EQ(body->reserved_height, std::optional<float>(c.reserved));
        EXPECT_EQ(body->render().layout_height, c.reserved);
        EXPECT_TRUE(body->load.loading_now());
        EXPECT_EQ(body->generation, 1u);
        EXPECT_EQ(page(body).loads, std::vector<std::string>{"<p>next</p>"});
    }
}

TEST_F(HtmlBodyTest, TheTimeoutFailsOnlyTheDocumentItWasArmedFor) {
    auto body = make();
    body->watch();
    host.tasks_.advance(milliseconds(10'000));
    ASSERT_TRUE(body->set_document("<p>second</p>", false).ok());  // generation 1
    host.tasks_.advance(milliseconds(10'000));
    EXPECT_TRUE(body->load.loading_now()) << "the first document's timeout was cancelled";
    host.tasks_.advance(milliseconds(5'000));
    EXPECT_EQ(body->load, HtmlLoadState::failed("The HTML message took too long to load."));
    EXPECT_FALSE(body->reserved_height);
    EXPECT_TRUE(page(body).hidden);
    // A failed body never changes on its own again.
    page(body).status = 1;
    report(body);
    EXPECT_TRUE(body->load.failed_now());
}

TEST_F(HtmlBodyTest, WatchingTwiceStartsNothingMore) {
    auto body = make();
    body->watch();
    const auto pending = host.tasks_.pending();  // the first tick and the timeout
    body->watch();
    body->render();
    EXPECT_EQ(host.tasks_.pending(), pending);
}

TEST_F(HtmlBodyTest, ParkingNotifiesOnlyWhenSomethingShownChanges) {
    struct Case {
        bool visible;
        bool selection;
        int notifications;
    };
    for (const auto& c :
         {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 1}, Case{true, true, 2}}) {
        auto body = make();
        body->visible = c.visible;
        body->selection = c.selection ? "some" : "";
        const int before = notified[body.get()];
        body->park();
        EXPECT_EQ(notified[body.get()] - before, c.notifications) << c.visible << c.selection;
        EXPECT_FALSE(body->visible);
        EXPECT_TRUE(body->selection.empty());
        EXPECT_EQ(page(body).parks, 1);
    }
}

TEST_F(HtmlBodyTest, HidingWhatLiesBeneathFollowsTheChainOfVisibleBodies) {
    for (const bool b_visible : {true, false}) {
        auto a = make(), b = make(), c = make();
        b->keep_beneath(c);
        a->keep_beneath(b);
        b->visible = b_visible;
        a->hide_beneath();
        EXPECT_FALSE(a->beneath.lock());
        if (b_visible) {
            EXPECT_FALSE(b->visible);
            EXPECT_FALSE(c->visible);
            EXPECT_FALSE(b->beneath.lock()) << "the whole chain goes";
        } else {
            EXPECT_EQ(b->beneath.lock(), c) << "only the first link goes";
            EXPECT_TRUE(c->visible);
        }
    }
}

TEST_F(HtmlBodyTest, ABodyIsNeverKeptBeneathItself) {
    auto a = make(), b = make();
    b->keep_beneath(a);
    a->keep_beneath(b);  // would close a cycle
    a->keep_beneath(a);
    EXPECT_FALSE(a->beneath.lock());
    EXPECT_EQ(b->beneath.lock(), a);
}

TEST_F(HtmlBodyTest, ADocumentWithNulCharactersLoadsWithReplacementCharacters) {
    auto body = make(std::string("a\0b", 3));
    EXPECT_EQ(page(body).document,
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(document_string(std::string("\0", 1)), "\xEF\xBF\xBD");
}

TEST_F(HtmlBodyTest, AFailedBodyDrawsItsNoticeAndPlacesNothing) {
    auto body = make();
    body->watch();
    page(body).status = -1;
    page(body).error = "The HTML renderer stopped.";
    report(body);
    EXPECT_EQ(body->load.message, "The HTML renderer stopped.");
    const auto frames = page(body).frames;
    const auto frame = body->render();
    EXPECT_TRUE(frame.failed);
    EXPECT_EQ(frame.layout_height, 80.0F);
    body->place(frame, Rect{0, 0, 600, 80}, Rect{0, 0, 600, 800});
    EXPECT_EQ(page(body).frames, frames);
    EXPECT_TRUE(page(body).hidden);
}

class ShownBody : public HtmlBodyTest {
  protected:
    void SetUp() override {
        body = make();
        body->watch();
        auto& p = page(body);
        p.status = 1;
        p.height = 900;
        p.painted = true;
        report(body);
        body->bind_scroll(scroll);
        ASSERT_EQ(body->render().mode, FrameMode::Shown);
    }
    void select() {
        auto& p = page(body);
        p.selection = "words";
        p.selection_rect = Rect{10, 10, 50, 12};
        report(body);
    }
    std::shared_ptr<HtmlBody> body;
    std::shared_ptr<ScrollHandle> scroll = std::make_shared<ScrollHandle>();
    const Rect clip{0, 0, 600, 800};
};

TEST_F(ShownBody, AScrollMovesTheViewWithoutRedrawingTheBody) {
    select();
    auto frame = body->render();
    ASSERT_TRUE(frame.selection_pill);
    body->place(frame, Rect{0, 100, 600, 900}, clip);
    host.tasks_.run_due();
    const int before = notified[body.get()];
    scroll->offset = 300;
    body->place(frame, Rect{0, -200, 600, 900}, clip);
    host.tasks_.run_due();
    EXPECT_EQ(notified[body.get()], before) << "a pure scroll is no move";
    EXPECT_EQ(page(body).body_rect, (Rect{0, -200, 600, 900})) << "the view follows";
    EXPECT_EQ(body->placement->scroll_offset, 300.0F);
}

TEST_F(ShownBody, AReflowWithASettledSelectionRedrawsTheBodyOnce) {
    select();
    auto frame = body->render();
    body->place(frame, Rect{0, 100, 600, 900}, clip);
    host.tasks_.run_due();
    const int before = notified[body.get()];
    body->place(frame, Rect{0, 110, 600, 900}, clip);
    body->place(frame, Rect{0, 110, 600, 900}, clip);  // the same frame placed twice
    host.tasks_.run_due();
    EXPECT_EQ(notified[body.get()], before + 1);
    // Without a settled selection nothing is redrawn.
    page(body).dragging = true;
    report(body);
    frame = body->render();
    EXPECT_FALSE(frame.selection_pill);
    const int dragging = notified[body.get()];
    body->place(frame, Rect{0, 150, 600, 900}, clip);
    host.tasks_.run_due();
    EXPECT_EQ(notified[body.get()], dragging);
}

TEST_F(ShownBody, ABodyBeneathIsPlacedAtTheNewBodysBoundsNoTallerThanIt) {
    auto below = make();
    below->watch();
    page(below).status = 1;
    page(below).height = 1200;
    page(below).painted = true;
    report(below);
    auto above = make();
    above->keep_beneath(below);
    EXPECT_EQ(above->reserved_height, std::optional<float>(1200)) << "the area keeps its size";
    const auto frame = above->render();
    above->place(frame, Rect{0, 50, 600, 400}, clip);
    EXPECT_EQ(page(below).body_rect, (Rect{0, 50, 600, 400}));
    EXPECT_EQ(page(below).mode, FrameMode::Shown) << "its own mode";
    EXPECT_EQ(page(above).mode, FrameMode::Hidden) << "the new body still loads";
}

}  // namespace html_body_test
