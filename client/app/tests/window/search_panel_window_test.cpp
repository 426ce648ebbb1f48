// The search panel over the real client's window on a demo engine: a typed query brings the
// engine's suggestions under the field, Return runs it and the list shows the engine's results,
// and a conversation suggestion opens in the reader.
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/entry.h>

#include <algorithm>
#include <string>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/commands/mail_command.hpp"
#include "parvex_client/search/search_panel_view.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/shell/demo_mailbox_test.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace search_panel_window_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

Gtk::Widget* on_screen(DemoClient& demo, std::string_view name) {
    auto* widget = gt::find_by_name(demo.client().window(), name);
    return widget && widget->get_mapped() ? widget : nullptr;
}

class SearchPanelWindow : public parvex_client::shell::testing::DemoMailboxTest {
  protected:
    void SetUp() override {
        DemoMailboxTest::SetUp();
        if (HasFatalFailure())
            return;
        auto& mail = demo->mail();
        ASSERT_TRUE(mail.snapshot && !mail.snapshot->rows.empty());
        // A word of a demo subject: the engine finds it locally.
        const std::string subject = mail.snapshot->rows.front().subject;
        word = subject.substr(0, subject.find(' '));
        ASSERT_FALSE(word.empty());
        mail.run_command(commands::CommandKind::Search);
        ASSERT_TRUE(gt::pump_until([&] { return on_screen(*demo, "mail-search") != nullptr; }));
        field = dynamic_cast<Gtk::Entry*>(on_screen(*demo, "mail-search"));
        ASSERT_TRUE(field);
    }
    std::string word;
    Gtk::Entry* field = nullptr;
};

TEST_F(SearchPanelWindow, ATypedQueryRunsAndTheListShowsTheEnginesResults) {
    auto& mail = demo->mail();
    field->set_text(word);
    ASSERT_TRUE(gt::pump_until([&] { return on_screen(*demo, "search-all") != nullptr; }))
        << "the Search row is offered for the typed text";
    ASSERT_TRUE(gt::pump_until([&] {
        const auto rows = mail.search_panel_rows();
        return std::any_of(rows.begin(), rows.end(), [](const auto& row) {
            return row.kind == search::RowKey::Kind::Conversation;
        });
    })) << "the engine's conversations for the text are suggested";

    field->grab_focus();
    ASSERT_TRUE(gt::xdotool_key("Return"));
    ASSERT_TRUE(gt::pump_until(
        [&] {
            const auto* list = mail.current_list_snapshot();
            return mail.search.active && mail.search.submitted == word && list &&
                   !list->rows.empty() && list->search_state.query == word;
        },
        30s))
        << "the list shows the engine's results for the query";
    ASSERT_TRUE(gt::pump_until([&] { return on_screen(*demo, "search-filters") != nullptr; }))
        << "the panel turns into the results bar";
    EXPECT_TRUE(on_screen(*demo, "search-filter-unread"));
    EXPECT_EQ(mail.search_phase(), 3);
}

TEST_F(SearchPanelWindow, AConversationSuggestionOpensInTheReader) {
    auto& mail = demo->mail();
    field->set_text(word);
    std::optional<std::size_t> index;
    ASSERT_TRUE(gt::pump_until([&] {
        const auto rows = mail.search_panel_rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind == search::RowKey::Kind::Conversation) {
                index = i;
                return on_screen(*demo, "search-conversation-" + std::to_string(i)) != nullptr;
            }
        }
        return false;
    }));
    const std::string id = mail.search_panel_rows()[*index].conversation.id;
    mail.activate_search_row(*index, true);
    ASSERT_TRUE(gt::pump_until([&] { return mail.reader_shown && mail.selected == id; }, 30s))
        << "the chosen conversation opens";
}

}  // namespace search_panel_window_test
