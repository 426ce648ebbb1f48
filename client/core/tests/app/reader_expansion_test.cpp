// Opening collapsed messages from the keyboard: one message, or all of them step by step with
// their limits, pauses and ends.
#include <gtest/gtest.h>

#include "../support/bodies_fixture.hpp"

namespace reader_expansion_test {
using namespace client_test;
using std::chrono::milliseconds;

class Expansion : public BodiesFixture {
  protected:
    // Messages m0 (oldest) ... m<n-1>; `html(i)` tells which have HTML (with their documents).
    std::vector<Msg> messages(int n, const std::function<bool(int)>& html) {
        std::vector<Msg> out;
        for (int i = 0; i < n; ++i) {
            Msg m{"m" + std::to_string(i), html(i)};
            if (m.html)
                m.document = "<p>" + m.id + "</p>";
            out.push_back(m);
        }
        return out;
    }
    // One 20 ms step; then every body that was loading finishes.
    void step() {
        bodies.tasks_.advance(milliseconds(20));
        for (const auto& [key, b] : app().reader.bodies) {
            if (b->load.loading_now())
                bodies.ready(b->native_id());
        }
        bodies.tasks_.run_due();
    }
    std::size_t open_count() const { return app_->reader.expanded.size(); }
};

TEST_F(Expansion, ExpandAllOpensNewestFirstOneAtATimeUntilTwentyFourHtmlMessages) {
    open("demo-0", messages(30, [](int) { return true; }));
    app().start_reader_expansion(true);
    std::vector<std::size_t> counts;
    for (int i = 0; i < 60 && app().reader.expansion; ++i) {
        const bool loading =
            std::any_of(app().reader.bodies.begin(), app().reader.bodies.end(),
                        [](const auto& b) { return b.second->load.loading_now(); });
        const auto before = open_count();
        bodies.tasks_.advance(milliseconds(20));
        if (loading) {
            EXPECT_EQ(open_count(), before) << "no step while a body loads";
        } else if (app().reader.expansion) {
            EXPECT_EQ(open_count(), before + 1) << "one message per step";
        }
        step();
    }
    EXPECT_FALSE(app().reader.expansion);
    EXPECT_EQ(open_count(), 24u);
    for (int i = 29; i >= 6; --i)
        EXPECT_TRUE(app().reader.expanded.contains("m" + std::to_string(i))) << "newest first";
    EXPECT_EQ(app().notices.status,
              "Expand All stopped at its limit of 24 HTML messages. Expand other messages "
              "individually.");
}

TEST_F(Expansion, APlainMessageAfterTwentyFourHtmlOnesIsStillOpened) {
    open("demo-0", messages(25, [](int i) { return i > 0; }));  // m0 plain
    app().start_reader_expansion(true);
    for (int i = 0; i < 80 && app().reader.expansion; ++i)
        step();
    EXPECT_EQ(open_count(), 25u);
    EXPECT_EQ(app().notices.status.find("Expand All stopped"), std::string::npos) << "no limit";
}

TEST_F(Expansion, WithEveryLoadedMessageOpenTheEarlierPageIsLoadedFirst) {
    open("demo-0", {{"new", false}}, true);
    for (const bool all : {true, false}) {
        if (!all) {
            build();
            show_inbox();
            open("demo-0", {{"new", false}}, true);
        }
        auto pages = [&] {
            std::vector<Call> out;
            for (const auto& c : bridge.sent("thread.read")) {
                if (c.params.contains("beforeMessageId"))
                    out.push_back(c);
            }
            return out;
        };
        if (all)
            app().start_reader_expansion(true);
        else
            app().expand_message();
        step();
        ASSERT_EQ(pages().size(), 1u);
        const auto page = pages().back();
        EXPECT_EQ(page.params["beforeMessageId"], "new");
        auto earlier = thread_json("demo-0", {{"e1", false}, {"e2", false}});
        earlier["hasEarlier"] = false;
        respond(page.id, earlier);
        step();
        step();
        EXPECT_TRUE(app().reader.expanded.contains("e2")) << "the newest of the earlier page";
        if (!all) {
            EXPECT_FALSE(app().reader.expanded.contains("e1")) << "exactly one";
            EXPECT_EQ(app().reader.scroll_to_entry, std::optional<std::size_t>(1))
                << "its header scrolled to the top";
            EXPECT_EQ(window.focused.back(), app().reader.message_focus.at("e2"));
        }
    }
}

TEST_F(Expansion, ADialogPausesExpandAllAndLeavingTheConversationEndsItQuietly) {
    open("demo-0", messages(5, [](int) { return false; }));
    app().start_reader_expansion(true);
    step();
    const auto opened = open_count();
    app().reader.dialog_open = true;
    step();
    step();
    EXPECT_EQ(open_count(), opened) << "paused";
    EXPECT_TRUE(app().reader.expansion);
    app().reader.dialog_open = false;
    step();
    EXPECT_EQ(open_count(), opened + 1) << "resumed";
    const auto status = app().notices.status;
    app().show_thread_with("demo-1");
    step();
    EXPECT_FALSE(app().reader.expansion);
    EXPECT_EQ(app().notices.status, status) << "no notice";
}

TEST_F(Expansion, TogglingAMessageByHandStopsExpandAll) {
    open("demo-0", messages(5, [](int) { return false; }));
    app().start_reader_expansion(true);
    step();
    app().toggle_message_with("m0");
    EXPECT_FALSE(app().reader.expansion);
}

TEST_F(Expansion, ExpandMessageTogglesTheFocusedMessageElseOpensTheNewestCollapsed) {
    open("demo-0", messages(3, [](int) { return false; }));
    app().expand_message();
    EXPECT_TRUE(app().reader.expanded.contains("m1"));
    EXPECT_EQ(app().reader.scroll_to_entry, std::optional<std::size_t>(1));
    app().reader.focused = app().reader.message_focus.at("m1");
    app().expand_message();
    EXPECT_FALSE(app().reader.expanded.contains("m1")) << "the focused open message closes";
    app().reader.focused = app().reader.message_focus.at("m2");
    app().expand_message();
    EXPECT_TRUE(app().reader.expanded.contains("m2")) << "the last message stays open";
}

}  // namespace reader_expansion_test
