// The command palette and the keyboard help over the real client's window on a demo engine:
// opening the palette, running a command by typing its name, closing without running anything.
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/entry.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/commands/palette.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/shell/demo_mailbox_test.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace command_palette_window_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;

bool layer_open(DemoClient& demo, std::string_view name) {
    const auto open = demo.client().host().layers().open_layers();
    return std::find(open.begin(), open.end(), name) != open.end();
}

Gtk::Entry* query_field(DemoClient& demo) {
    return dynamic_cast<Gtk::Entry*>(
        gt::find_by_name(demo.client().window(), "command-palette-query"));
}

class PaletteWindow : public parvex_client::shell::testing::DemoMailboxTest {
  protected:
};

TEST_F(PaletteWindow, TypingACommandsNameAndReturnRunsIt) {
    auto& mail = demo->mail();
    ASSERT_FALSE(mail.search.unread_only);
    mail.show_commands();
    ASSERT_TRUE(gt::pump_until([&] {
        auto* field = query_field(*demo);
        return field && field->get_mapped();
    })) << "the palette opens with its query field";
    EXPECT_TRUE(layer_open(*demo, "picker"));

    // The rows follow the typing; the best match is highlighted.
    query_field(*demo)->set_text("unread only");
    ASSERT_TRUE(gt::pump_until([&] {
        auto* row = gt::find_by_name(demo->client().window(), "palette-row-command:60");
        return row && row->get_mapped();
    }));
    ASSERT_TRUE(mail.picker);
    EXPECT_EQ(mail.picker->query, "unread only");
    // Return in the field.
    g_signal_emit_by_name(query_field(*demo)->gobj(), "activate");
    ASSERT_TRUE(gt::pump_until([&] { return !layer_open(*demo, "picker"); }));
    EXPECT_TRUE(mail.search.unread_only) << "Show Unread Only ran";
    EXPECT_FALSE(mail.picker);
}

TEST_F(PaletteWindow, ThePaletteSitsWhereItsWindowSaysAndClosesWithoutRunning) {
    auto& mail = demo->mail();
    const std::string folder = mail.list.folder;
    mail.show_commands();
    ASSERT_TRUE(gt::pump_until([&] {
        auto* field = query_field(*demo);
        return field && field->get_mapped();
    }));
    auto& window = demo->client().window();
    auto* card = gt::find_by_name(window, "command-palette");
    auto* root = window.get_child();
    ASSERT_TRUE(card && root);
    const auto place = commands::picker_dialog_place(true, root->get_width(), root->get_height());
    std::optional<gt::Bounds> bounds;
    EXPECT_TRUE(gt::pump_until([&] {
        bounds = gt::bounds(*card, *root);
        return bounds && std::abs(bounds->width - place.width) <= 1 &&
               std::abs(bounds->y - place.top) <= 1;
    })) << "wanted top "
        << place.top << " width " << place.width;

    // A query nobody's command matches says so.
    query_field(*demo)->set_text("qqqzzz");
    ASSERT_TRUE(gt::pump_until([&] {
        auto* empty = gt::find_by_name(window, "command-palette-empty");
        return empty && empty->get_mapped();
    }));
    // Escape first clears the query, then closes; nothing ran and the folder is unchanged.
    mail.set_palette_query("");
    mail.close_picker();
    ASSERT_TRUE(gt::pump_until([&] { return !layer_open(*demo, "picker"); }));
    EXPECT_EQ(mail.list.folder, folder);
    EXPECT_FALSE(mail.search.unread_only);
}

TEST_F(PaletteWindow, KeyboardHelpOpensAsADialogAndEscapeClosesIt) {
    auto& mail = demo->mail();
    mail.run_command(commands::CommandKind::Help);
    auto& window = demo->client().window();
    ASSERT_TRUE(gt::pump_until([&] {
        auto* body = gt::find_by_name(window, "keyboard-help");
        return body && body->get_mapped();
    }));
    EXPECT_TRUE(layer_open(*demo, "dialog"));
    // Under the open dialog a mail command does nothing; Escape closes it.
    const bool unread = mail.search.unread_only;
    mail.run_command(commands::CommandKind::FilterUnread);
    EXPECT_EQ(mail.search.unread_only, unread);
    mail.run_command(commands::CommandKind::Escape);
    ASSERT_TRUE(gt::pump_until([&] { return !layer_open(*demo, "dialog"); }));
    EXPECT_FALSE(gt::find_by_name(window, "keyboard-help"));
}

}  // namespace command_palette_window_test
