// The thread list of the real client over a demo engine grown to 10,000 conversations, on a
// virtual display (bash scripts/with-display build/bench/bench_thread_list):
// - scrolling the whole list one step per frame: the worst, 99th-percentile and median frame of
//   the client's own work in processor time (MailApp's frame and the views' sync, then the
//   layout), the drawing apart (snapshots and the virtual display's software renderer), whole
//   frames in wall time, and the row widgets alive;
// - a jump to offset 5,000: frames from its window's answer being applied until its rows are
//   painted;
// - a row leaving with its exit: the frames painted during the exit and their spacing.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/shell/grown_mailbox.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/inbox/thread_list_view.hpp"
#include "parvex_client/ui/list/virtual_list.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace {

namespace gt = parvex_client::ui::gui_testing;
namespace shell = parvex_client::shell::testing;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kGrown = 10'000;

// The main thread's processor time: what a frame cost the client, whatever else the machine
// runs meanwhile (wall times on a loaded machine say more about the load than the client).
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Frame timings from the window's frame clock, each frame cut in three: the client's update
// (MailApp's frame and the views' sync), the layout (measuring and placing widgets, to the end of
// the clock's layout phase) and the drawing (snapshots and the virtual display's software
// renderer, to after-paint).
struct FrameTimer {
    std::vector<double> frame_ms;   // wall time, before-paint to after-paint
    std::vector<double> update_ms;  // processor time, before-paint to the views' sync
    std::vector<double> client_ms;  // processor time, before-paint to the layout's end
    std::vector<double> draw_ms;    // processor time, the layout's end to after-paint
    std::vector<Clock::time_point> ends;
    parvex_client::ui::Subscription end_of_sync;
    Clock::time_point started{};
    double cpu_started = 0;
    double cpu_laid_out = 0;
    bool in_frame = false;
    gulong before = 0;
    gulong layout = 0;
    gulong after = 0;
    GdkFrameClock* clock = nullptr;

    void attach(Gtk::Widget& widget, parvex_client::ui::FrameScheduler& frames) {
        end_of_sync = frames.on_frame_end([this](const parvex_client::WindowFacts&) {
            if (in_frame)
                update_ms.push_back(thread_cpu_ms() - cpu_started);
        });
        clock = gtk_widget_get_frame_clock(widget.gobj());
        before = g_signal_connect_swapped(clock, "before-paint", G_CALLBACK(&FrameTimer::on_before),
                                          this);
        // Connected after the window's own layout handler, so it runs once the layout is done
        // (the clock may lay out more than once a frame; the last counts).
        layout =
            g_signal_connect_swapped(clock, "layout", G_CALLBACK(&FrameTimer::on_layout), this);
        after =
            g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(&FrameTimer::on_after), this);
    }
    void detach() {
        end_of_sync = {};
        g_signal_handler_disconnect(clock, before);
        g_signal_handler_disconnect(clock, layout);
        g_signal_handler_disconnect(clock, after);
    }
    static void on_before(FrameTimer* self) {
        self->started = Clock::now();
        self->cpu_started = thread_cpu_ms();
        self->cpu_laid_out = self->cpu_started;
        self->in_frame = true;
    }
    static void on_layout(FrameTimer* self) {
        if (self->in_frame)
            self->cpu_laid_out = thread_cpu_ms();
    }
    static void on_after(FrameTimer* self) {
        if (!self->in_frame)
            return;
        self->in_frame = false;
        const double cpu = thread_cpu_ms();
        self->client_ms.push_back(self->cpu_laid_out - self->cpu_started);
        self->draw_ms.push_back(cpu - self->cpu_laid_out);
        const auto now = Clock::now();
        self->frame_ms.push_back(
            std::chrono::duration<double, std::milli>(now - self->started).count());
        self->ends.push_back(now);
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

struct Scene {
    shell::GrownMailbox mailbox;
    std::unique_ptr<shell::DemoClient> demo;

    bool open() {
        if (!gt::init())
            return false;
        auto grown = shell::grow_demo_mailbox(kGrown);
        if (!grown.ok())
            return false;
        mailbox = std::move(grown).value();
        auto opened =
            shell::DemoClient::open({.width = 1380, .height = 900, .data_dir = mailbox.data_dir});
        if (!opened.ok())
            return false;
        demo = std::move(opened).value();
        return demo->wait_for_mailbox(120s) &&
               gt::pump_until([&] { return list().size() >= kGrown - 100; }, 60s) && demo->settle();
    }
    ~Scene() {
        if (demo)
            demo->close();
        demo.reset();
        shell::remove_grown_mailbox(mailbox);
    }
    parvex_client::ui::VirtualList& list() { return demo->client().view().thread_list().list(); }
    Gtk::Widget& window() { return demo->client().window(); }
    Glib::RefPtr<Gtk::Adjustment> adjustment() {
        return dynamic_cast<Gtk::ScrolledWindow&>(list().widget()).get_vadjustment();
    }
    // Every row in view shows a loaded conversation.
    bool rows_loaded() {
        const auto [first, end] = list().visible_range();
        if (end <= first || list().layout_pending())
            return false;
        for (std::size_t i = first; i < end; ++i) {
            auto* row = list().row_widget(i);
            if (!row || row->get_name() == "row-placeholder")
                return false;
        }
        return true;
    }
};

void BM_ScrollTheWholeList(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no display or no engine: run under scripts/with-display");
        return;
    }
    auto adj = scene.adjustment();
    const double step = static_cast<double>(state.range(0));
    for (auto _ : state) {
        adj->set_value(0);
        scene.demo->settle();
        FrameTimer timer;
        timer.attach(scene.window(), scene.demo->client().host().frames());
        struct Drive {
            Glib::RefPtr<Gtk::Adjustment> adj;
            double step;
            parvex_client::ui::VirtualList* list;
            std::size_t most_alive = 0;
            bool done = false;
        } drive{adj, step, &scene.list()};
        const guint tick = gtk_widget_add_tick_callback(
            GTK_WIDGET(scene.window().gobj()),
            [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
                auto* d = static_cast<Drive*>(data);
                d->most_alive = std::max(d->most_alive, d->list->live_rows());
                const double next = d->adj->get_value() + d->step;
                if (next >= d->adj->get_upper() - d->adj->get_page_size()) {
                    d->done = true;
                    return G_SOURCE_REMOVE;
                }
                d->adj->set_value(next);
                return G_SOURCE_CONTINUE;
            },
            &drive, nullptr);
        gt::pump_until([&] { return drive.done; }, std::chrono::minutes(10));
        if (!drive.done)
            gtk_widget_remove_tick_callback(GTK_WIDGET(scene.window().gobj()), tick);
        timer.detach();
        const auto over_16 = [](const std::vector<double>& ms) {
            return static_cast<double>(
                std::count_if(ms.begin(), ms.end(), [](double v) { return v > 16; }));
        };
        state.counters["frames"] = static_cast<double>(timer.frame_ms.size());
        // Wall time of whole frames on this machine under its load and the software renderer.
        state.counters["frame_p99_ms"] = percentile(timer.frame_ms, 0.99);
        state.counters["frame_median_ms"] = percentile(timer.frame_ms, 0.5);
        // The client's own work in processor time: update, sync and layout.
        state.counters["client_worst_ms"] = percentile(timer.client_ms, 1.0);
        state.counters["client_p99_ms"] = percentile(timer.client_ms, 0.99);
        state.counters["client_median_ms"] = percentile(timer.client_ms, 0.5);
        state.counters["client_over_16ms"] = over_16(timer.client_ms);
        state.counters["update_p99_ms"] = percentile(timer.update_ms, 0.99);
        state.counters["update_median_ms"] = percentile(timer.update_ms, 0.5);
        // Snapshots and the software renderer's drawing.
        state.counters["draw_p99_ms"] = percentile(timer.draw_ms, 0.99);
        state.counters["draw_median_ms"] = percentile(timer.draw_ms, 0.5);
        state.counters["live_rows"] = static_cast<double>(drive.most_alive);
    }
}
// Pixels per frame: a brisk wheel (ten rows a frame) and a fling.
BENCHMARK(BM_ScrollTheWholeList)->Arg(360)->Arg(1800)->Iterations(1)->Unit(benchmark::kSecond);

void BM_JumpToOffset5000(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no display or no engine: run under scripts/with-display");
        return;
    }
    auto& mail = scene.demo->mail();
    for (auto _ : state) {
        scene.adjustment()->set_value(0);
        gt::pump_until([&] { return scene.rows_loaded() && mail.list.window_start == 0; }, 60s);
        scene.demo->settle();
        // Frames are counted from the one whose upkeep sees the window at 5,000 applied.
        struct Watch {
            parvex_client::app::MailApp* mail;
            std::uint64_t applied_at = 0;
            std::uint64_t frames = 0;
            bool applied = false;
        } watch{&mail};
        const guint tick = gtk_widget_add_tick_callback(
            GTK_WIDGET(scene.window().gobj()),
            [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
                auto* w = static_cast<Watch*>(data);
                ++w->frames;
                if (!w->applied && w->mail->list.window_start >= 4'975 &&
                    w->mail->list.window_start <= 5'000) {
                    w->applied = true;
                    w->applied_at = w->frames;
                }
                return G_SOURCE_CONTINUE;
            },
            &watch, nullptr);
        scene.adjustment()->set_value(scene.list().item_top(5'000));
        gt::pump_until([&] { return watch.applied && scene.rows_loaded(); }, 60s);
        // The frame after the last check painted the rows (rows_loaded reads the last layout).
        const std::uint64_t painted_at = watch.frames;
        gtk_widget_remove_tick_callback(GTK_WIDGET(scene.window().gobj()), tick);
        state.counters["frames_after_window"] =
            watch.applied ? static_cast<double>(painted_at - watch.applied_at + 1) : -1;
        state.counters["live_rows"] = static_cast<double>(scene.list().live_rows());
    }
}
BENCHMARK(BM_JumpToOffset5000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RowExit(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no display or no engine: run under scripts/with-display");
        return;
    }
    auto settings = Gtk::Settings::get_default();
    settings->property_gtk_enable_animations() = true;
    auto& mail = scene.demo->mail();
    for (auto _ : state) {
        scene.demo->settle();
        const auto drawn = mail.list_drawn();
        if (!drawn.rows || drawn.rows->size() < 4) {
            state.SkipWithError("no rows");
            break;
        }
        const std::string leaving = (*drawn.rows)[2].id;
        FrameTimer timer;
        timer.attach(scene.window(), scene.demo->client().host().frames());
        const auto started = Clock::now();
        mail.list.pointer_command = true;
        mail.triage_targets("archive", {leaving});
        mail.list.pointer_command = false;
        gt::pump_until([&] { return scene.list().ghosts() == 0 && Clock::now() - started > 200ms; },
                       10s);
        timer.detach();
        std::vector<double> gaps;
        std::size_t during = 0;
        for (std::size_t i = 0; i < timer.ends.size(); ++i) {
            if (timer.ends[i] - started <= 140ms)
                ++during;
            if (i > 0 && timer.ends[i] - started <= 140ms)
                gaps.push_back(
                    std::chrono::duration<double, std::milli>(timer.ends[i] - timer.ends[i - 1])
                        .count());
        }
        state.counters["frames_during_exit"] = static_cast<double>(during);
        state.counters["median_frame_gap_ms"] = percentile(gaps, 0.5);
        state.counters["worst_frame_gap_ms"] = percentile(gaps, 1.0);
        state.counters["client_worst_ms"] = percentile(timer.client_ms, 1.0);
    }
    settings->property_gtk_enable_animations() = false;
}
BENCHMARK(BM_RowExit)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
