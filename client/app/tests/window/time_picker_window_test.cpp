// The time picker's dialog over the real client's window on a demo engine: the engine's presets
// are offered, a clicked preset snoozes the conversation out of the Inbox, typed text is read by
// the engine, and dismissing the dialog changes nothing.
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <string>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/shell/demo_mailbox_test.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace time_picker_window_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

bool dialog_open(DemoClient& demo) {
    const auto open = demo.client().host().layers().open_layers();
    return std::find(open.begin(), open.end(), kDialogLayer) != open.end();
}

Gtk::Widget* mapped(DemoClient& demo, std::string_view name) {
    auto* widget = gt::find_by_name(demo.client().window(), name);
    return widget && widget->get_mapped() ? widget : nullptr;
}

bool in_inbox(app::MailApp& mail, const std::string& id) {
    if (!mail.snapshot)
        return false;
    const auto& rows = mail.snapshot->rows;
    return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.id == id; });
}

class TimePickerWindow : public parvex_client::shell::testing::DemoMailboxTest {
  protected:
    void SetUp() override {
        DemoMailboxTest::SetUp();
        if (HasFatalFailure())
            return;
        auto& mail = demo->mail();
        ASSERT_TRUE(mail.snapshot && !mail.snapshot->rows.empty());
        first = mail.snapshot->rows.front().id;
        mail.selected = first;
    }
    std::string first;
};

TEST_F(TimePickerWindow, AClickedPresetSnoozesTheConversationOutOfTheInbox) {
    auto& mail = demo->mail();
    ASSERT_EQ(mail.list.folder, "Inbox");
    mail.run_command(commands::CommandKind::Snooze);
    ASSERT_TRUE(gt::pump_until([&] { return mapped(*demo, "time-preset-0") != nullptr; }))
        << "the engine's presets are offered";
    EXPECT_TRUE(dialog_open(*demo));
    EXPECT_TRUE(mapped(*demo, "reminder-condition")) << "one conversation: a condition to pick";
    auto* interpreted = dynamic_cast<Gtk::Label*>(mapped(*demo, "time-interpreted"));
    ASSERT_TRUE(interpreted);
    EXPECT_NE(interpreted->get_text(), "Enter a valid future date and time.")
        << "the first preset is chosen";

    dynamic_cast<Gtk::Button*>(mapped(*demo, "time-preset-0"))->activate();
    ASSERT_TRUE(gt::pump_until([&] { return !dialog_open(*demo); })) << "the dialog closes";
    EXPECT_FALSE(mail.time_picker);
    ASSERT_TRUE(gt::pump_until([&] { return mail.snapshot && !in_inbox(mail, first); }, 30s))
        << "the reminded conversation leaves the Inbox";
}

TEST_F(TimePickerWindow, TypedTextIsReadByTheEngineAndReturnSetsIt) {
    auto& mail = demo->mail();
    mail.run_command(commands::CommandKind::Snooze);
    ASSERT_TRUE(gt::pump_until([&] { return mapped(*demo, "time-preset-0") != nullptr; }));
    auto* field = dynamic_cast<Gtk::Entry*>(mapped(*demo, "time-input"));
    ASSERT_TRUE(field);
    field->set_text("in 3 days");
    auto* interpreted = dynamic_cast<Gtk::Label*>(mapped(*demo, "time-interpreted"));
    ASSERT_TRUE(interpreted);
    ASSERT_TRUE(gt::pump_until([&] {
        return mail.time_picker && mail.time_picker->chosen_at &&
               interpreted->get_text() != "Enter a valid future date and time.";
    })) << "the engine's reading is shown";
    auto* confirm = mapped(*demo, "time-confirm");
    ASSERT_TRUE(confirm);
    EXPECT_FALSE(mail.time_picker_disabled());
    // Return in the field confirms.
    field->grab_focus();
    ASSERT_TRUE(gt::xdotool_key("Return"));
    ASSERT_TRUE(gt::pump_until([&] { return !dialog_open(*demo); }));
    ASSERT_TRUE(gt::pump_until([&] { return mail.snapshot && !in_inbox(mail, first); }, 30s));
}

TEST_F(TimePickerWindow, DismissingChangesNothing) {
    auto& mail = demo->mail();
    mail.run_command(commands::CommandKind::Snooze);
    ASSERT_TRUE(gt::pump_until([&] { return mapped(*demo, "time-preset-0") != nullptr; }));
    const auto revision = mail.snapshot->revision;
    mail.run_command(commands::CommandKind::Escape);
    ASSERT_TRUE(gt::pump_until([&] { return !dialog_open(*demo); }));
    EXPECT_FALSE(mail.time_picker);
    EXPECT_TRUE(demo->settle());
    EXPECT_TRUE(in_inbox(mail, first));
    EXPECT_EQ(mail.snapshot->revision, revision);
}

}  // namespace time_picker_window_test
