// The virtual list on a 10,000-row list, on a virtual display (run it through
// scripts/with-display): scrolling the whole list one step per frame, with the worst and 99th
// percentile of the work each frame costs (layout and paint, from the frame clock's before-paint
// to its after-paint), the row widgets alive, and a jump to offset 5,000 (frames until its rows
// are painted).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "parvex_client/ui/list/virtual_list.hpp"
#include "parvex_client/ui/testing.hpp"

namespace {

using namespace parvex_client::ui;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRows = 10'000;
constexpr double kRowHeight = 56;

// Rows shaped like conversation rows: sender, subject and date.
class ConversationRows final : public RowFactory {
  public:
    Gtk::Widget* create_row() override {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        for (int i = 0; i < 3; ++i) {
            auto* label = Gtk::make_managed<Gtk::Label>();
            label->set_ellipsize(Pango::EllipsizeMode::END);
            label->set_hexpand(i == 1);
            box->append(*label);
        }
        return box;
    }
    void bind_row(Gtk::Widget& row, std::size_t index) override {
        auto* sender = dynamic_cast<Gtk::Label*>(row.get_first_child());
        auto* subject = dynamic_cast<Gtk::Label*>(sender->get_next_sibling());
        auto* date = dynamic_cast<Gtk::Label*>(subject->get_next_sibling());
        sender->set_text("Sender " + std::to_string(index % 97));
        subject->set_text("Subject of conversation " + std::to_string(index));
        date->set_text(std::to_string(1 + index % 28) + " Mar");
    }
};

// Frame timings from the window's frame clock: the whole frame (before-paint to after-paint),
// and its layout part (binding, measuring and placing rows: before-paint to paint); the rest is
// drawing and the software renderer's rasterising.
struct FrameTimer {
    std::vector<double> work_ms;
    std::vector<double> layout_ms;
    Clock::time_point started{};
    bool in_frame = false;
    gulong before = 0;
    gulong paint = 0;
    gulong after = 0;
    GdkFrameClock* clock = nullptr;

    void attach(Gtk::Widget& widget) {
        clock = gtk_widget_get_frame_clock(widget.gobj());
        before = g_signal_connect_swapped(clock, "before-paint", G_CALLBACK(&FrameTimer::on_before),
                                          this);
        paint = g_signal_connect_swapped(clock, "paint", G_CALLBACK(&FrameTimer::on_paint), this);
        after =
            g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(&FrameTimer::on_after), this);
    }
    void detach() {
        g_signal_handler_disconnect(clock, before);
        g_signal_handler_disconnect(clock, paint);
        g_signal_handler_disconnect(clock, after);
    }
    static double since(Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    }
    static void on_before(FrameTimer* self) {
        self->started = Clock::now();
        self->in_frame = true;
    }
    static void on_paint(FrameTimer* self) {
        if (self->in_frame)
            self->layout_ms.push_back(since(self->started));
    }
    static void on_after(FrameTimer* self) {
        if (!self->in_frame)
            return;
        self->in_frame = false;
        self->work_ms.push_back(since(self->started));
    }
};

struct Scene {
    ConversationRows rows;
    std::unique_ptr<VirtualList> list;
    std::unique_ptr<Gtk::Window> window;

    bool open() {
        if (!gui_testing::init())
            return false;
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(480, 900);
        list = std::make_unique<VirtualList>(rows);
        list->reset(kRows, kRowHeight);
        window->set_child(list->widget());
        return gui_testing::show(*window);
    }
    ~Scene() {
        list.reset();
        window.reset();
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

void BM_ScrollTenThousandRows(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no display: run under scripts/with-display");
        return;
    }
    auto adj = dynamic_cast<Gtk::ScrolledWindow&>(scene.list->widget()).get_vadjustment();
    const double step = state.range(0);
    for (auto _ : state) {
        FrameTimer timer;
        timer.attach(*scene.window);
        std::size_t most_alive = 0;
        adj->set_value(0);
        // One step per frame, from the frame clock, to the end of the list.
        struct Drive {
            Glib::RefPtr<Gtk::Adjustment> adj;
            double step;
            VirtualList* list;
            std::size_t* most_alive;
            bool done = false;
        } drive{adj, step, scene.list.get(), &most_alive};
        const guint tick = gtk_widget_add_tick_callback(
            GTK_WIDGET(scene.window->gobj()),
            [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
                auto* d = static_cast<Drive*>(data);
                *d->most_alive = std::max(*d->most_alive, d->list->live_rows());
                const double next = d->adj->get_value() + d->step;
                if (next >= d->adj->get_upper() - d->adj->get_page_size()) {
                    d->done = true;
                    return G_SOURCE_REMOVE;
                }
                d->adj->set_value(next);
                return G_SOURCE_CONTINUE;
            },
            &drive, nullptr);
        gui_testing::pump_until([&] { return drive.done; }, std::chrono::minutes(5));
        if (!drive.done)
            gtk_widget_remove_tick_callback(GTK_WIDGET(scene.window->gobj()), tick);
        timer.detach();
        state.counters["frames"] = static_cast<double>(timer.work_ms.size());
        state.counters["worst_frame_ms"] = percentile(timer.work_ms, 1.0);
        state.counters["p99_frame_ms"] = percentile(timer.work_ms, 0.99);
        state.counters["median_frame_ms"] = percentile(timer.work_ms, 0.5);
        state.counters["worst_layout_ms"] = percentile(timer.layout_ms, 1.0);
        state.counters["p99_layout_ms"] = percentile(timer.layout_ms, 0.99);
        state.counters["live_rows"] = static_cast<double>(most_alive);
    }
}
// Pixels per frame: a wheel-speed scroll and a fast fling.
BENCHMARK(BM_ScrollTenThousandRows)->Arg(120)->Arg(900)->Iterations(1)->Unit(benchmark::kSecond);

void BM_JumpToOffset5000(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no display: run under scripts/with-display");
        return;
    }
    for (auto _ : state) {
        scene.list->set_top({0, 0});
        gui_testing::pump_until([&] { return !scene.list->layout_pending(); });
        FrameTimer timer;
        timer.attach(*scene.window);
        scene.list->set_top({5'000, 0});
        gui_testing::pump_until([&] {
            return !scene.list->layout_pending() && scene.list->visible_range().first == 5'000 &&
                   !timer.work_ms.empty();
        });
        timer.detach();
        state.counters["frames_to_paint"] = static_cast<double>(timer.work_ms.size());
        state.counters["frame_ms"] = timer.work_ms.empty() ? 0 : timer.work_ms.back();
        state.counters["live_rows"] = static_cast<double>(scene.list->live_rows());
    }
}
BENCHMARK(BM_JumpToOffset5000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
