#include "parvex_client/ui/frame.hpp"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace frame_test {
using namespace parvex_client;
using namespace parvex_client::ui;
using namespace std::chrono_literals;

class FakeClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point now() const override { return now_; }
    std::chrono::system_clock::time_point wall_now() const override { return {}; }
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point(100s);
};

// Counts every frame of a frame clock, whoever asked for it.
class TickCounter {
  public:
    explicit TickCounter(Gtk::Widget& widget) {
        clock_ = gtk_widget_get_frame_clock(widget.gobj());
        handler_ =
            g_signal_connect_swapped(clock_, "after-paint", G_CALLBACK(&TickCounter::tick), this);
    }
    ~TickCounter() { g_signal_handler_disconnect(clock_, handler_); }
    int ticks() const { return ticks_; }
    std::chrono::steady_clock::time_point last() const { return last_; }

    // Waits until no frame has come for a while: the window has settled.
    bool settle() {
        return gui_testing::pump_until(
            [this] { return std::chrono::steady_clock::now() - last_ > 300ms; });
    }

  private:
    static void tick(TickCounter* self) {
        ++self->ticks_;
        self->last_ = std::chrono::steady_clock::now();
    }
    GdkFrameClock* clock_;
    gulong handler_;
    int ticks_ = 0;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The entry itself, or the text widget inside it, has the keyboard.
bool focus_within(Gtk::Window& window, Gtk::Widget* widget) {
    for (auto* w = window.get_focus(); w; w = w->get_parent()) {
        if (w == widget)
            return true;
    }
    return false;
}

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gui_testing::init()) << "no display: run under scripts/with-display";
        screen_ = std::make_unique<Gtk::Box>();
        window_ = std::make_unique<Gtk::Window>();
        window_->set_decorated(false);
        window_->set_default_size(640, 480);
        host_ = std::make_unique<WindowHost>(*window_);
        host_->layers().set_screen(screen_.get());
        host_->frames().set_clock(&clock_);
        ASSERT_TRUE(gui_testing::show(*window_));
    }
    void TearDown() override {
        host_.reset();
        window_.reset();
        screen_.reset();
    }

    FakeClock clock_;
    // GTK objects are made once GTK has started, in SetUp.
    std::unique_ptr<Gtk::Box> screen_;
    std::unique_ptr<Gtk::Window> window_;
    std::unique_ptr<WindowHost> host_;
};

TEST_F(FrameTest, ManyNotifiesGiveOneFrameThatRunsUpkeepThenSyncThenFrameEnd) {
    auto& frames = host_->frames();
    std::vector<std::string> order;
    WindowFacts seen;
    auto upkeep = frames.on_upkeep([&](const WindowFacts& f) {
        order.push_back("upkeep");
        seen = f;
    });
    auto sync = frames.on_sync([&](const WindowFacts&) { order.push_back("sync"); });
    auto end = frames.on_frame_end([&](const WindowFacts&) { order.push_back("end"); });
    TickCounter counter(*window_);
    ASSERT_TRUE(counter.settle());
    order.clear();

    const auto before = frames.frames();
    for (int i = 0; i < 10; ++i)
        host_->notify();
    ASSERT_TRUE(gui_testing::pump_until([&] { return frames.frames() > before; }));
    ASSERT_TRUE(counter.settle());
    EXPECT_EQ(frames.frames(), before + 1);
    EXPECT_EQ(order, (std::vector<std::string>{"upkeep", "sync", "end"}));
    // The facts describe the window, at the injected time.
    EXPECT_EQ(seen.width, 640);
    EXPECT_EQ(seen.height, 480);
    EXPECT_TRUE(seen.active);
    EXPECT_EQ(seen.now, clock_.now_);
    EXPECT_FALSE(frames.animating());
}

TEST_F(FrameTest, AnIdleWindowAsksForNoFramesAndAnimationsStopTheClockWhenDone) {
    auto& frames = host_->frames();
    int animation_frames = 0;
    auto step = frames.on_sync([&](const WindowFacts&) {
        if (animation_frames > 0 && --animation_frames > 0)
            frames.request_animation_frame();
    });
    TickCounter counter(*window_);
    ASSERT_TRUE(counter.settle());

    // Idle: not one frame in a second.
    const int idle_start = counter.ticks();
    gui_testing::pump_for(1s);
    EXPECT_EQ(counter.ticks(), idle_start);

    // An animation of five frames keeps the clock running for them, then lets it stop.
    const auto before = frames.frames();
    animation_frames = 5;
    host_->notify();
    ASSERT_TRUE(gui_testing::pump_until([&] { return animation_frames == 0; }));
    ASSERT_TRUE(counter.settle());
    EXPECT_EQ(frames.frames(), before + 5);
    EXPECT_FALSE(frames.animating());
    const int after_animation = counter.ticks();
    gui_testing::pump_for(1s);
    EXPECT_EQ(counter.ticks(), after_animation);
}

TEST_F(FrameTest, AfterFrameWorkRunsOnceWhenTheFrameHasBeenPainted) {
    auto& frames = host_->frames();
    std::vector<std::string> order;
    int ran = 0;
    auto sync = frames.on_sync([&](const WindowFacts&) {
        order.push_back("sync");
        if (order.size() == 1)
            frames.after_frame([&] {
                order.push_back("after");
                ++ran;
            });
    });
    host_->notify();
    ASSERT_TRUE(gui_testing::pump_until([&] { return ran == 1; }));
    host_->notify();
    ASSERT_TRUE(gui_testing::pump_until([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"sync", "after", "sync"}));
    EXPECT_EQ(ran, 1);

    // Queued outside a frame, it still gets a frame to run after.
    bool outside = false;
    frames.after_frame([&] { outside = true; });
    EXPECT_TRUE(gui_testing::pump_until([&] { return outside; }));
}

TEST_F(FrameTest, FocusHandlesMoveFocusAfterTheViewsOfTheFrameSynced) {
    auto& frames = host_->frames();
    const auto search = FocusHandle::make();
    const auto unknown = FocusHandle::make();
    Gtk::Entry* created = nullptr;
    // The view creates its entry in the same frame the focus is asked for.
    auto sync = frames.on_sync([&](const WindowFacts&) {
        if (created)
            return;
        created = Gtk::make_managed<Gtk::Entry>();
        screen_->append(*created);
        host_->bind_focus(search, *created);
    });
    host_->focus(search);
    ASSERT_TRUE(
        gui_testing::pump_until([&] { return created && focus_within(*window_, created); }));
    EXPECT_EQ(host_->focus_widget(search), created);

    WindowFacts facts;
    auto watch = frames.on_upkeep([&](const WindowFacts& f) { facts = f; });
    host_->notify();
    ASSERT_TRUE(gui_testing::pump_until([&] { return facts.focused == search; }));

    // A handle named nowhere moves nothing.
    host_->focus(unknown);
    const auto before = frames.frames();
    ASSERT_TRUE(gui_testing::pump_until([&] { return frames.frames() > before; }));
    EXPECT_TRUE(focus_within(*window_, created));

    // A widget that goes takes its handle's name with it.
    screen_->remove(*created);
    EXPECT_EQ(host_->focus_widget(search), nullptr);
    const auto removed_at = frames.frames();
    host_->notify();
    ASSERT_TRUE(gui_testing::pump_until([&] { return frames.frames() > removed_at; }));
    EXPECT_FALSE(facts.focused);
}

}  // namespace frame_test
