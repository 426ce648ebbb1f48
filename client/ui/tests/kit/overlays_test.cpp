#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>

#include <string>
#include <vector>

#include "kit_fixture.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/popover.hpp"
#include "parvex_client/ui/kit/tooltip.hpp"

namespace kit_overlays_test {
using namespace parvex_client;
using namespace parvex_client::ui;
using namespace parvex_client::ui::kit;
using namespace std::chrono_literals;
using kit_fixture::KitWindow;

std::string first_text(Gtk::Widget* w) {
    for (; w; w = w->get_first_child()) {
        if (auto* label = dynamic_cast<Gtk::Label*>(w))
            return label->get_text();
    }
    return {};
}

class KitTooltips : public KitWindow {
  protected:
    void SetUp() override {
        KitWindow::SetUp();
        tooltips_ = std::make_unique<TooltipHost>(*host_);
        tooltips_->set_clock(&clock_);
        more_ = std::make_unique<ButtonFrame>(
            icon_button_hint("more", "More", "shift-m", icons::IconName::kMore, {}));
        archive_ = std::make_unique<ButtonFrame>(
            icon_button_hint("archive", "Archive", "e", icons::IconName::kDone, {}));
        row_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 20);
        row_->append(more_->widget());
        row_->append(archive_->widget());
        screen_->append(*row_);
        ASSERT_TRUE(show());
        ASSERT_TRUE(laid_out(archive_->widget()));
    }
    void TearDown() override {
        tooltips_.reset();
        KitWindow::TearDown();
    }
    void advance(std::chrono::milliseconds by) {
        clock_.now_ += by;
        tooltips_->tick();
    }
    bool hovering(const ButtonFrame& frame) {
        return gui_testing::pump_until([&] {
            const auto& h = tooltips_->state().hovered();
            return h && h->starts_with(frame.id() + "/");
        });
    }

    kit_fixture::TestClock clock_;
    std::unique_ptr<TooltipHost> tooltips_;
    Gtk::Box* row_ = nullptr;
    std::unique_ptr<ButtonFrame> more_;
    std::unique_ptr<ButtonFrame> archive_;
};

// Tooltips fade in only while the desktop allows animations; the GUI tests turn them off.
class TooltipAnimations {
  public:
    TooltipAnimations() { Gtk::Settings::get_default()->property_gtk_enable_animations() = true; }
    ~TooltipAnimations() { Gtk::Settings::get_default()->property_gtk_enable_animations() = false; }
};

TEST_F(KitTooltips, AppearAfterTheShowDelayUnderTheTriggerAndFadeIn) {
    const TooltipAnimations animations;
    ASSERT_TRUE(gui_testing::xdotool_move(more_->widget(), 14, 14));
    ASSERT_TRUE(hovering(*more_));
    advance(499ms);
    EXPECT_EQ(tooltips_->shown(), nullptr);
    advance(1ms);
    ASSERT_NE(tooltips_->shown(), nullptr);
    EXPECT_TRUE(tooltips_->shown_fades());
    EXPECT_EQ(first_text(tooltips_->shown()), "More");
    EXPECT_EQ(host_->layers().open_layers(), std::vector<std::string>{"tooltip"});
    auto* bubble = tooltips_->shown();
    ASSERT_TRUE(laid_out(*bubble));
    const auto trigger = gui_testing::bounds(more_->widget(), *window_);
    const auto placed = gui_testing::bounds(*bubble, *window_);
    EXPECT_GE(placed->y, trigger->y + trigger->height);  // under the trigger
    EXPECT_NEAR(placed->x + placed->width / 2, trigger->x + trigger->width / 2, 1);

    // Leaving: gone after the hide delay.
    ASSERT_TRUE(gui_testing::xdotool_move(*screen_, 400, 300));
    ASSERT_TRUE(gui_testing::pump_until([&] { return !tooltips_->state().hovered(); }));
    advance(299ms);
    EXPECT_NE(tooltips_->shown(), nullptr);
    advance(1ms);
    EXPECT_EQ(tooltips_->shown(), nullptr);
    EXPECT_TRUE(host_->layers().open_layers().empty());
}

TEST_F(KitTooltips, MovingToAnotherTriggerWithinTheGraceReplacesAtOnce) {
    ASSERT_TRUE(gui_testing::xdotool_move(more_->widget(), 14, 14));
    ASSERT_TRUE(hovering(*more_));
    advance(500ms);
    ASSERT_NE(tooltips_->shown(), nullptr);
    ASSERT_TRUE(gui_testing::xdotool_move(archive_->widget(), 14, 14));
    ASSERT_TRUE(hovering(*archive_));
    ASSERT_NE(tooltips_->shown(), nullptr);
    EXPECT_EQ(first_text(tooltips_->shown()), "Archive");
    EXPECT_FALSE(tooltips_->shown_fades());  // a replacement appears at once
}

TEST_F(KitTooltips, WithMotionReducedAFreshTooltipAppearsWithoutFade) {
    ASSERT_TRUE(gui_testing::xdotool_move(more_->widget(), 14, 14));
    ASSERT_TRUE(hovering(*more_));
    advance(500ms);
    ASSERT_NE(tooltips_->shown(), nullptr);
    EXPECT_FALSE(tooltips_->shown_fades());
}

TEST_F(KitTooltips, APressDismissesAndKeepsTheTooltipAwayWhileThePointerStays) {
    int clicks = 0;
    more_->on_click([&] { ++clicks; });
    ASSERT_TRUE(gui_testing::xdotool_move(more_->widget(), 14, 14));
    ASSERT_TRUE(hovering(*more_));
    advance(500ms);
    ASSERT_NE(tooltips_->shown(), nullptr);
    ASSERT_TRUE(gui_testing::xdotool_click(more_->widget(), 14, 14));
    ASSERT_TRUE(gui_testing::pump_until([&] { return clicks == 1; }));  // the click still happens
    EXPECT_EQ(tooltips_->shown(), nullptr);
    EXPECT_TRUE(tooltips_->state().pressed().has_value());
    advance(1s);
    EXPECT_EQ(tooltips_->shown(), nullptr);
}

TEST_F(KitTooltips, AKeyOrAVanishedTriggerDismisses) {
    ASSERT_TRUE(gui_testing::xdotool_move(more_->widget(), 14, 14));
    ASSERT_TRUE(hovering(*more_));
    advance(500ms);
    ASSERT_NE(tooltips_->shown(), nullptr);
    ASSERT_TRUE(gui_testing::xdotool_key("shift"));
    ASSERT_TRUE(gui_testing::pump_until([&] { return tooltips_->shown() == nullptr; }));

    ASSERT_TRUE(gui_testing::xdotool_move(archive_->widget(), 14, 14));
    ASSERT_TRUE(hovering(*archive_));
    advance(500ms);
    ASSERT_NE(tooltips_->shown(), nullptr);
    row_->remove(archive_->widget());  // the trigger is no longer drawn
    ASSERT_TRUE(gui_testing::pump_until([&] { return tooltips_->shown() == nullptr; }));
}

TEST_F(KitWindow, WithoutAHostTriggersUseTheToolkitsTooltip) {
    auto frame = icon_button_hint("lonely", "Lonely", std::nullopt, icons::IconName::kMore, {});
    screen_->append(frame.widget());
    ASSERT_TRUE(show());
    EXPECT_EQ(TooltipHost::of(frame.widget()), nullptr);
    EXPECT_TRUE(frame.widget().get_has_tooltip());
}

class KitPopover : public KitWindow {
  protected:
    void SetUp() override {
        KitWindow::SetUp();
        trigger_ = std::make_unique<ButtonFrame>(button("select-menu", "Select", std::nullopt, {}));
        trigger_->padding(12, 12).height(28);
        screen_->append(trigger_->widget());
        menu_ = std::make_unique<PopoverMenu>("select-menu-popover", *trigger_, host_->layers());
        menu_->set_anchor(parvex_client::kit::PopoverAnchor::kTopLeft);
        menu_->set_on_open_change([this](bool open) {
            requests_.push_back(open);
            menu_->set_open(open);
        });
        auto* entry = Gtk::make_managed<Gtk::Label>("All");
        entry->set_name("select-all");
        entry->set_size_request(200, 32);
        menu_->panel().append(*entry);
        ASSERT_TRUE(show());
        ASSERT_TRUE(laid_out(trigger_->widget()));
    }
    void TearDown() override {
        menu_.reset();
        KitWindow::TearDown();
    }
    std::unique_ptr<ButtonFrame> trigger_;
    std::unique_ptr<PopoverMenu> menu_;
    std::vector<bool> requests_;
};

TEST_F(KitPopover, TheTriggerOpensItAndAPressOutsideClosesItOnce) {
    ASSERT_TRUE(gui_testing::xdotool_click(trigger_->widget(), 10, 14));
    ASSERT_TRUE(gui_testing::pump_until([&] { return menu_->is_open(); }));
    EXPECT_EQ(requests_, std::vector<bool>{true});
    EXPECT_TRUE(trigger_->widget().has_css_class("kit-selected"));
    ASSERT_TRUE(laid_out(menu_->panel()));
    EXPECT_EQ(menu_->panel().get_name(), "select-menu-popover");
    const auto t = gui_testing::bounds(trigger_->widget(), *window_);
    const auto p = gui_testing::bounds(menu_->panel(), *window_);
    EXPECT_NEAR(p->x, t->x, 1);  // below the trigger, left edges aligned
    EXPECT_GT(p->y, t->y + t->height);

    // A press inside the panel changes nothing.
    auto* entry = gui_testing::find_by_name(menu_->panel(), "select-all");
    ASSERT_TRUE(gui_testing::xdotool_click(*entry, 20, 10));
    gui_testing::pump_for(200ms);
    EXPECT_EQ(requests_, std::vector<bool>{true});

    // Outside: one close request; the trigger returns to its own look.
    ASSERT_TRUE(gui_testing::xdotool_click(*screen_, 500, 300));
    ASSERT_TRUE(gui_testing::pump_until([&] { return !menu_->is_open(); }));
    gui_testing::pump_for(200ms);
    EXPECT_EQ(requests_, (std::vector<bool>{true, false}));
    EXPECT_FALSE(trigger_->widget().has_css_class("kit-selected"));
}

TEST_F(KitPopover, ThePressOnTheTriggerOfAnOpenMenuClosesIt) {
    ASSERT_TRUE(gui_testing::xdotool_click(trigger_->widget(), 10, 14));
    ASSERT_TRUE(gui_testing::pump_until([&] { return menu_->is_open(); }));
    ASSERT_TRUE(gui_testing::xdotool_click(trigger_->widget(), 10, 14));
    ASSERT_TRUE(gui_testing::pump_until([&] { return !menu_->is_open(); }));
    gui_testing::pump_for(200ms);
    EXPECT_EQ(requests_, (std::vector<bool>{true, false}));
}

}  // namespace kit_overlays_test
