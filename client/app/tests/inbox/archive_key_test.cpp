// Marking the selected conversation done from the keyboard, end to end on the demo engine: the
// "e" binding's action archives the conversation under the list's cursor, its row leaves the
// list on screen, the rows around it keep their order, and the engine's Inbox no longer holds it.
#include <gtest/gtest.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "parvex_client/app/actions.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/keys/bindings.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/inbox/thread_list_view.hpp"
#include "parvex_client/ui/list/virtual_list.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace archive_key_test {
namespace {

using namespace std::chrono_literals;
namespace gt = parvex_client::ui::gui_testing;
namespace shell = parvex_client::shell::testing;
namespace keys = parvex_client::keys;
namespace actions = parvex_client::app::actions;

std::vector<std::string> ids_of(const std::vector<parvex_protocol::snapshot::ThreadRow>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows)
        ids.push_back(row.id);
    return ids;
}

// The names of the row widgets in view, top to bottom.
std::vector<std::string> drawn_rows(parvex_client::ui::VirtualList& list) {
    std::vector<std::string> names;
    const auto [first, end] = list.visible_range();
    for (std::size_t i = first; i < end; ++i) {
        if (auto* row = list.row_widget(i))
            names.emplace_back(row->get_name());
    }
    return names;
}

TEST(ArchiveKey, TheKeyEIsBoundToArchivingInTheMailbox) {
    const auto bindings = keys::application_bindings();
    const auto e = std::find_if(bindings.begin(), bindings.end(),
                                [](const keys::BindingText& b) { return b.keystroke == "e"; });
    ASSERT_NE(e, bindings.end());
    EXPECT_EQ(e->action, keys::kArchiveMail);
    EXPECT_NE(e->predicate.find("Mailbox"), std::string_view::npos);
    EXPECT_NE(e->predicate.find("!Input"), std::string_view::npos);
}

TEST(ArchiveKey, ArchivingTheSelectedConversationTakesItsRowOutOfTheList) {
    ASSERT_TRUE(gt::init()) << "no display: run under scripts/with-display";
    shell::test_application();
    auto opened = shell::DemoClient::open({});
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto demo = std::move(opened).value();
    ASSERT_TRUE(demo->wait_for_mailbox());
    ASSERT_TRUE(demo->settle());
    auto& mail = demo->mail();
    auto& list = demo->client().view().thread_list().list();
    ASSERT_GE(mail.rows_shown().size(), 4u);

    // The list's cursor moves down as "j" moves it, onto a row that is not the first.
    ASSERT_TRUE(
        mail.handle_mailbox_action({std::string(actions::kNextMail), ""}, mail.window_facts));
    ASSERT_TRUE(
        mail.handle_mailbox_action({std::string(actions::kNextMail), ""}, mail.window_facts));
    const auto selected = mail.effective_thread_id();
    ASSERT_TRUE(selected);
    const auto before = ids_of(mail.rows_shown());
    ASSERT_NE(before.front(), *selected);
    ASSERT_TRUE(gt::pump_until([&] {
        const auto names = drawn_rows(list);
        return std::find(names.begin(), names.end(), *selected) != names.end();
    }));
    const std::size_t total = list.size();

    // "e": the action its binding names.
    ASSERT_TRUE(
        mail.handle_mailbox_action({std::string(actions::kArchiveMail), ""}, mail.window_facts));

    // The row leaves the screen and the list is one shorter; the others keep their order.
    std::vector<std::string> expected = before;
    std::erase(expected, *selected);
    ASSERT_TRUE(gt::pump_until([&] {
        const auto names = drawn_rows(list);
        return list.size() == total - 1 && !list.layout_pending() &&
               std::find(names.begin(), names.end(), *selected) == names.end();
    }));
    EXPECT_EQ(ids_of(mail.rows_shown()), expected);
    const auto names = drawn_rows(list);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [&](const auto& a, const auto& b) {
        const auto pa = std::find(expected.begin(), expected.end(), a);
        const auto pb = std::find(expected.begin(), expected.end(), b);
        return pa < pb;
    }));

    // The engine agrees: its next Inbox list has no such conversation, and the row stays gone.
    ASSERT_TRUE(gt::pump_until([&] { return mail.paging.list_triages.empty(); }, 60s));
    ASSERT_TRUE(demo->settle());
    ASSERT_TRUE(mail.snapshot);
    const auto engine_ids = ids_of(mail.snapshot->rows);
    EXPECT_EQ(std::find(engine_ids.begin(), engine_ids.end(), *selected), engine_ids.end());
    EXPECT_EQ(ids_of(mail.rows_shown()), expected);
    EXPECT_EQ(list.size(), total - 1);
    demo->close();
}

}  // namespace
}  // namespace archive_key_test
