#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>
#include <vector>

#include "kit_fixture.hpp"
#include "parvex_client/ui/kit/attachment_tile.hpp"
#include "parvex_client/ui/kit/outline.hpp"

namespace kit_tile_test {
using namespace parvex_client;
using namespace parvex_client::ui;
using namespace parvex_client::ui::kit;
using namespace std::chrono_literals;
using kit_fixture::KitWindow;

class KitTile : public KitWindow {
  protected:
    TileSpec spec(std::string id, bool corner) {
        TileSpec s;
        s.id = std::move(id);
        s.name = "Quarterly report final draft for the board.pdf";
        s.detail = "1.2 MB";
        s.preview = icons::IconName::kFileText;
        s.on_click = [this] { events.push_back("tile"); };
        for (const char* action : {"quick-look", "download"}) {
            s.actions.push_back(
                {action, action == std::string("download") ? "Download" : "Quick Look",
                 icons::IconName::kDownload, false,
                 [this, action](std::optional<Point>) { events.push_back(action); }});
        }
        if (corner)
            s.corner_action =
                TileAction{"remove-attachment", "Remove", icons::IconName::kClose, false,
                           [this](std::optional<Point>) { events.push_back("remove"); }};
        return s;
    }
    std::vector<std::string> events;
};

TEST_F(KitTile, NamesAreFittedAndKeepTheirExtension) {
    AttachmentTile plain(spec("a1", false));
    AttachmentTile cornered(spec("a2", true));
    screen_->append(plain.widget());
    screen_->append(cornered.widget());
    ASSERT_TRUE(show());
    ASSERT_TRUE(laid_out(cornered.widget()));
    EXPECT_EQ(plain.widget().get_name(), "attachment/a1");
    EXPECT_EQ(plain.widget().get_width(), 220);
    EXPECT_EQ(plain.widget().get_height(), 56);
    const auto long_name = plain.shown_name();
    const auto short_name = cornered.shown_name();
    EXPECT_TRUE(long_name.ends_with("\u2026"
                                    "oard.pdf") ||
                long_name.ends_with(".pdf"))
        << long_name;
    EXPECT_NE(long_name.find("\u2026"), std::string::npos);
    EXPECT_LT(short_name.size(), long_name.size());  // 121 px instead of 151
    EXPECT_TRUE(short_name.ends_with(".pdf")) << short_name;
    auto* name = gui_testing::find_by_name(plain.widget(), "attachment-name/a1");
    ASSERT_NE(name, nullptr);
    EXPECT_LE(name->get_width(), 151);
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(plain.widget().gobj())),
              GTK_ACCESSIBLE_ROLE_GROUP);
}

TEST_F(KitTile, ButtonsRunTheirOwnActionsOnlyAndKeyboardFocusRevealsThem) {
    AttachmentTile tile(spec("a1", true));
    // Keyboard focus starts elsewhere.
    auto* elsewhere = Gtk::make_managed<Gtk::Button>("Elsewhere");
    screen_->append(*elsewhere);
    screen_->append(tile.widget());
    ASSERT_TRUE(show());
    elsewhere->grab_focus();
    ASSERT_TRUE(laid_out(tile.widget()));
    ASSERT_TRUE(gui_testing::pump_until([&] { return !tile.revealed(); }));
    auto* detail = gui_testing::find_by_name(tile.widget(), "attachment-detail/a1");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->get_opacity(), 1);

    auto* corner = gui_testing::find_by_name(tile.widget(), "remove-attachment/a1");
    ASSERT_NE(corner, nullptr);
    ASSERT_TRUE(laid_out(*corner));
    ASSERT_TRUE(gui_testing::xdotool_click(*corner, 12, 12));
    ASSERT_TRUE(gui_testing::pump_until([&] { return !events.empty(); }));
    gui_testing::pump_for(150ms);
    EXPECT_EQ(events, std::vector<std::string>{"remove"});  // not the tile's click too

    // The pointer on the tile reveals the actions over the detail line.
    ASSERT_TRUE(gui_testing::xdotool_move(tile.widget(), 28, 28));
    ASSERT_TRUE(gui_testing::pump_until([&] { return tile.revealed(); }));
    EXPECT_EQ(detail->get_opacity(), 0);
    EXPECT_TRUE(tile.widget().has_css_class("armed"));
    events.clear();
    ASSERT_TRUE(gui_testing::xdotool_click(*detail, 5, 5));  // on the first action now
    ASSERT_TRUE(gui_testing::pump_until([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"quick-look"});
    events.clear();
    ASSERT_TRUE(gui_testing::xdotool_click(tile.widget(), 28, 28));  // the thumbnail
    ASSERT_TRUE(gui_testing::pump_until([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"tile"});

    // Leaving hides them again, once no action holds keyboard focus (the click gave it one).
    elsewhere->grab_focus();
    ASSERT_TRUE(gui_testing::xdotool_move(*screen_, 400, 300));
    ASSERT_TRUE(gui_testing::pump_until([&] { return !tile.revealed(); }));
    EXPECT_EQ(detail->get_opacity(), 1);

    // Keyboard focus on an action reveals the row while the pointer is elsewhere.
    auto* download = gui_testing::find_by_name(tile.widget(), "download/a1");
    ASSERT_NE(download, nullptr);
    download->grab_focus();
    ASSERT_TRUE(gui_testing::pump_until([&] { return tile.revealed(); }));
    EXPECT_EQ(detail->get_opacity(), 0);
    EXPECT_EQ(download->get_opacity(), 1);
    dynamic_cast<Gtk::Button*>(download)->activate();
    ASSERT_TRUE(gui_testing::pump_until([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), "download");
}

TEST_F(KitTile, WhileDownloadingTheTileFadesAndIgnoresClicks) {
    auto s = spec("a1", false);
    s.downloading = true;
    AttachmentTile tile(std::move(s));
    screen_->append(tile.widget());
    ASSERT_TRUE(show());
    auto* detail =
        dynamic_cast<Gtk::Label*>(gui_testing::find_by_name(tile.widget(), "attachment-detail/a1"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(std::string(detail->get_text()), "1.2 MB \u00b7 Downloading\u2026");
    ASSERT_TRUE(laid_out(*detail));
    ASSERT_TRUE(gui_testing::xdotool_click(*detail, 5, 5));
    gui_testing::pump_for(200ms);
    EXPECT_TRUE(events.empty());
    auto* download = gui_testing::find_by_name(tile.widget(), "download/a1");
    EXPECT_FALSE(download->get_focusable());  // disabled while downloading
}

TEST_F(KitWindow, OutlinesShowOnlyAfterTheirDelay) {
    auto conversation = std::make_unique<ConversationOutline>("conversation-loading", 960);
    auto body = std::make_unique<BodyOutline>("body-loading");
    screen_->append(conversation->widget());
    screen_->append(body->widget());
    ASSERT_TRUE(show());
    if (!conversation->shown()) {
        // Drawn empty before 300 ms: no column, nothing announced.
        EXPECT_EQ(gui_testing::find_by_name(conversation->widget(), "outline-shown"), nullptr);
        EXPECT_EQ(gui_testing::find_by_name(conversation->widget(), "conversation-loading/live"),
                  nullptr);
    }
    ASSERT_TRUE(gui_testing::pump_until([&] { return conversation->shown() && body->shown(); }));
    EXPECT_NE(gui_testing::find_by_name(conversation->widget(), "outline-shown"), nullptr);
    auto* live = gui_testing::find_by_name(conversation->widget(), "conversation-loading/live");
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(live->gobj())),
              GTK_ACCESSIBLE_ROLE_STATUS);
    EXPECT_NE(gui_testing::find_by_name(body->widget(), "body-loading/live"), nullptr);

    // A delay dropped before it ends never fires.
    bool fired = false;
    {
        OutlineDelay delay([&] { fired = true; });
    }
    gui_testing::pump_for(400ms);
    EXPECT_FALSE(fired);
}

TEST_F(KitWindow, ALongNoticeWrapsAndTheStripGrows) {
    auto* trailing = Gtk::make_managed<Gtk::Button>("Open");
    auto* notice = make_body_notice(
        "body-notice",
        "This message is too large to keep offline. Open Gmail to read it in full. This message is "
        "too large to keep offline.",
        trailing);
    notice->set_size_request(300, -1);
    screen_->append(*notice);
    ASSERT_TRUE(show());
    ASSERT_TRUE(laid_out(*notice));
    EXPECT_EQ(notice->get_name(), "body-notice");
    EXPECT_GT(notice->get_height(), 36);
    EXPECT_NE(gui_testing::find_by_name(*notice, "body-notice/live"), nullptr);
    EXPECT_GT(trailing->get_width(), 0);
}

}  // namespace kit_tile_test
