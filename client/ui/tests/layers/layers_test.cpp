#include "parvex_client/ui/layers.hpp"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace layers_test {
using namespace parvex_client;
using namespace parvex_client::ui;
using namespace std::chrono_literals;

TEST(LayerPlacement, EachAnchorPointPlacesTheLayerBesideItsAnchorInsideTheHost) {
    const LayerRect anchor{100, 100, 40, 20};  // right 140, bottom 120, centre (120, 110)
    struct Case {
        AnchorPoint point;
        LayerRect expected;
    };
    const Case cases[] = {
        {AnchorPoint::kTopLeft, {100, 124, 60, 30}},
        {AnchorPoint::kTopRight, {80, 124, 60, 30}},
        {AnchorPoint::kBottomLeft, {100, 66, 60, 30}},
        {AnchorPoint::kBottomRight, {80, 66, 60, 30}},
        {AnchorPoint::kTopCentre, {90, 124, 60, 30}},
        {AnchorPoint::kBottomCentre, {90, 66, 60, 30}},
        {AnchorPoint::kLeftCentre, {144, 95, 60, 30}},
        {AnchorPoint::kRightCentre, {36, 95, 60, 30}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(place_beside(anchor, 60, 30, c.point, 4, 800, 600), c.expected)
            << static_cast<int>(c.point);
    // Near the edges the layer is pushed back inside.
    EXPECT_EQ(place_beside({780, 590, 20, 10}, 60, 30, AnchorPoint::kTopLeft, 4, 800, 600),
              (LayerRect{740, 570, 60, 30}));
    EXPECT_EQ(place_beside({0, 0, 20, 10}, 60, 30, AnchorPoint::kRightCentre, 4, 800, 600),
              (LayerRect{0, 0, 60, 30}));
}

TEST(LayerPlacement, MenusEnterFromFivePointsTowardsTheirAnchor) {
    EXPECT_EQ(anchored_entrance(AnchorPoint::kTopLeft).dy, -5);
    EXPECT_EQ(anchored_entrance(AnchorPoint::kBottomCentre).dy, 5);
    EXPECT_EQ(anchored_entrance(AnchorPoint::kLeftCentre).dx, -5);
    EXPECT_EQ(anchored_entrance(AnchorPoint::kRightCentre).dx, 5);
    EXPECT_EQ(anchored_entrance(AnchorPoint::kTopRight).duration, 130ms);
}

TEST(LayerPlacement, TheEasingRisesFromZeroToOneAndLeadsTheLinearPace) {
    EXPECT_EQ(ease_out(0), 0);
    EXPECT_EQ(ease_out(1), 1);
    EXPECT_EQ(ease_out(-1), 0);
    EXPECT_EQ(ease_out(2), 1);
    double last = 0;
    for (int i = 1; i < 100; ++i) {
        const double v = ease_out(i / 100.0);
        EXPECT_GT(v, last);
        EXPECT_GT(v, i / 100.0);  // an ease-out curve is ahead of linear time
        last = v;
    }
    // At u = x(0.5) the curve is at y(0.5): t = 0.5 gives x = 0.33125, y = 0.875.
    EXPECT_NEAR(ease_out(0.33125), 0.875, 1e-6);
}

class FakeClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point now() const override { return now_; }
    std::chrono::system_clock::time_point wall_now() const override { return {}; }
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point(50s);
};

class LayerHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gui_testing::init()) << "no display: run under scripts/with-display";
        window_ = std::make_unique<Gtk::Window>();
        window_->set_decorated(false);
        window_->set_default_size(640, 480);
        host_ = std::make_unique<WindowHost>(*window_);
        host_->frames().set_clock(&clock_);
        screen_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        trigger_ = Gtk::make_managed<Gtk::Button>("menu");
        trigger_->set_halign(Gtk::Align::START);
        trigger_->set_margin_start(200);
        trigger_->set_margin_top(100);
        below_ = Gtk::make_managed<Gtk::Button>("below");
        below_->set_halign(Gtk::Align::START);
        below_->set_margin_start(20);
        below_->set_margin_top(200);
        screen_->append(*trigger_);
        screen_->append(*below_);
        host_->layers().set_screen(screen_);
        ASSERT_TRUE(gui_testing::show(*window_));
    }
    void TearDown() override {
        host_.reset();
        window_.reset();
    }

    // A layer's content: a box of a fixed size holding the given children.
    static Gtk::Box* panel(int width, int height) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        box->set_size_request(width, height);
        box->set_halign(Gtk::Align::START);
        box->set_valign(Gtk::Align::START);
        return box;
    }

    std::optional<gui_testing::Bounds> where(Gtk::Widget& w) {
        return gui_testing::bounds(w, host_->layers().widget());
    }
    bool laid_out(Gtk::Widget& w) {
        return gui_testing::pump_until([&] { return w.get_mapped() && w.get_width() > 0; });
    }
    Gtk::Widget* focused_within(Gtk::Widget& ancestor) {
        for (auto* w = window_->get_focus(); w; w = w->get_parent()) {
            if (w == &ancestor)
                return window_->get_focus();
        }
        return nullptr;
    }
    bool focus_in(Gtk::Widget& widget) {
        return gui_testing::pump_until([&] {
            for (auto* w = window_->get_focus(); w; w = w->get_parent()) {
                if (w == &widget)
                    return true;
            }
            return false;
        });
    }

    FakeClock clock_;
    std::unique_ptr<Gtk::Window> window_;
    std::unique_ptr<WindowHost> host_;
    Gtk::Box* screen_ = nullptr;
    Gtk::Button* trigger_ = nullptr;
    Gtk::Button* below_ = nullptr;
};

TEST_F(LayerHostTest, LayersStackByPriorityWhateverTheOrderTheyOpenIn) {
    auto& layers = host_->layers();
    auto* toast = panel(300, 200);
    auto* picker = panel(300, 200);
    auto* overlay = panel(300, 200);
    const auto toast_id = layers.open(*toast, {.name = "toast", .priority = 20});
    const auto picker_id = layers.open(*picker, {.name = "picker", .priority = 10});
    layers.open(*overlay, {.name = "connection", .priority = 10});
    EXPECT_EQ(layers.open_layers(), (std::vector<std::string>{"picker", "connection", "toast"}));
    // Drawn and hit in that order: the toast is on top where they overlap.
    ASSERT_TRUE(laid_out(*toast));
    auto* hit = layers.widget().pick(10, 10);
    EXPECT_TRUE(hit == toast || (hit && hit->is_ancestor(*toast)));
    std::vector<Gtk::Widget*> order;
    for (auto* c = layers.widget().get_first_child(); c; c = c->get_next_sibling())
        order.push_back(c);
    ASSERT_EQ(order.size(), 4u);  // the screen, then the three layers
    EXPECT_EQ(order[1], picker);
    EXPECT_EQ(order[2], overlay);
    EXPECT_EQ(order[3], toast);

    // The window's facts name them, and closing takes a layer out of both.
    WindowFacts facts;
    auto watch = host_->frames().on_upkeep([&](const WindowFacts& f) { facts = f; });
    layers.close(picker_id);
    ASSERT_TRUE(gui_testing::pump_until([&] { return facts.open_layers.size() == 2; }));
    EXPECT_EQ(facts.open_layers, (std::vector<std::string>{"connection", "toast"}));
    EXPECT_FALSE(layers.is_open(picker_id));
    EXPECT_TRUE(layers.is_open(toast_id));
}

TEST_F(LayerHostTest, AnAnchoredLayerSitsBesideItsAnchor) {
    auto& layers = host_->layers();
    ASSERT_TRUE(laid_out(*trigger_));
    const auto anchor = where(*trigger_);
    ASSERT_TRUE(anchor);
    struct Case {
        AnchorPoint point;
        double x;
        double y;
    };
    const Case cases[] = {
        {AnchorPoint::kTopLeft, anchor->x, anchor->y + anchor->height + 6},
        {AnchorPoint::kTopRight, anchor->x + anchor->width - 120, anchor->y + anchor->height + 6},
        {AnchorPoint::kBottomLeft, anchor->x, anchor->y - 6 - 40},
        {AnchorPoint::kLeftCentre, anchor->x + anchor->width + 6,
         anchor->y + anchor->height / 2 - 20},
    };
    for (const auto& c : cases) {
        auto* menu = panel(120, 40);
        const auto id = layers.open(*menu, {.name = "menu",
                                            .priority = 10,
                                            .anchor = trigger_,
                                            .anchor_point = c.point,
                                            .gap = 6});
        ASSERT_TRUE(laid_out(*menu));
        const auto placed = where(*menu);
        ASSERT_TRUE(placed);
        EXPECT_NEAR(placed->x, c.x, 1) << static_cast<int>(c.point);
        EXPECT_NEAR(placed->y, c.y, 1) << static_cast<int>(c.point);
        layers.close(id);
    }
}

TEST_F(LayerHostTest, APressOutsideALayerIsReportedOnceAndOneInsideIsNot) {
    auto& layers = host_->layers();
    int outside = 0;
    int below_clicked = 0;
    below_->signal_clicked().connect([&] { ++below_clicked; });
    auto* menu = panel(120, 60);
    auto* item = Gtk::make_managed<Gtk::Button>("item");
    int item_clicked = 0;
    item->signal_clicked().connect([&] { ++item_clicked; });
    menu->append(*item);
    const auto id = layers.open(*menu, {.name = "menu",
                                        .priority = 10,
                                        .anchor = trigger_,
                                        .anchor_point = AnchorPoint::kTopLeft,
                                        .on_outside_press = [&] { ++outside; }});
    ASSERT_TRUE(laid_out(*menu) && laid_out(*below_));

    const auto inside_item = where(*item);
    ASSERT_TRUE(gui_testing::xdotool_click(host_->layers().widget(), inside_item->x + 5,
                                           inside_item->y + 5));
    ASSERT_TRUE(gui_testing::pump_until([&] { return item_clicked == 1; }));
    EXPECT_EQ(outside, 0);

    // The press outside is reported, and still reaches what lies there.
    const auto target = where(*below_);
    ASSERT_TRUE(gui_testing::xdotool_click(host_->layers().widget(), target->x + 5, target->y + 5));
    ASSERT_TRUE(gui_testing::pump_until([&] { return below_clicked == 1; }));
    EXPECT_EQ(outside, 1);
    EXPECT_TRUE(layers.is_open(id));  // closing is its owner's call
}

TEST_F(LayerHostTest, AModalLayerTakesPressesBelowItAndKeepsTheKeyboardInside) {
    auto& layers = host_->layers();
    int below_clicked = 0;
    below_->signal_clicked().connect([&] { ++below_clicked; });
    int dismissed = 0;
    auto* dialog = panel(200, 100);
    dialog->set_halign(Gtk::Align::CENTER);
    dialog->set_valign(Gtk::Align::CENTER);
    auto* first = Gtk::make_managed<Gtk::Entry>();
    auto* second = Gtk::make_managed<Gtk::Entry>();
    dialog->append(*first);
    dialog->append(*second);
    const auto outside_handle = FocusHandle::make();
    host_->bind_focus(outside_handle, *below_);
    layers.open(*dialog, {.name = "dialog",
                          .priority = 30,
                          .key_context = "Dialog",
                          .modal = true,
                          .on_outside_press = [&] { ++dismissed; }});
    ASSERT_TRUE(laid_out(*dialog));
    // Opening moves the keyboard into the dialog.
    ASSERT_TRUE(focus_in(*first));

    const auto target = where(*below_);
    ASSERT_TRUE(gui_testing::xdotool_click(host_->layers().widget(), target->x + 5, target->y + 5));
    ASSERT_TRUE(gui_testing::pump_until([&] { return dismissed == 1; }));
    EXPECT_EQ(below_clicked, 0);

    // Tab and Shift+Tab go round inside the dialog.
    const char* keys[] = {"Tab", "Tab", "shift+Tab"};
    Gtk::Entry* expected[] = {second, first, second};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(gui_testing::xdotool_key(keys[i]));
        ASSERT_TRUE(focus_in(*expected[i])) << "after key " << i;
    }

    // Focus asked for outside the dialog comes back into it.
    host_->focus(outside_handle);
    const auto before = host_->frames().frames();
    ASSERT_TRUE(gui_testing::pump_until([&] { return host_->frames().frames() > before; }));
    gui_testing::pump_until([&] { return false; }, 100ms);
    EXPECT_NE(focused_within(*dialog), nullptr);
    EXPECT_FALSE(below_->has_focus());
}

TEST_F(LayerHostTest, AnEntranceSlidesAndFadesInOnTheFrameClock) {
    auto settings = Gtk::Settings::get_default();
    settings->property_gtk_enable_animations() = true;
    auto& layers = host_->layers();
    auto* menu = panel(120, 40);
    const auto start = clock_.now_;
    const auto id = layers.open(*menu, {.name = "menu",
                                        .priority = 10,
                                        .anchor = trigger_,
                                        .anchor_point = AnchorPoint::kTopLeft,
                                        .gap = 4,
                                        .entrance = anchored_entrance(AnchorPoint::kTopLeft)});
    ASSERT_TRUE(laid_out(*menu));
    const auto anchor = where(*trigger_);
    const double rest_y = anchor->y + anchor->height + 4;
    struct Step {
        std::chrono::milliseconds at;
        double progress;
    };
    // u = 0.33375 is where the curve reaches 0.875.
    const Step steps[] = {{0ms, 0}, {43ms, ease_out(43.0 / 130)}, {130ms, 1}, {400ms, 1}};
    for (const auto& step : steps) {
        clock_.now_ = start + step.at;
        host_->notify();
        ASSERT_TRUE(gui_testing::pump_until([&] {
            const auto placed = where(*menu);
            return placed && std::abs(layers.opacity(id) - step.progress) < 1e-9 &&
                   std::abs(placed->y - std::round(rest_y - 5 * (1 - step.progress))) < 0.5;
        })) << "at "
            << step.at.count() << " ms: opacity " << layers.opacity(id);
        EXPECT_NEAR(menu->get_opacity(), step.progress, 1.0 / 255);  // kept in 8 bits
    }
    EXPECT_TRUE(gui_testing::pump_until([&] { return !host_->frames().animating(); }));

    // With reduced motion a layer shows at rest at once.
    layers.set_reduced_motion(true);
    auto* other = panel(50, 50);
    const auto still = layers.open(
        *other,
        {.name = "menu", .priority = 10, .entrance = anchored_entrance(AnchorPoint::kTopLeft)});
    EXPECT_EQ(layers.opacity(still), 1);
    settings->property_gtk_enable_animations() = false;
}

}  // namespace layers_test
