// The real client's window telling MailApp what happens to it: activation, the desktop's
// appearance, the focus leaving every widget, Tab-like focus moves and closing the topmost dialog.
#include <giomm/settings.h>
#include <giomm/settingsschemasource.h>
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace window_signals_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;

std::unique_ptr<DemoClient> open_mailbox() {
    auto opened = DemoClient::open({});
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    if (!opened.ok())
        return nullptr;
    auto demo = std::move(opened).value();
    EXPECT_TRUE(demo->wait_for_mailbox());
    EXPECT_TRUE(gt::show(demo->client().window()));
    return demo;
}

FocusHandle focused(DemoClient& demo) {
    return demo.client().host().collect_facts().focused;
}

TEST(WindowSignals, ActivationReachesMailAppBothWays) {
    auto demo = open_mailbox();
    ASSERT_TRUE(demo);
    auto& mail = demo->mail();
    ASSERT_TRUE(gt::pump_until([&] { return mail.window_active; }));
    mail.list.hover_paused = false;

    // Another window takes the keyboard: inactive, and the list forgets its hover.
    Gtk::Window other;
    other.set_default_size(200, 100);
    ASSERT_TRUE(gt::show(other));
    EXPECT_TRUE(gt::pump_until([&] { return !mail.window_active; }));
    EXPECT_TRUE(mail.list.hover_paused);
    EXPECT_FALSE(mail.list.hovered);

    other.set_visible(false);
    ASSERT_TRUE(gt::show(demo->client().window()));
    EXPECT_TRUE(gt::pump_until([&] { return mail.window_active; }));
}

TEST(WindowSignals, TheDesktopsColourSchemeRecoloursAWindowThatFollowsIt) {
    auto source = Gio::SettingsSchemaSource::get_default();
    if (!source || !source->lookup("org.gnome.desktop.interface", true))
        GTEST_SKIP() << "the desktop's interface settings are not installed";
    auto demo = open_mailbox();
    ASSERT_TRUE(demo);
    auto& mail = demo->mail();
    ASSERT_EQ(mail.appearance.mode, model::ThemePreference::System);
    auto interface = Gio::Settings::create("org.gnome.desktop.interface");
    const auto revision = mail.appearance.colors_revision;
    interface->set_string("color-scheme", "prefer-dark");
    EXPECT_TRUE(gt::pump_until([&] { return mail.appearance.dark; }));
    EXPECT_GT(mail.appearance.colors_revision, revision);
    EXPECT_TRUE(gt::pump_until([&] { return demo->client().view().view().dark; }));

    // A chosen Light stays light whatever the desktop says.
    mail.apply_theme(model::ThemePreference::Light);
    interface->set_string("color-scheme", "default");
    interface->set_string("color-scheme", "prefer-dark");
    gt::pump_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(mail.appearance.dark);
    interface->reset("color-scheme");
}

TEST(WindowSignals, FocusLeftWithNoWidgetReturnsToTheMailbox) {
    auto demo = open_mailbox();
    ASSERT_TRUE(demo);
    auto& mail = demo->mail();
    auto& window = demo->client().window();
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    auto& area = demo->client().view().area(ui::MainView::Area::Sidebar);
    area.append(*entry);
    entry->grab_focus();
    ASSERT_TRUE(gt::pump_until([&] {
        auto* f = window.get_focus();
        return f && f->get_parent() == entry;
    }));
    ASSERT_NE(focused(*demo), mail.focus.main);

    // The focused input goes away with its focus: the mailbox takes the focus back.
    area.remove(*entry);
    auto* root = gt::find_by_name(window, "mailbox-root");
    ASSERT_TRUE(root);
    EXPECT_TRUE(gt::pump_until([&] { return window.get_focus() == root; }));
    EXPECT_EQ(focused(*demo), mail.focus.main);
}

TEST(WindowSignals, EscapeClosesTheTopmostDialogThroughItsOwnCancel) {
    auto demo = open_mailbox();
    ASSERT_TRUE(demo);
    auto& mail = demo->mail();
    const nlohmann::json answer = {{"accountId", mail.account_id.value_or("")},
                                   {"status", "fallback"},
                                   {"targets", {{{"kind", "mail"}, {"to", "leave@news.example"}}}}};
    ASSERT_TRUE(mail.open_unsubscribe_dialog(answer).ok());
    const auto dialog_open = [&] {
        const auto open = demo->client().host().layers().open_layers();
        return std::find(open.begin(), open.end(), "dialog") != open.end();
    };
    ASSERT_TRUE(gt::pump_until(dialog_open));
    ASSERT_TRUE(gt::pump_until([&] { return mail.modal_open(); }));
    // The mailbox's escape with a dialog open closes the dialog, as the dialog's Close does.
    EXPECT_TRUE(mail.dispatch_command("escape", demo->client().host().collect_facts()));
    EXPECT_TRUE(gt::pump_until([&] { return !dialog_open(); }));
    EXPECT_FALSE(mail.unsubscribe_dialog);
}

TEST(WindowSignals, TabOnAControlOfTheMailboxMovesTheFocusAlong) {
    auto demo = open_mailbox();
    ASSERT_TRUE(demo);
    auto& window = demo->client().window();
    auto* refresh = gt::find_by_name(window, "refresh-mail");
    ASSERT_TRUE(refresh);
    refresh->grab_focus();
    ASSERT_TRUE(gt::pump_until([&] { return window.get_focus() == refresh; }));
    // Not the mailbox's own target: "tab" is a focus move, as the toolkit's Tab would make.
    ASSERT_TRUE(gt::xdotool_key("Tab"));
    EXPECT_TRUE(gt::pump_until([&] { return window.get_focus() != refresh; }));
    auto* now = window.get_focus();
    ASSERT_TRUE(now);
    EXPECT_EQ(std::string(now->get_name()), "commands");
}

}  // namespace window_signals_test
