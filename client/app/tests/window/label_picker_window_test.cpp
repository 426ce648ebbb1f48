// The label picker over the real client's window on a demo engine: the engine's labels are
// offered for the typed query, and a label chosen with Return reaches the engine's conversation.
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/entry.h>

#include <algorithm>
#include <string>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/commands/mail_command.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/shell/demo_mailbox_test.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace label_picker_window_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

Gtk::Widget* shown_widget(DemoClient& demo, std::string_view name) {
    auto* widget = gt::find_by_name(demo.client().window(), name);
    return widget && widget->get_mapped() ? widget : nullptr;
}

bool picker_layer(DemoClient& demo) {
    const auto open = demo.client().host().layers().open_layers();
    return std::find(open.begin(), open.end(), "picker") != open.end();
}

// The labels the engine's snapshot gives a conversation of the list.
std::vector<std::string> row_labels(app::MailApp& mail, const std::string& id) {
    if (!mail.snapshot)
        return {};
    for (const auto& row : mail.snapshot->rows) {
        if (row.id == id)
            return row.labels;
    }
    return {};
}

bool carries(app::MailApp& mail, const std::string& id, const std::string& label) {
    const auto labels = row_labels(mail, id);
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

class LabelPickerWindow : public parvex_client::shell::testing::DemoMailboxTest {
  protected:
};

TEST_F(LabelPickerWindow, ALabelChosenWithReturnReachesTheEngine) {
    auto& mail = demo->mail();
    ASSERT_TRUE(mail.snapshot && !mail.snapshot->rows.empty());
    // A conversation without the label "Personal" (local-personal) in the demo mailbox.
    std::string target;
    for (const auto& row : mail.snapshot->rows) {
        if (!row.draft_only && !carries(mail, row.id, "local-personal")) {
            target = row.id;
            break;
        }
    }
    ASSERT_FALSE(target.empty());
    mail.selected = target;
    mail.run_command(commands::CommandKind::Labels);
    ASSERT_TRUE(gt::pump_until([&] { return shown_widget(*demo, "label-picker-query"); }));
    EXPECT_TRUE(picker_layer(*demo));
    ASSERT_TRUE(mail.picker);
    EXPECT_EQ(mail.picker->title, "Apply Label");

    auto* field = dynamic_cast<Gtk::Entry*>(shown_widget(*demo, "label-picker-query"));
    ASSERT_TRUE(field);
    field->set_text("Person");
    ASSERT_TRUE(gt::pump_until([&] {
        return shown_widget(*demo, "label-row-label:local-personal") != nullptr;
    })) << "the engine's match for the typed query is offered";
    // The engine decides the order of its matches: the one wanted is highlighted.
    mail.picker->highlighted = "label:local-personal";
    mail.redraw();
    field->grab_focus();
    ASSERT_TRUE(gt::xdotool_key("Return"));
    ASSERT_TRUE(gt::pump_until([&] { return !picker_layer(*demo); })) << "the picker closes";
    EXPECT_FALSE(mail.picker);
    ASSERT_TRUE(gt::pump_until([&] { return carries(mail, target, "local-personal"); }, 30s))
        << "the engine's conversation carries the label";
}

TEST_F(LabelPickerWindow, EscapeClearsTheQueryThenCloses) {
    auto& mail = demo->mail();
    mail.selected = mail.snapshot->rows.front().id;
    mail.run_command(commands::CommandKind::Move);
    ASSERT_TRUE(gt::pump_until([&] { return shown_widget(*demo, "label-picker-query"); }));
    auto* field = dynamic_cast<Gtk::Entry*>(shown_widget(*demo, "label-picker-query"));
    field->set_text("Pro");
    ASSERT_TRUE(gt::pump_until([&] { return mail.picker && mail.picker->query == "Pro"; }));
    field->grab_focus();
    ASSERT_TRUE(gt::xdotool_key("Escape"));
    ASSERT_TRUE(gt::pump_until([&] { return mail.picker && mail.picker->query.empty(); }));
    EXPECT_TRUE(picker_layer(*demo));
    ASSERT_TRUE(gt::xdotool_key("Escape"));
    ASSERT_TRUE(gt::pump_until([&] { return !picker_layer(*demo); }));
    EXPECT_FALSE(mail.picker);
    EXPECT_TRUE(demo->settle());
    EXPECT_EQ(mail.list.folder, "Inbox");
}

}  // namespace label_picker_window_test
