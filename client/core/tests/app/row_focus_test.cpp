// Row focus and hover: the hover target never sticks under a still pointer or while something
// covers the list, rows' focus handles, the focus held back while a dialog closes, and a composer
// whose close was called off.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/model/draft.hpp"

namespace row_focus_test {
using namespace client_test;
using parvex_client::Point;

class RowFocus : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
        // Each row drawn 40 points high, from the top of the window, in list order.
        double y = 0;
        for (const auto& row : app().snapshot->rows) {
            app().list.hitboxes[row.id] = {0, y, 400, 40};
            y += 40;
        }
    }
    // The pointer rests at `p` and the list learns of it.
    void point_at(Point p) { app().row_pointer_moved(p); }
    std::optional<std::string> hovered() const { return app_->list.hovered; }
};

TEST_F(RowFocus, AfterAKeyStepNoRowIsHoveredUntilThePointerMovesTwoPoints) {
    point_at({10, 100});  // over the third row
    ASSERT_EQ(hovered(), std::optional<std::string>("demo-1"));
    EXPECT_EQ(app().list.hover_warmup, std::optional<std::string>("demo-1"));
    app().navigate(+1);
    EXPECT_FALSE(hovered());
    EXPECT_TRUE(app().list.hover_paused);
    EXPECT_EQ(app().list.hover_anchor, std::optional<Point>(Point{10, 100}));

    struct Case {
        Point to;
        bool hovers;
    };
    for (const Case& c : {Case{{11, 100}, false}, Case{{11.9, 100}, false},
                          Case{{10, 101.9}, false}, Case{{10, 102}, true}}) {
        SCOPED_TRACE(c.to.x + c.to.y);
        point_at(c.to);
        EXPECT_EQ(hovered().has_value(), c.hovers);
    }
    EXPECT_FALSE(app().list.hover_paused);
    EXPECT_FALSE(app().list.hover_anchor);
}

TEST_F(RowFocus, ANativeMenuDismissedElsewhereLeavesNoRowHovered) {
    point_at({10, 20});
    ASSERT_TRUE(hovered());
    const int notifies = window.notifies;
    app().clear_menu_hover(true);
    EXPECT_TRUE(hovered()) << "no menu opened since";
    EXPECT_EQ(window.notifies, notifies);

    app().note_native_menu_opened();
    app().clear_menu_hover(true);
    EXPECT_FALSE(hovered());
    EXPECT_TRUE(app().list.hover_paused);
    EXPECT_GT(window.notifies, notifies);

    // The same menu clears the hover target only once.
    point_at({30, 20});
    ASSERT_TRUE(hovered());
    app().clear_menu_hover(true);
    EXPECT_TRUE(hovered());
}

TEST_F(RowFocus, WhileSomethingCoversTheListRowsAreNotHovered) {
    struct Case {
        const char* name;
        std::function<void(app::MailApp&)> cover;
    };
    for (const Case& c : {
             Case{"label picker",
                  [](app::MailApp& a) {
                      a.picker = std::make_shared<parvex_client::commands::Picker>();
                  }},
             Case{"drawer", [](app::MailApp& a) { a.drawer.open = true; }},
             Case{"dialog",
                  [](app::MailApp& a) {
                      a.window_facts.open_layers = {std::string(parvex_client::kDialogLayer)};
                  }},
             Case{"account switch", [](app::MailApp& a) { a.connection.switch_transition = true; }},
             Case{"reader", [](app::MailApp& a) { a.show_thread_with("demo-4"); }},
         }) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.cover(app());
        point_at({10, 20});
        EXPECT_FALSE(hovered());
        app().reconcile_hover_target();
        EXPECT_FALSE(hovered());
    }
}

TEST_F(RowFocus, ReconcilingFollowsTheRowUnderTheStillPointer) {
    app().window_facts.pointer = Point{10, 20};
    app().reconcile_hover_target();
    EXPECT_EQ(hovered(), std::optional<std::string>("demo-0"));

    // The list moved under the pointer: the row now under it becomes the target.
    app().list.hitboxes.erase("demo-0");
    app().list.hitboxes["demo-1"] = {0, 0, 400, 40};
    app().reconcile_hover_target();
    EXPECT_EQ(hovered(), std::optional<std::string>("demo-1"));

    // A row that is not a loaded row is never the target.
    app().list.hitboxes.clear();
    app().list.hitboxes["gone"] = {0, 0, 400, 40};
    app().reconcile_hover_target();
    EXPECT_FALSE(hovered());

    // Paused: a target is cleared and none is made.
    app().list.hitboxes["demo-1"] = {0, 0, 400, 40};
    app().list.hitboxes.erase("gone");
    app().reconcile_hover_target();
    ASSERT_TRUE(hovered());
    app().clear_hover_target();
    app().reconcile_hover_target();
    EXPECT_FALSE(hovered());
}

TEST_F(RowFocus, ConfirmWithADialogOpenHoldsTheFocusFor300Milliseconds) {
    struct Case {
        std::vector<std::string> layers;
        bool deadline;
    };
    for (const Case& c : {Case{{std::string(parvex_client::kDialogLayer)}, true},
                          Case{{std::string(parvex_client::kSheetLayer)}, true},
                          Case{{"tooltip"}, false}, Case{{}, false}}) {
        app().focus.restore_deadline.reset();
        app().window_facts.open_layers = c.layers;
        app().await_focus_restore();
        if (c.deadline) {
            EXPECT_EQ(app().focus.restore_deadline,
                      std::optional<app::Instant>(clock.now() + std::chrono::milliseconds(300)));
        } else {
            EXPECT_FALSE(app().focus.restore_deadline);
        }
    }
}

TEST_F(RowFocus, RowFocusHandlesLastUntilTheFolderChanges) {
    const auto first = app().row_focus_handle("demo-2");
    EXPECT_TRUE(first);
    EXPECT_EQ(app().row_focus_handle("demo-2"), first);
    EXPECT_NE(app().row_focus_handle("demo-3"), first);

    struct Case {
        parvex_client::FocusHandle focused;
        bool has_focus;
        std::optional<std::string> row;
    };
    for (const Case& c :
         {Case{first, true, std::string("demo-2")}, Case{app().focus.main, true, std::nullopt},
          Case{parvex_client::FocusHandle::make(), true, std::nullopt},
          Case{first, false, std::nullopt}}) {
        app().window_facts.focused = c.focused;
        app().window_facts.has_focus = c.has_focus;
        EXPECT_EQ(app().focused_row(), c.row);
    }

    app().set_folder("Archive");
    EXPECT_NE(app().row_focus_handle("demo-2"), first);
}

TEST_F(RowFocus, ACalledOffCloseDropsTheWaitingMoveAndRefocusesTheComposer) {
    auto draft = parvex_base::json::read<parvex_client::model::DraftResult>(load("draft_save"));
    ASSERT_TRUE(draft.ok());
    struct Case {
        const char* name;
        bool sending;
        bool dialog;
        bool dropped;
        bool focused;
    };
    for (const Case& c : {Case{"idle", false, false, true, true},
                          Case{"idle under a dialog", false, true, true, false},
                          Case{"sending", true, false, false, false}}) {
        SCOPED_TRACE(c.name);
        app().install_draft_in("demo", draft->draft, false);
        app().composer->request_in_flight = c.sending;
        app().pending_navigation.clear();
        app().pending_navigation.navigation = app::Navigation::folder("Starred");
        app().window_facts.open_layers.clear();
        if (c.dialog)
            app().window_facts.open_layers = {std::string(parvex_client::kDialogLayer)};
        window.focused.clear();
        app().keep_called_off_composer();
        EXPECT_EQ(app().pending_navigation.empty(), c.dropped);
        EXPECT_EQ(!window.focused.empty() && window.focused.back() == app().focus.composer_body,
                  c.focused);
        EXPECT_EQ(app().list.folder, "Inbox") << "a called-off move never runs";
    }
}

TEST_F(RowFocus, QuickRepliesThatNoLongerHandOverLoseTheirHeldMoves) {
    app().quick_replies[{"demo", "demo-1"}].handing_over = true;
    app().quick_replies[{"demo", "demo-2"}];
    app().quick_reply_navigations.insert_or_assign({"demo", "demo-1"},
                                                   app::Navigation::folder("Starred"));
    app().quick_reply_navigations.insert_or_assign({"demo", "demo-2"},
                                                   app::Navigation::folder("Sent"));
    app().keep_called_off_composer();
    ASSERT_EQ(app().quick_reply_navigations.size(), 1u);
    EXPECT_TRUE(app().quick_reply_navigations.contains({"demo", "demo-1"}));
}

}  // namespace row_focus_test
