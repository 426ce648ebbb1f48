// Real key presses (xdotool on the virtual display) in the real client on a demo engine: the
// window's keymap reaches MailApp's commands while a mailbox is shown, text typed into an input
// stays text, and the window keys work on every screen.
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/text.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace window_keys_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
using parvex_client::shell::testing::DemoOptions;
namespace gt = parvex_client::ui::gui_testing;

std::unique_ptr<DemoClient> open_demo(DemoOptions options = {}) {
    auto opened = DemoClient::open(std::move(options));
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    return opened.ok() ? std::move(opened).value() : nullptr;
}

std::vector<std::string> row_ids(const std::vector<parvex_protocol::snapshot::ThreadRow>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows)
        ids.push_back(row.id);
    return ids;
}

bool holds(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The window has the keyboard and its focus is on the mailbox's own target.
bool keyboard_on_mailbox(DemoClient& demo) {
    auto& window = demo.client().window();
    if (!gt::show(window))
        return false;
    auto& mail = demo.mail();
    return gt::pump_until(
        [&] { return demo.client().host().collect_facts().focused == mail.focus.main; });
}

// An entry's keyboard focus is on its text widget inside.
bool focus_input(DemoClient& demo, Gtk::Entry& entry) {
    entry.grab_focus();
    return gt::pump_until([&] {
        auto* focus = demo.client().window().get_focus();
        return focus && focus->get_parent() == &entry;
    });
}

// Keys one after another (the display delivers them in order).
bool press(std::initializer_list<const char*> keys) {
    return std::all_of(keys.begin(), keys.end(),
                       [](const char* key) { return gt::xdotool_key(key); });
}

TEST(WindowKeys, MailKeysMoveTheSelectionAndEArchivesInTheEngine) {
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    ASSERT_TRUE(demo->wait_for_mailbox());
    ASSERT_TRUE(keyboard_on_mailbox(*demo));
    auto& mail = demo->mail();
    const auto rows = row_ids(mail.rows_shown());
    ASSERT_GE(rows.size(), 4u);
    // "k" as far up as the list goes: the first row, and no further.
    ASSERT_TRUE(gt::xdotool_key("k"));
    ASSERT_TRUE(gt::pump_until([&] { return mail.selected == rows[0]; }));

    // Each key and the row it leaves selected.
    struct Step {
        const char* key;
        std::size_t row;
    };
    for (const Step& step :
         {Step{"j", 1}, Step{"j", 2}, Step{"k", 1}, Step{"k", 0}, Step{"k", 0}, Step{"j", 1}}) {
        ASSERT_TRUE(gt::xdotool_key(step.key));
        EXPECT_TRUE(gt::pump_until([&] { return mail.selected == rows[step.row]; }))
            << "after " << step.key << " the selection is " << mail.selected.value_or("none")
            << ", not row " << step.row;
    }

    // "e" archives the selected conversation: it leaves the list at once, and the engine's next
    // inbox no longer holds it.
    const auto revision = mail.snapshot->revision;
    const std::string archived = rows[1];
    ASSERT_TRUE(gt::xdotool_key("e"));
    EXPECT_TRUE(gt::pump_until([&] { return !holds(row_ids(mail.rows_shown()), archived); }));
    EXPECT_TRUE(gt::pump_until([&] {
        return mail.snapshot && mail.snapshot->revision > revision &&
               !holds(row_ids(mail.snapshot->rows), archived);
    })) << "the engine's inbox still holds "
        << archived;
    // The one conversation went; the others stay, in their order.
    std::vector<std::string> rest = rows;
    std::erase(rest, archived);
    const auto now = row_ids(mail.snapshot->rows);
    for (const auto& id : rest)
        EXPECT_TRUE(holds(now, id)) << id << " left the inbox with it";
    EXPECT_TRUE(gt::pump_until([&] {
        return demo->client().view().view().toast.model.has_value();
    })) << "no Undo toast for the archive";
}

TEST(WindowKeys, TextTypedIntoAnInputStaysTextAndRunsNoCommand) {
    auto demo = open_demo();
    ASSERT_TRUE(demo);
    ASSERT_TRUE(demo->wait_for_mailbox());
    ASSERT_TRUE(keyboard_on_mailbox(*demo));
    auto& mail = demo->mail();
    // An input inside the mailbox, where a search field would be.
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_name("test-input");
    demo->client().view().area(ui::MainView::Area::Sidebar).append(*entry);
    ASSERT_TRUE(focus_input(*demo, *entry));

    const auto revision = mail.snapshot->revision;
    const auto rows = row_ids(mail.rows_shown());
    const auto selected = mail.selected;
    ASSERT_TRUE(press({"j", "e", "c", "s", "k"}));
    EXPECT_TRUE(gt::pump_until([&] { return entry->get_text() == "jecsk"; }))
        << "the input holds \"" << std::string(entry->get_text()) << "\"";
    demo->settle();
    // Nothing changed: the same selection, no draft, every row still listed, no new revision.
    EXPECT_EQ(mail.selected, selected);
    EXPECT_FALSE(mail.composer);
    EXPECT_EQ(row_ids(mail.rows_shown()), rows);
    EXPECT_EQ(mail.snapshot->revision, revision);
    EXPECT_FALSE(mail.input_preedit);
}

TEST(WindowKeys, BeforeTheFirstSnapshotMailKeysDoNothing) {
    auto demo = open_demo({.hold_engine_events = true});
    ASSERT_TRUE(demo);
    ASSERT_TRUE(demo->wait_shown());
    ASSERT_TRUE(gt::show(demo->client().window()));
    ASSERT_FALSE(demo->mail().mailbox_shown());
    ASSERT_TRUE(press({"j", "j", "e"}));
    gt::pump_for(std::chrono::milliseconds(300));
    demo->client().release_engine_events();
    ASSERT_TRUE(demo->wait_for_mailbox());
    demo->settle();
    auto& mail = demo->mail();
    // The selection the first snapshot gives (its first row), not one the keys moved.
    ASSERT_FALSE(mail.rows_shown().empty());
    EXPECT_EQ(mail.selected, mail.rows_shown().front().id);
    EXPECT_TRUE(mail.list.provisional.empty()) << "a conversation was triaged before the mailbox";
    EXPECT_EQ(mail.snapshot->rows.size(), mail.rows_shown().size());
}

TEST(WindowKeys, CtrlWHidesTheWindowOnEveryScreenAndFromAnInput) {
    struct Case {
        const char* what;
        bool mailbox;
        bool in_input;
    };
    for (const Case& c : {Case{"start-up screen", false, false}, Case{"mailbox", true, false},
                          Case{"input in the mailbox", true, true}}) {
        SCOPED_TRACE(c.what);
        auto demo = open_demo({.hold_engine_events = !c.mailbox});
        ASSERT_TRUE(demo);
        if (c.mailbox) {
            ASSERT_TRUE(demo->wait_for_mailbox());
            ASSERT_TRUE(keyboard_on_mailbox(*demo));
        } else {
            ASSERT_TRUE(demo->wait_shown());
            ASSERT_TRUE(gt::show(demo->client().window()));
        }
        if (c.in_input) {
            auto* entry = Gtk::make_managed<Gtk::Entry>();
            demo->client().view().area(ui::MainView::Area::Sidebar).append(*entry);
            ASSERT_TRUE(focus_input(*demo, *entry));
        }
        auto& window = demo->client().window();
        ASSERT_TRUE(gt::xdotool_key("ctrl+w"));
        EXPECT_TRUE(gt::pump_until([&] { return !window.get_visible(); }));
        // Hidden, not closed: the client and its engine go on.
        EXPECT_TRUE(demo->mail().connected || !c.mailbox);
        demo->client().reopen();
        EXPECT_TRUE(gt::pump_until([&] { return window.get_visible(); }));
    }
}

}  // namespace window_keys_test
