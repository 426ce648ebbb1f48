// The sidebar and the context panel in the real client on a demo engine: the label dialogs
// change the engine's labels, the tree follows, and keyboard focus moves through both panels.
#include <gdkmm/clipboard.h>
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/editable.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/layout/main_layout.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace sidebar_panels_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

std::unique_ptr<DemoClient> open_demo(int width = 1400) {
    auto opened = DemoClient::open({.width = width, .height = 900});
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    if (!opened.ok())
        return nullptr;
    auto demo = std::move(opened).value();
    EXPECT_TRUE(demo->wait_for_mailbox());
    return demo;
}

const parvex_protocol::snapshot::MailLabel* label_named(DemoClient& demo, std::string_view name) {
    const auto& s = demo.mail().snapshot;
    if (!s)
        return nullptr;
    for (const auto& l : s->labels) {
        if (l.name == name)
            return &l;
    }
    return nullptr;
}

Gtk::Widget* shown_widget(DemoClient& demo, std::string_view name) {
    auto* w = gt::find_by_name(demo.client().window(), name);
    return w && w->get_mapped() ? w : nullptr;
}

bool press(DemoClient& demo, std::string_view name) {
    Gtk::Widget* w = nullptr;
    if (!gt::pump_until([&] { return (w = shown_widget(demo, name)) != nullptr; }))
        return false;
    gtk_widget_activate(w->gobj());
    return true;
}

bool type_name(DemoClient& demo, const std::string& text) {
    Gtk::Widget* w = nullptr;
    if (!gt::pump_until([&] { return (w = shown_widget(demo, "label-name")) != nullptr; }))
        return false;
    auto* entry = dynamic_cast<Gtk::Entry*>(w);
    if (!entry)
        return false;
    entry->set_text(text);
    return true;
}

// The dialog closed and the window's facts know it, so the next one may open.
bool dialog_gone(DemoClient& demo) {
    return gt::pump_until([&] {
        demo.mail().redraw();
        return !demo.mail().modal_open() && !shown_widget(demo, "label-dialog");
    });
}

sidebar::LabelTreeRow row_of(DemoClient& demo, std::string_view path) {
    for (const auto& r : sidebar::label_rows(demo.mail().snapshot->labels, {})) {
        if (r.path == path)
            return r;
    }
    ADD_FAILURE() << "no row " << path;
    return {};
}

TEST(SidebarPanels, LabelDialogsChangeTheEnginesLabels) {
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    auto& mail = demo->mail();
    ASSERT_TRUE(shown_widget(*demo, "folder-Inbox"));
    ASSERT_TRUE(gt::pump_until([&] { return shown_widget(*demo, "folder-label:local-projects"); }));

    // New Label, from the header's button.
    ASSERT_TRUE(press(*demo, "sidebar-new-label"));
    ASSERT_TRUE(type_name(*demo, "Trips"));
    ASSERT_TRUE(press(*demo, "label-color-8"));
    // The dialog is drawn again with the colour chosen before it is confirmed.
    ASSERT_TRUE(gt::pump_until([&] {
        auto* swatch = shown_widget(*demo, "label-color-8");
        return swatch && swatch->has_css_class("label-swatch-selected");
    }));
    ASSERT_TRUE(press(*demo, "label-confirm"));
    ASSERT_TRUE(gt::pump_until([&] { return label_named(*demo, "Trips") != nullptr; }, 60s))
        << "the engine has the new label";
    ASSERT_TRUE(label_named(*demo, "Trips")->color);
    EXPECT_EQ(label_named(*demo, "Trips")->color->background_color, "#fb4c2f");
    EXPECT_FALSE(mail.drawer.label_dialog);
    const std::string id = label_named(*demo, "Trips")->id;
    ASSERT_TRUE(gt::pump_until([&] { return shown_widget(*demo, "folder-label:" + id); }))
        << "the tree shows it";

    // Rename, from the label menu's choice.
    ASSERT_TRUE(dialog_gone(*demo));
    mail.open_label_edit(*mail.account_id,
                         {.mode = sidebar::LabelEdit::Mode::Rename, .row = row_of(*demo, "Trips")});
    ASSERT_TRUE(mail.drawer.label_dialog) << "the rename dialog opens";
    ASSERT_TRUE(type_name(*demo, "Journeys"));
    ASSERT_TRUE(press(*demo, "label-confirm"));
    ASSERT_TRUE(gt::pump_until(
        [&] { return label_named(*demo, "Journeys") && !label_named(*demo, "Trips"); }, 60s))
        << mail.notices.status;

    // Colour: a swatch sends it at once and closes the dialog.
    ASSERT_TRUE(dialog_gone(*demo));
    mail.open_label_edit(*mail.account_id, {.mode = sidebar::LabelEdit::Mode::Color,
                                            .label = *label_named(*demo, "Journeys")});
    ASSERT_TRUE(mail.drawer.label_dialog) << "the colour dialog opens";
    ASSERT_TRUE(press(*demo, "label-color-13"));
    ASSERT_TRUE(gt::pump_until(
        [&] {
            const auto* l = label_named(*demo, "Journeys");
            return l && l->color && l->color->background_color == "#4a86e8";
        },
        60s))
        << mail.notices.status;

    // Delete, after the confirmation.
    ASSERT_TRUE(dialog_gone(*demo));
    mail.open_label_edit(*mail.account_id, {.mode = sidebar::LabelEdit::Mode::Delete,
                                            .row = row_of(*demo, "Journeys")});
    ASSERT_TRUE(mail.drawer.label_dialog) << "the delete dialog opens";
    ASSERT_TRUE(gt::pump_until([&] { return shown_widget(*demo, "label-dialog-text"); }));
    ASSERT_TRUE(press(*demo, "label-confirm"));
    ASSERT_TRUE(gt::pump_until([&] { return !label_named(*demo, "Journeys"); }, 60s));
    ASSERT_TRUE(gt::pump_until([&] { return !shown_widget(*demo, "folder-label:" + id); }));
    EXPECT_TRUE(label_named(*demo, "Projects")) << "other labels stay";
}

TEST(SidebarPanels, ABlankNameKeepsTheDialogAndCancelSendsNothing) {
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    auto& mail = demo->mail();
    const auto labels = mail.snapshot->labels;
    ASSERT_TRUE(press(*demo, "sidebar-new-label"));
    ASSERT_TRUE(type_name(*demo, "   "));
    ASSERT_TRUE(press(*demo, "label-confirm"));
    gt::pump_for(200ms);
    EXPECT_TRUE(shown_widget(*demo, "label-dialog")) << "a blank name keeps the dialog open";
    ASSERT_TRUE(press(*demo, "label-cancel"));
    ASSERT_TRUE(gt::pump_until([&] { return !shown_widget(*demo, "label-dialog"); }));
    EXPECT_FALSE(mail.drawer.label_dialog);
    demo->settle();
    EXPECT_EQ(mail.snapshot->labels, labels) << "nothing changed in the engine";
}

// The window closing its topmost dialog (Escape routed by the keymap, the Close command) cancels
// the label dialog as its own Cancel does: it goes, and nothing reaches the engine.
TEST(SidebarPanels, TheWindowClosesTheLabelDialogAsItsCancelWould) {
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    auto& mail = demo->mail();
    const auto labels = mail.snapshot->labels;
    ASSERT_TRUE(press(*demo, "sidebar-new-label"));
    ASSERT_TRUE(type_name(*demo, "Never Made"));
    ASSERT_TRUE(gt::pump_until([&] {
        mail.redraw();
        return mail.modal_open();
    }));
    mail.ports().window.close_dialog();
    ASSERT_TRUE(dialog_gone(*demo));
    EXPECT_FALSE(mail.drawer.label_dialog);
    demo->settle();
    EXPECT_EQ(label_named(*demo, "Never Made"), nullptr);
    EXPECT_EQ(mail.snapshot->labels, labels) << "nothing changed in the engine";
}

// A folder's count changing alone changes the count drawn in the row that stands (the rows are
// not made anew), and the row shows the new number.
TEST(SidebarPanels, AFolderCountChangesInTheRowThatStands) {
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    auto& mail = demo->mail();
    demo->settle();
    Gtk::Widget* inbox = shown_widget(*demo, "folder-Inbox");
    ASSERT_NE(inbox, nullptr);
    const auto count_shown = [&]() -> std::string {
        auto* row = shown_widget(*demo, "folder-Inbox");
        if (!row)
            return "<no row>";
        // The count is the label in the row's trailing overlay.
        std::string text = "<no count>";
        std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
            if (auto* label = dynamic_cast<Gtk::Label*>(&w);
                label && dynamic_cast<Gtk::Overlay*>(w.get_parent()))
                text = label->get_text();
            for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
                walk(*c);
        };
        walk(*row);
        return text;
    };
    const auto expected = [&] {
        const auto count =
            sidebar::folder_count(mail.snapshot.get(), mail.sidebar.state(), "Inbox");
        return count > 0 ? std::to_string(count) : std::string();
    };
    ASSERT_TRUE(gt::pump_until([&] { return count_shown() == expected(); }));
    const auto unread = count_shown();
    mail.sidebar.state().counts["Inbox"] = sidebar::FolderCount::All;
    mail.redraw();
    ASSERT_NE(expected(), unread) << "the demo Inbox must hold read conversations";
    EXPECT_TRUE(gt::pump_until([&] { return count_shown() == expected(); }));
    EXPECT_EQ(shown_widget(*demo, "folder-Inbox"), inbox) << "the row was made anew";
}

TEST(SidebarPanels, FoldingABranchAndTheMoreFlyout) {
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    auto& mail = demo->mail();
    ASSERT_TRUE(gt::pump_until([&] { return shown_widget(*demo, "folder-label:local-mac"); }));
    ASSERT_TRUE(press(*demo, "label-toggle-projects"));
    ASSERT_TRUE(gt::pump_until([&] { return !shown_widget(*demo, "folder-label:local-mac"); }));
    EXPECT_TRUE(mail.sidebar.state().folded(mail.account_id).contains("projects"));
    ASSERT_TRUE(press(*demo, "label-toggle-projects"));
    ASSERT_TRUE(gt::pump_until([&] { return shown_widget(*demo, "folder-label:local-mac"); }));

    // The More row opens the flyout; a row goes to its folder, a pin puts it back in the list.
    ASSERT_TRUE(press(*demo, "folder-More"));
    ASSERT_TRUE(gt::pump_until([&] { return shown_widget(*demo, "more-flyout"); }));
    ASSERT_TRUE(press(*demo, "more-pin-Spam"));
    ASSERT_TRUE(gt::pump_until([&] { return shown_widget(*demo, "folder-Spam"); }));
    EXPECT_FALSE(mail.sidebar.state().in_more("Spam"));
    ASSERT_TRUE(press(*demo, "folder-Spam"));
    ASSERT_TRUE(gt::pump_until([&] { return mail.list.folder == "Spam"; }));
}

TEST(SidebarPanels, KeyboardFocusMovesThroughTheSidebarAndTheContextPanel) {
    auto demo = open_demo(1500);
    ASSERT_TRUE(demo);
    auto& mail = demo->mail();
    auto& window = demo->client().window();
    ASSERT_TRUE(gt::pump_until([&] { return shown_widget(*demo, "folder-Inbox"); }));
    auto* inbox = shown_widget(*demo, "folder-Inbox");
    ASSERT_TRUE(inbox);
    inbox->grab_focus();
    ASSERT_TRUE(gt::pump_until([&] { return inbox->has_focus(); }));
    // Tab moves focus the way the window's own Tab binding does.
    window.child_focus(Gtk::DirectionType::TAB_FORWARD);
    ASSERT_TRUE(gt::pump_until([&] {
        auto* f = window.get_focus();
        return f && f != inbox;
    }));
    auto* next = window.get_focus();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->get_name(), "folder-Starred") << "Tab goes to the next folder row";
    gtk_widget_activate(next->gobj());
    ASSERT_TRUE(gt::pump_until([&] { return mail.list.folder == "Starred"; }))
        << "the keyboard's activation goes to the folder";

    // The context panel beside a wide window, about the first conversation.
    mail.go_to_folder("Inbox");
    ASSERT_TRUE(gt::pump_until([&] { return mail.list.folder == "Inbox" && mail.snapshot; }));
    EXPECT_TRUE(mail.context.show_details) << "the panel is open from the start";
    ASSERT_TRUE(gt::pump_until([&] { return shown_widget(*demo, "context-panel-scroll"); }));
    mail.selected = mail.snapshot->rows.at(0).id;
    mail.redraw();
    ASSERT_TRUE(gt::pump_until([&] { return shown_widget(*demo, "context-contact"); }, 30s))
        << "the contact card of the conversation";
    ASSERT_TRUE(gt::pump_until([&] { return mail.context.loaded_key.has_value(); }, 30s))
        << "the panel asked the engine";
    EXPECT_TRUE(shown_widget(*demo, "context-facts"));
    auto* write = shown_widget(*demo, "context-compose-sender");
    ASSERT_TRUE(write);
    write->grab_focus();
    ASSERT_TRUE(gt::pump_until([&] { return write->has_focus(); }));
    window.child_focus(Gtk::DirectionType::TAB_FORWARD);
    ASSERT_TRUE(gt::pump_until([&] {
        auto* f = window.get_focus();
        return f && f != write;
    }));
    EXPECT_EQ(window.get_focus()->get_name(), "context-search-sender");

    // The address line copies the address to the clipboard and says "Copied" for a moment.
    auto* copy = shown_widget(*demo, "context-copy-email");
    ASSERT_TRUE(copy);
    gtk_widget_activate(copy->gobj());
    ASSERT_TRUE(gt::pump_until([&] { return mail.context.copied.has_value(); }));
    const std::string address = *mail.context.copied;
    EXPECT_NE(address.find('@'), std::string::npos);
    std::optional<std::string> pasted;
    window.get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& r) {
        pasted = window.get_clipboard()->read_text_finish(r);
    });
    ASSERT_TRUE(gt::pump_until([&] { return pasted.has_value(); }));
    EXPECT_EQ(*pasted, address);
    ASSERT_TRUE(gt::pump_until([&] { return !mail.context.copied; }, 30s))
        << "the Copied period ends by itself";
}

}  // namespace sidebar_panels_test
