// The desktop client on the demo mailbox, in this process with its real engine, on a virtual
// display (run it through scripts/with-display): the resident memory of the client and of its
// engine once the mailbox is shown, launch to the first painted mailbox on a warm data folder,
// and the frames an idle window asks for over 10 seconds (none), also with a text field focused
// while the caret blinks and after the desktop's blink timeout stops it.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/entry.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parvex_client/layout/window_view.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace {

using namespace std::chrono_literals;
using parvex_client::shell::testing::DemoClient;
using parvex_client::shell::testing::DemoOptions;
namespace gt = parvex_client::ui::gui_testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Kilobytes of resident memory of a process ("VmRSS" of /proc/<pid>/status), 0 when unknown.
double resident_kb(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            std::istringstream value(line.substr(6));
            double kb = 0;
            value >> kb;
            return kb;
        }
    }
    return 0;
}

// The engine this process started: a child named parvex-server.
std::string engine_pid() {
    const std::string self = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat))
            continue;
        const auto close = stat.rfind(')');
        const auto open = stat.find('(');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        if (ppid == self && stat.substr(open + 1, close - open - 1) == "parvex-server")
            return entry.path().filename().string();
    }
    return {};
}

// Counts the frames of a window's frame clock.
struct FrameCount {
    GdkFrameClock* clock = nullptr;
    gulong handler = 0;
    std::uint64_t frames = 0;
    explicit FrameCount(Gtk::Widget& window) {
        clock = gtk_widget_get_frame_clock(window.gobj());
        handler = g_signal_connect_swapped(clock, "before-paint", G_CALLBACK(&FrameCount::on_frame),
                                           this);
    }
    ~FrameCount() { g_signal_handler_disconnect(clock, handler); }
    static void on_frame(FrameCount* self) { ++self->frames; }
};

// The first painted frame, and the first that painted the mailbox with its rows.
struct Watch {
    DemoClient* demo;
    Clock::time_point start;
    double first_paint = -1;
    double mailbox_paint = -1;

    static void painted(Watch* w) {
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - w->start).count();
        if (w->first_paint < 0)
            w->first_paint = ms;
        const auto& view = w->demo->client().view().view();
        auto& mail = w->demo->mail();
        if (w->mailbox_paint < 0 && view.screen == parvex_client::screens::Screen::Mailbox &&
            mail.snapshot && !mail.snapshot->rows.empty())
            w->mailbox_paint = ms;
    }
};

std::unique_ptr<DemoClient> open_demo(benchmark::State& state, DemoOptions options = {}) {
    auto opened = DemoClient::open(std::move(options));
    if (!opened.ok()) {
        state.SkipWithError(("the client did not start: " + opened.error()).c_str());
        return nullptr;
    }
    return std::move(opened).value();
}

void BM_ResidentMemoryAfterStart(benchmark::State& state) {
    for (auto _ : state) {
        auto demo = open_demo(state);
        if (!demo)
            return;
        if (!demo->wait_for_mailbox() || !demo->settle()) {
            state.SkipWithError("the mailbox was not shown");
            return;
        }
        state.counters["client_mb"] = resident_kb("self") / 1024;
        const auto engine = engine_pid();
        state.counters["engine_mb"] = engine.empty() ? 0 : resident_kb(engine) / 1024;
        demo->close();
    }
}
BENCHMARK(BM_ResidentMemoryAfterStart)->Iterations(1)->Unit(benchmark::kSecond);

// From creating the client (window, bridge, engine start) to the end of the first frame that
// painted the mailbox with its rows, on a data folder the engine has opened before.
void BM_LaunchToFirstPaintedMailboxWarm(benchmark::State& state) {
    const fs::path dir =
        fs::temp_directory_path() / ("parvex-bench-launch-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // The first launch makes the mailbox and warms the files.
        auto demo = open_demo(state, {.data_dir = dir.string()});
        if (!demo || !demo->wait_for_mailbox()) {
            state.SkipWithError("the mailbox was not shown");
            return;
        }
    }
    std::vector<double> launch_ms;
    std::vector<double> startup_ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto demo = open_demo(state, {.data_dir = dir.string()});
        if (!demo)
            break;
        auto& client = demo->client();
        if (!gt::pump_until([&] { return client.window().get_realized(); }, 60s)) {
            state.SkipWithError("the window was not shown");
            break;
        }
        Watch watch{demo.get(), start};
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(client.window().gobj()));
        const gulong handler =
            g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(&Watch::painted), &watch);
        const bool painted = gt::pump_until([&] { return watch.mailbox_paint >= 0; }, 60s);
        g_signal_handler_disconnect(clock, handler);
        if (!painted) {
            state.SkipWithError("the mailbox was not painted");
            break;
        }
        launch_ms.push_back(watch.mailbox_paint);
        startup_ms.push_back(watch.first_paint);
        state.PauseTiming();
        demo->close();
        state.ResumeTiming();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (launch_ms.empty())
        return;
    std::sort(launch_ms.begin(), launch_ms.end());
    state.counters["median_ms"] = launch_ms[launch_ms.size() / 2];
    state.counters["worst_ms"] = launch_ms.back();
    state.counters["first_frame_ms"] = *std::min_element(startup_ms.begin(), startup_ms.end());
}
BENCHMARK(BM_LaunchToFirstPaintedMailboxWarm)->Iterations(5)->Unit(benchmark::kMillisecond);

// Frames the shown mailbox asks for while nothing happens, over 10 seconds.
void BM_IdleWindowFrames(benchmark::State& state) {
    for (auto _ : state) {
        auto demo = open_demo(state);
        if (!demo)
            return;
        if (!demo->wait_for_mailbox() || !demo->settle(1s)) {
            state.SkipWithError("the mailbox did not settle");
            return;
        }
        {
            FrameCount count(demo->client().window());
            gt::pump_for(10s);
            state.counters["frames_in_10s"] = static_cast<double>(count.frames);
        }
        demo->close();
    }
}
BENCHMARK(BM_IdleWindowFrames)->Iterations(1)->Unit(benchmark::kSecond);

// The same with a focused text field and the desktop's blinking caret: frames in the first
// 10 seconds after the last input, while it blinks, and in the 10 after the blink timeout.
void BM_IdleWindowFramesWithBlinkingCaret(benchmark::State& state) {
    for (auto _ : state) {
        auto demo = open_demo(state);
        if (!demo)
            return;
        if (!demo->wait_for_mailbox() || !demo->settle(1s)) {
            state.SkipWithError("the mailbox did not settle");
            return;
        }
        GtkSettings* settings = gtk_settings_get_default();
        int timeout = 0;
        g_object_get(settings, "gtk-cursor-blink-timeout", &timeout, nullptr);
        g_object_set(settings, "gtk-cursor-blink", TRUE, nullptr);
        auto* entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_halign(Gtk::Align::CENTER);
        entry->set_valign(Gtk::Align::START);
        auto layer = demo->client().host().layers().open(*entry, {.name = "bench-entry"});
        entry->grab_focus();
        demo->settle(50ms);
        {
            FrameCount blinking(demo->client().window());
            gt::pump_for(std::chrono::seconds(std::max(timeout, 1)));
            const auto during = blinking.frames;
            gt::pump_for(10s);
            state.counters["blink_timeout_s"] = timeout;
            state.counters["frames_while_blinking"] = static_cast<double>(during);
            state.counters["frames_in_10s_after"] = static_cast<double>(blinking.frames - during);
        }
        demo->client().host().layers().close(layer);
        g_object_set(settings, "gtk-cursor-blink", FALSE, nullptr);
        demo->close();
    }
}
BENCHMARK(BM_IdleWindowFramesWithBlinkingCaret)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
