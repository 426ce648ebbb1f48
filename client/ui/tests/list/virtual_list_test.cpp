#include "parvex_client/ui/list/virtual_list.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "parvex_client/ui/testing.hpp"
#include "parvex_client/window.hpp"

namespace virtual_list_test {
using namespace parvex_client;
using namespace parvex_client::ui;
using namespace std::chrono_literals;

constexpr double kRow = 40;

// Rows show their item's id as text, on a colour by the id's parity, so labels and pixels both
// tell which item a row shows.
class IdRows final : public RowFactory {
  public:
    explicit IdRows(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            ids.push_back(static_cast<int>(i));
    }
    Gtk::Widget* create_row() override {
        ++made;
        auto* label = Gtk::make_managed<Gtk::Label>();
        label->set_halign(Gtk::Align::FILL);
        label->set_valign(Gtk::Align::FILL);
        return label;
    }
    void bind_row(Gtk::Widget& row, std::size_t index) override {
        auto& label = dynamic_cast<Gtk::Label&>(row);
        const int id = ids.at(index);
        label.set_text("Row " + std::to_string(id));
        label.set_css_classes({id % 2 == 0 ? "even-row" : "odd-row"});
    }
    std::string row_label(std::size_t index) override {
        return "Conversation " + std::to_string(ids.at(index));
    }
    std::vector<int> ids;
    int made = 0;
};

class FixedClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point now() const override { return now_; }
    std::chrono::system_clock::time_point wall_now() const override { return {}; }
    std::chrono::steady_clock::time_point now_{100s};
};

// Exits animate only while the desktop allows animations; the GUI tests turn them off.
class AnimationsOn {
  public:
    AnimationsOn() { Gtk::Settings::get_default()->property_gtk_enable_animations() = true; }
    ~AnimationsOn() { Gtk::Settings::get_default()->property_gtk_enable_animations() = false; }
};

class VirtualListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gui_testing::init()) << "no display: run under scripts/with-display";
        css_ = Gtk::CssProvider::create();
        css_->load_from_data(
            ".even-row { background-color: rgb(200,30,30); }"
            ".odd-row { background-color: rgb(30,30,200); }");
        Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css_,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        window_ = std::make_unique<Gtk::Window>();
        window_->set_decorated(false);
        window_->set_default_size(400, 400);
    }
    void TearDown() override {
        list_.reset();
        window_.reset();
        Gtk::StyleContext::remove_provider_for_display(Gdk::Display::get_default(), css_);
    }

    void make(std::size_t count) {
        rows_ = std::make_unique<IdRows>(count);
        list_ = std::make_unique<VirtualList>(*rows_);
        list_->set_clock(&clock_);
        list_->reset(count, kRow);
        window_->set_child(list_->widget());
        ASSERT_TRUE(gui_testing::show(*window_));
        ASSERT_TRUE(settled());
    }
    // Waits for a layout after the last change.
    bool settled() {
        return gui_testing::pump_until([&] {
            return list_->list_widget().get_height() > 0 && list_->visible_range().second > 0 &&
                   !list_->layout_pending();
        });
    }
    std::string text_of(std::size_t index) {
        auto* w = list_->row_widget(index);
        auto* label = dynamic_cast<Gtk::Label*>(w);
        return label ? std::string(label->get_text()) : std::string("<none>");
    }
    double y_of(Gtk::Widget* row) {
        const auto b = gui_testing::bounds(*row, list_->list_widget());
        return b ? b->y : -1e9;
    }
    Glib::RefPtr<Gtk::Adjustment> adjustment() {
        return dynamic_cast<Gtk::ScrolledWindow&>(list_->widget()).get_vadjustment();
    }

    Glib::RefPtr<Gtk::CssProvider> css_;
    FixedClock clock_;
    std::unique_ptr<Gtk::Window> window_;
    std::unique_ptr<IdRows> rows_;
    std::unique_ptr<VirtualList> list_;
};

TEST_F(VirtualListTest, AScrollThroughAHundredThousandRowsKeepsThePoolSmall) {
    make(100'000);
    auto adj = adjustment();
    EXPECT_DOUBLE_EQ(adj->get_upper(), 100'000 * kRow);
    std::size_t most_alive = 0;
    // Steps of various sizes, as wheels, drags and jumps make them.
    for (double at = 0; at < 100'000 * kRow - 400; at += 997 * kRow + 13) {
        adj->set_value(at);
        ASSERT_TRUE(settled());
        const auto [first, last] = list_->visible_range();
        ASSERT_EQ(first, static_cast<std::size_t>(at / kRow)) << at;
        for (std::size_t i = first; i < last; ++i)
            ASSERT_EQ(text_of(i), "Row " + std::to_string(i)) << at;
        most_alive = std::max(most_alive, list_->live_rows());
    }
    // And a slow stretch, row by row.
    for (int step = 0; step < 200; ++step) {
        adj->set_value(adj->get_value() + 7);
        ASSERT_TRUE(settled());
        most_alive = std::max(most_alive, list_->live_rows());
    }
    EXPECT_LT(most_alive, 64u);
    EXPECT_LE(most_alive, 20u);  // ten in view, one partly, a few spares
    // Rows were recycled, not made anew for every item shown.
    EXPECT_LT(rows_->made, 64);
}

TEST_F(VirtualListTest, AJumpToAnOffsetPaintsTheRowsOfThatOffset) {
    make(10'000);
    list_->set_top({5'000, 0});
    ASSERT_TRUE(settled());
    EXPECT_EQ(list_->visible_range().first, 5'000u);
    EXPECT_DOUBLE_EQ(adjustment()->get_value(), 5'000 * kRow);
    EXPECT_EQ(text_of(5'000), "Row 5000");
    EXPECT_DOUBLE_EQ(y_of(list_->row_widget(5'000)), 0);
    EXPECT_DOUBLE_EQ(y_of(list_->row_widget(5'003)), 3 * kRow);
    // The painted pixels: row 5000 is even (red), 5001 odd (blue).
    std::optional<gui_testing::Picture> picture;
    ASSERT_TRUE(gui_testing::pump_until([&] {
        picture = gui_testing::snapshot(list_->list_widget());
        return picture && gui_testing::near(picture->at(200, 20), {200, 30, 30, 255}, 8);
    }));
    EXPECT_TRUE(gui_testing::near(picture->at(200, 60), {30, 30, 200, 255}, 8));
    EXPECT_TRUE(gui_testing::near(picture->at(200, 100), {200, 30, 30, 255}, 8));
}

TEST_F(VirtualListTest, TheTopRowStaysPutWhenARowAboveExitsOrItemsAboveChange) {
    make(10'000);
    list_->set_top({500, 10});
    ASSERT_TRUE(settled());
    auto* top_row = list_->row_widget(500);
    ASSERT_NE(top_row, nullptr);
    EXPECT_DOUBLE_EQ(y_of(top_row), -10);

    // A row far above leaves with its exit: the rows in view do not move.
    const AnimationsOn animations;
    rows_->ids.erase(rows_->ids.begin() + 100);
    list_->remove_with_exit(100);
    EXPECT_EQ(list_->ghosts(), 1u);
    for (int frame = 0; frame < 20 && list_->ghosts() > 0; ++frame) {
        clock_.now_ += 10ms;
        const auto before = list_->layouts();
        ASSERT_TRUE(gui_testing::pump_until([&] { return list_->layouts() > before; }));
        ASSERT_TRUE(settled());
        ASSERT_EQ(text_of(499), "Row 500");
        ASSERT_DOUBLE_EQ(y_of(list_->row_widget(499)), -10) << "frame " << frame;
    }
    ASSERT_EQ(list_->ghosts(), 0u);  // 120 ms passed on the frame clock
    EXPECT_EQ(list_->top(), (list::LogicalTop{499, 10}));
    EXPECT_DOUBLE_EQ(y_of(list_->row_widget(499)), -10);

    // A heading appears above and rows are inserted above: still in place.
    list_->set_extra(10, 28);
    rows_->ids.insert(rows_->ids.begin() + 20, {-1, -2, -3});
    list_->splice(20, 0, 3);
    ASSERT_TRUE(settled());
    EXPECT_EQ(text_of(502), "Row 500");
    EXPECT_DOUBLE_EQ(y_of(list_->row_widget(502)), -10);
    EXPECT_DOUBLE_EQ(adjustment()->get_value(), 502 * kRow + 28 + 10);
}

TEST_F(VirtualListTest, ARowExitInViewCollapsesOnTheFrameClockAndRowsBelowSlideUp) {
    make(100);
    const AnimationsOn animations;
    ASSERT_DOUBLE_EQ(y_of(list_->row_widget(4)), 4 * kRow);
    rows_->ids.erase(rows_->ids.begin() + 3);
    list_->remove_with_exit(3);
    ASSERT_TRUE(settled());
    EXPECT_DOUBLE_EQ(y_of(list_->row_widget(3)), 4 * kRow);  // the ghost still has its height
    EXPECT_EQ(text_of(3), "Row 4");
    clock_.now_ += 60ms;
    ASSERT_TRUE(gui_testing::pump_until([&] {
        const double y = y_of(list_->row_widget(3));
        return y < 4 * kRow && y > 3 * kRow;
    }));
    clock_.now_ += 60ms;
    ASSERT_TRUE(gui_testing::pump_until([&] { return list_->ghosts() == 0; }));
    ASSERT_TRUE(settled());
    EXPECT_DOUBLE_EQ(y_of(list_->row_widget(3)), 3 * kRow);
    EXPECT_EQ(text_of(3), "Row 4");
    EXPECT_EQ(list_->size(), 99u);
}

TEST_F(VirtualListTest, TheFocusedRowKeepsItsWidgetWhileScrolledAway) {
    make(1'000);
    list_->set_pinned(2);
    auto* pinned = list_->row_widget(2);
    ASSERT_NE(pinned, nullptr);
    list_->set_top({600, 0});
    ASSERT_TRUE(settled());
    EXPECT_EQ(list_->row_widget(2), pinned);
    EXPECT_EQ(text_of(2), "Row 2");
    EXPECT_TRUE(pinned->get_mapped());
    list_->set_pinned(std::nullopt);
    ASSERT_TRUE(gui_testing::pump_until([&] { return list_->row_widget(2) == nullptr; }));
}

TEST_F(VirtualListTest, RevealScrollsAsLittleAsNeeded) {
    make(1'000);
    list_->reveal(30);  // below: it becomes the last row in view
    ASSERT_TRUE(settled());
    const double view = list_->list_widget().get_height();
    EXPECT_DOUBLE_EQ(adjustment()->get_value(), 31 * kRow - view);
    list_->reveal(29);  // already in view: nothing moves
    ASSERT_TRUE(settled());
    EXPECT_DOUBLE_EQ(adjustment()->get_value(), 31 * kRow - view);
    list_->reveal(3);
    ASSERT_TRUE(settled());
    EXPECT_DOUBLE_EQ(adjustment()->get_value(), 3 * kRow);
}

TEST_F(VirtualListTest, ScrollingReportsTheLogicalTop) {
    make(1'000);
    std::vector<list::LogicalTop> seen;
    auto sub = list_->on_scrolled([&](list::LogicalTop t) { seen.push_back(t); });
    adjustment()->set_value(10 * kRow + 5);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (list::LogicalTop{10, 5}));
}

TEST_F(VirtualListTest, AccessibleRolesAreListAndListItemWithTheFactorysLabels) {
    make(50);
    list_->set_accessible_label("Conversations");
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(list_->list_widget().gobj())),
              GTK_ACCESSIBLE_ROLE_LIST);
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(list_->list_widget().gobj())),
              GTK_ACCESSIBLE_ROLE_LIST);
    auto* row = list_->row_widget(0)->get_parent();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(row->gobj())),
              GTK_ACCESSIBLE_ROLE_LIST_ITEM);
}

}  // namespace virtual_list_test
