// The triage key in the real client's window, on the demo mailbox with its real engine, on a
// virtual display (run it through scripts/with-display): "e" typed with xdotool to the next
// painted frame. Client work is the key's own handling (from the action's dispatch to the end of
// the event's processing) plus the work of the frame that follows it (layout and paint); the wait
// for the frame clock between them is idle time and is reported apart, with the whole latency.
// Between two presses "z" undoes the archive, so the same rows serve every press.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/applicationwindow.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "parvex_client/app/actions.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/actions.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace {

using namespace std::chrono_literals;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// One press: when its action was dispatched, when the event's processing ended, and the first
// frame after it (its start and the end of its paint).
struct Press {
    Clock::time_point dispatched{};
    Clock::time_point handled{};
    Clock::time_point frame_start{};
    Clock::time_point painted{};
    bool armed = false;
    bool done = false;

    static gboolean on_handled(gpointer data) {
        static_cast<Press*>(data)->handled = Clock::now();
        return G_SOURCE_REMOVE;
    }
    static void on_before_paint(Press* p) {
        if (p->armed && p->handled != Clock::time_point{} && p->frame_start == Clock::time_point{})
            p->frame_start = Clock::now();
    }
    static void on_after_paint(Press* p) {
        if (p->armed && p->frame_start != Clock::time_point{} && !p->done) {
            p->painted = Clock::now();
            p->done = true;
        }
    }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void BM_TriageKeyToPaintedFrame(benchmark::State& state) {
    auto opened = DemoClient::open({});
    if (!opened.ok()) {
        state.SkipWithError(("the client did not start: " + opened.error()).c_str());
        return;
    }
    auto demo = std::move(opened).value();
    auto& window = demo->client().window();
    if (!demo->wait_for_mailbox() || !gt::show(window) || !demo->settle()) {
        state.SkipWithError("the mailbox was not shown");
        return;
    }
    auto& mail = demo->mail();

    Press press;
    // Root first in the capture phase: this sees the action before MailApp handles it.
    auto watch = parvex_client::ui::on_action(
        window, std::string(parvex_client::app::actions::kArchiveMail),
        parvex_client::ui::Phase::kCapture, [&press](const parvex_client::keys::Action&) {
            if (press.armed && press.dispatched == Clock::time_point{}) {
                press.dispatched = Clock::now();
                // Runs as soon as the key event's processing has returned to the main loop.
                g_idle_add_full(G_PRIORITY_HIGH, &Press::on_handled, &press, nullptr);
            }
            return false;
        });
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    const gulong before = g_signal_connect_swapped(clock, "before-paint",
                                                   G_CALLBACK(&Press::on_before_paint), &press);
    const gulong after =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(&Press::on_after_paint), &press);

    std::vector<double> work;
    std::vector<double> handling;
    std::vector<double> frame;
    std::vector<double> latency;
    for (auto _ : state) {
        // The list in force again after the last undo (a fresh window may be on its way).
        state.PauseTiming();
        (void)gt::pump_until([&] { return mail.snapshot && !mail.rows_shown().empty(); }, 30s);
        state.ResumeTiming();
        const auto shown = mail.rows_shown();
        if (shown.empty() || !mail.snapshot) {
            state.SkipWithError(("no row to archive after " + std::to_string(work.size()) +
                                 " presses in " + mail.list.folder + ", " +
                                 std::to_string(mail.snapshot ? mail.snapshot->rows.size() : 0) +
                                 " rows, " + std::to_string(mail.list.provisional.size()) +
                                 " hidden, current " +
                                 std::to_string(mail.current_list_snapshot() != nullptr))
                                    .c_str());
            break;
        }
        const std::string row = mail.selected.value_or(shown.front().id);
        const auto revision = mail.snapshot->revision;
        press = Press{};
        press.armed = true;
        if (!gt::xdotool_key("e") || !gt::pump_until([&] { return press.done; }, 20s)) {
            state.SkipWithError("the key was not handled or nothing was painted");
            break;
        }
        handling.push_back(ms_between(press.dispatched, press.handled));
        frame.push_back(ms_between(press.frame_start, press.painted));
        work.push_back(handling.back() + frame.back());
        latency.push_back(ms_between(press.dispatched, press.painted));
        press.armed = false;

        // Out of the measured time: the engine's answer, then "z" puts the row back.
        state.PauseTiming();
        const auto in_inbox = [&] {
            const auto& rows = mail.snapshot->rows;
            return std::any_of(rows.begin(), rows.end(),
                               [&](const auto& r) { return r.id == row; });
        };
        const bool archived = gt::pump_until(
            [&] { return mail.snapshot && mail.snapshot->revision > revision && !in_inbox(); },
            30s);
        const bool undone = archived && gt::xdotool_key("z") &&
                            gt::pump_until([&] { return mail.snapshot && in_inbox(); }, 30s) &&
                            demo->settle(200ms);
        state.ResumeTiming();
        if (!undone) {
            state.SkipWithError("the archive was not answered or not undone");
            break;
        }
    }
    g_signal_handler_disconnect(clock, before);
    g_signal_handler_disconnect(clock, after);
    watch.reset();
    state.counters["work_p50_ms"] = percentile(work, 0.5);
    state.counters["work_p99_ms"] = percentile(work, 0.99);
    state.counters["work_max_ms"] = percentile(work, 1.0);
    state.counters["key_p99_ms"] = percentile(handling, 0.99);
    state.counters["frame_p99_ms"] = percentile(frame, 0.99);
    state.counters["latency_p99_ms"] = percentile(latency, 0.99);
    demo->close();
}
BENCHMARK(BM_TriageKeyToPaintedFrame)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
