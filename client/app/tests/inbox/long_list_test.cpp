// The thread list over a demo engine grown to 10,000 conversations: scrolling to offsets across the
// whole list shows, in every row in view, the conversation the engine's list window put there;
// a handful of row widgets serve it all; and the row at the top of the view stays put while a row
// above it leaves.
#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <optional>
#include <string>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/shell/grown_mailbox.hpp"
#include "parvex_client/ui/inbox/thread_list_view.hpp"
#include "parvex_client/ui/list/virtual_list.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace long_list_test {
namespace {

using namespace std::chrono_literals;
namespace gt = parvex_client::ui::gui_testing;
namespace shell = parvex_client::shell::testing;

constexpr int kGrown = 10'000;

class LongList : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto grown = shell::grow_demo_mailbox(kGrown);
        ASSERT_TRUE(grown.ok()) << grown.error();
        mailbox_ = std::move(grown).value();
    }
    static void TearDownTestSuite() { shell::remove_grown_mailbox(mailbox_); }

    void SetUp() override {
        ASSERT_TRUE(gt::init()) << "no display: run under scripts/with-display";
        shell::test_application();
        auto opened = shell::DemoClient::open({.data_dir = mailbox_.data_dir});
        ASSERT_TRUE(opened.ok()) << opened.error();
        demo_ = std::move(opened).value();
        ASSERT_TRUE(demo_->wait_for_mailbox(120s));
        // (The engine may keep a few of them out of the Inbox view; nearly all show.)
        ASSERT_TRUE(gt::pump_until([&] { return list().size() >= kGrown - 100; }, 60s))
            << "list " << list().size() << " total "
            << (mail().snapshot ? mail().snapshot->total : 0) << " data " << mailbox_.data_dir;
    }
    void TearDown() override {
        if (demo_)
            demo_->close();
    }

    parvex_client::app::MailApp& mail() { return demo_->mail(); }
    parvex_client::ui::VirtualList& list() { return demo_->client().view().thread_list().list(); }
    std::string id_at(std::size_t index) {
        auto* row = list().row_widget(index);
        return row ? std::string(row->get_name()) : std::string("<none>");
    }
    double y_of(std::size_t index) {
        auto* row = list().row_widget(index);
        const auto b = row ? gt::bounds(*row, list().list_widget()) : std::nullopt;
        return b ? b->y : -1e9;
    }
    // Scrolls as the user does (the scrolled window's position), to the top of `index`.
    void scroll_to(std::size_t index) {
        auto& scrolled = dynamic_cast<Gtk::ScrolledWindow&>(list().widget());
        scrolled.get_vadjustment()->set_value(list().item_top(index));
    }
    // Every row in view shows a loaded conversation (no placeholder) and the view holds
    // `index` (at its top, unless the list ends first).
    bool rows_loaded_from(std::size_t index) {
        return gt::pump_until(
            [&] {
                const auto [first, end] = list().visible_range();
                if (first > index || index >= end || list().layout_pending())
                    return false;
                for (std::size_t i = first; i < end; ++i) {
                    if (id_at(i) == "row-placeholder" || id_at(i) == "<none>")
                        return false;
                }
                return true;
            },
            60s);
    }

    static shell::GrownMailbox mailbox_;
    std::unique_ptr<shell::DemoClient> demo_;
};

shell::GrownMailbox LongList::mailbox_;

TEST_F(LongList, RowsMatchTheEnginesListWindowsAcrossTheWholeList) {
    const std::size_t total = list().size();
    std::size_t most_alive = 0;
    // The grown conversation's number in a row's id; none for the demo's own.
    const auto grown_number = [](const std::string& id) -> std::optional<long> {
        if (!id.starts_with("grown-"))
            return std::nullopt;
        return std::stol(id.substr(6));
    };
    for (std::size_t offset :
         {std::size_t{0}, std::size_t{2'600}, std::size_t{5'000}, std::size_t{7'777}, total - 20}) {
        scroll_to(offset);
        ASSERT_TRUE(rows_loaded_from(offset))
            << "offset " << offset << " first " << list().visible_range().first << " end "
            << list().visible_range().second << " id " << id_at(list().visible_range().first)
            << " window " << mail().list.window_start << " top " << list().top().index << "+"
            << list().top().offset << " pending " << list().layout_pending() << " ids "
            << [&] {
                   std::string ids;
                   const auto [f, e] = list().visible_range();
                   for (std::size_t i = f; i < e; ++i)
                       ids += id_at(i) + " ";
                   return ids;
               }();
        const auto drawn = mail().list_drawn();
        ASSERT_NE(drawn.rows, nullptr);
        const auto [first, end] = list().visible_range();
        std::optional<long> previous;
        for (std::size_t i = first; i < end; ++i) {
            // The row the engine's window put at this index …
            ASSERT_GE(i, drawn.start);
            ASSERT_LT(i - drawn.start, drawn.rows->size()) << "offset " << offset;
            EXPECT_EQ(id_at(i), (*drawn.rows)[i - drawn.start].id) << "index " << i;
            // … in the order they were seeded: newest first.
            const auto number = grown_number(id_at(i));
            if (offset > 0) {
                ASSERT_TRUE(number) << "index " << i << ": " << id_at(i);
            }
            if (number && previous) {
                EXPECT_LT(*number, *previous) << "index " << i;
            }
            previous = number;
        }
        // The window asked for holds the view: a multiple of 25 at most five rows above it.
        EXPECT_EQ(drawn.start % 25, 0u);
        EXPECT_LE(drawn.start, offset);
        most_alive = std::max(most_alive, list().live_rows());
    }
    EXPECT_LT(most_alive, 64u);
}

TEST_F(LongList, TheTopRowStaysPutWhileARowAboveLeaves) {
    scroll_to(500);
    ASSERT_TRUE(rows_loaded_from(500));
    const std::string top = id_at(500);
    const double top_y = y_of(500);
    // A conversation above the view, in the loaded window, is marked done from the pointer.
    const auto drawn = mail().list_drawn();
    ASSERT_LE(drawn.start, 490u);
    const std::string leaving = (*drawn.rows)[490 - drawn.start].id;
    mail().list.pointer_command = true;
    mail().triage_targets("archive", {leaving});
    mail().list.pointer_command = false;
    ASSERT_TRUE(gt::pump_until([&] { return list().size() == demo_->mail().list_drawn().total; }));
    // The row that was at the top is still there, one index up, at the same place.
    ASSERT_TRUE(gt::pump_until([&] { return id_at(499) == top; }, 20s));
    EXPECT_NEAR(y_of(499), top_y, 0.5);
    for (int frame = 0; frame < 10; ++frame) {
        gt::pump_for(20ms);
        ASSERT_EQ(id_at(499), top);
        ASSERT_NEAR(y_of(499), top_y, 0.5);
    }
    // The engine confirms and the list stays where it is.
    ASSERT_TRUE(gt::pump_until([&] { return mail().paging.list_triages.empty(); }, 60s));
    ASSERT_TRUE(gt::pump_until([&] { return !list().layout_pending(); }));
    EXPECT_EQ(id_at(499), top);
    EXPECT_NEAR(y_of(499), top_y, 0.5);
}

}  // namespace
}  // namespace long_list_test
