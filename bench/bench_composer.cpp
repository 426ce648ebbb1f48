// The composer in the desktop client on the demo mailbox with its real engine, on a virtual
// display (bash scripts/with-display build/bench/bench_composer): opening the composer on a reply
// to a ready, focused editor once the editor's web process is warm, and a keystroke typed in the
// editor page to the draft's next autosave request (the page reports after 300 ms of quiet, the
// client saves after 500 ms more), and typing into a 100 KB draft: each frame's client work, from
// the frame clock's update to its after-paint.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/applicationwindow.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "parvex_client/app/intent.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace {

using namespace std::chrono_literals;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;
using Clock = std::chrono::steady_clock;

std::unique_ptr<DemoClient> open_demo() {
    (void)parvex_client::shell::testing::test_application();
    auto opened = DemoClient::open({});
    if (!opened.ok() || !opened.value()->wait_for_mailbox())
        return nullptr;
    return std::move(opened).value();
}

Gtk::Widget* editor_view(DemoClient& demo) {
    auto* body = gt::find_by_name(demo.client().window(), "draft-body");
    for (auto* w = body ? body->get_first_child() : nullptr; w; w = w->get_next_sibling()) {
        if (std::string(G_OBJECT_TYPE_NAME(w->gobj())).find("WebView") != std::string::npos)
            return w;
    }
    return nullptr;
}

bool ready(DemoClient& demo) {
    auto& mail = demo.mail();
    return mail.composer && mail.composer->sync == parvex_client::composer::SyncState::Idle &&
           mail.composer->body.has_ready_editor();
}

void close_composer(DemoClient& demo) {
    auto& mail = demo.mail();
    if (mail.composer)
        mail.close_composer();
    (void)gt::pump_until([&] { return !mail.composer; }, 30s);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_ReplyOpenToFocusedEditor(benchmark::State& state) {
    auto demo = open_demo();
    if (!demo) {
        state.SkipWithError("the demo client did not start");
        return;
    }
    auto& mail = demo->mail();
    std::string thread;
    for (const auto& row : mail.snapshot->rows) {
        if (!row.id.starts_with(parvex_protocol::snapshot::kDraftRowPrefix)) {
            thread = row.id;
            break;
        }
    }
    mail.show_thread_with(thread);
    (void)gt::pump_until([&] { return mail.selected == thread; });
    // Warm: the editor's web process and page are up once.
    mail.compose_message("reply");
    (void)gt::pump_until([&] { return ready(*demo); }, 60s);
    close_composer(*demo);
    gt::pump_for(1500ms);
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        mail.compose_message("reply");
        mail.composer->full_page = true;  // shown on the composer page (the reader hosts inline)
        const bool ok = gt::pump_until(
            [&] {
                auto* view = editor_view(*demo);
                // The reply is typed into at once; the engine's draft completes it later.
                const bool page = mail.composer && mail.composer->body.has_ready_editor();
                if (page && view && !view->has_focus())
                    view->grab_focus();
                return page && view && view->has_focus();
            },
            30s);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(ms / 1000);
        if (ok)
            times.push_back(ms);
        (void)gt::pump_until([&] { return ready(*demo); }, 30s);
        close_composer(*demo);
        gt::pump_for(1500ms);  // a person reads on before the next reply: the page warms meanwhile
    }
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["max_ms"] = percentile(times, 1.0);
    demo->close();
}
BENCHMARK(BM_ReplyOpenToFocusedEditor)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The demo client with a new message's editor ready and its draft saved once; null (and the
// benchmark skipped) when the client did not start.
std::unique_ptr<DemoClient> open_new_message(benchmark::State& state) {
    auto demo = open_demo();
    if (!demo) {
        state.SkipWithError("the demo client did not start");
        return nullptr;
    }
    auto& mail = demo->mail();
    mail.compose_mail();
    (void)gt::pump_until([&] { return ready(*demo) && mail.composer->saved(); }, 60s);
    return demo;
}

void BM_KeystrokeToAutosaveRequest(benchmark::State& state) {
    auto demo = open_new_message(state);
    if (!demo)
        return;
    auto& mail = demo->mail();
    const auto saving = [&] {
        return std::any_of(mail.intents.begin(), mail.intents.end(), [](const auto& entry) {
            return entry.second.template get<parvex_client::app::Intent::SaveDraft>() != nullptr;
        });
    };
    std::vector<double> times;
    for (auto _ : state) {
        (void)gt::pump_until(
            [&] {
                auto* view = editor_view(*demo);
                if (view && !view->has_focus()) {
                    demo->client().window().present();
                    view->grab_focus();
                }
                return view && view->has_focus() && !saving() && mail.composer->saved();
            },
            30s);
        (void)gt::xdotool_key("a");
        const auto start = Clock::now();
        const bool ok = gt::pump_until(saving, 30s);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(ms / 1000);
        if (ok)
            times.push_back(ms);
    }
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["max_ms"] = percentile(times, 1.0);
    close_composer(*demo);
    demo->close();
}
BENCHMARK(BM_KeystrokeToAutosaveRequest)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Client work of each frame: from the frame clock's update to its after-paint.
struct ComposerFrameTimes {
    GdkFrameClock* clock = nullptr;
    gulong update = 0;
    gulong painted = 0;
    Clock::time_point started;
    bool in_frame = false;
    std::vector<double> ms;

    void attach(Gtk::Widget& widget) {
        clock = gtk_widget_get_frame_clock(widget.gobj());
        update =
            g_signal_connect_swapped(clock, "update", G_CALLBACK(+[](ComposerFrameTimes* self) {
                                         self->started = Clock::now();
                                         self->in_frame = true;
                                     }),
                                     this);
        painted = g_signal_connect_swapped(
            clock, "after-paint", G_CALLBACK(+[](ComposerFrameTimes* self) {
                if (!std::exchange(self->in_frame, false))
                    return;
                self->ms.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - self->started)
                        .count());
            }),
            this);
    }
    ~ComposerFrameTimes() {
        if (clock) {
            g_signal_handler_disconnect(clock, update);
            g_signal_handler_disconnect(clock, painted);
        }
    }
};

void BM_TypingInALargeDraft(benchmark::State& state) {
    auto demo = open_new_message(state);
    if (!demo)
        return;
    auto& mail = demo->mail();
    // About 100 KB of text in paragraphs.
    std::string text;
    while (text.size() < 100 * 1024)
        text += "The quarterly numbers look steady across every region we track this year.\n";
    mail.insert_composer_text(text);
    (void)gt::pump_until(
        [&] {
            return mail.composer && mail.composer->saved() &&
                   mail.composer->body.html.size() > 100 * 1024;
        },
        60s);
    (void)demo->settle();
    ComposerFrameTimes frames;
    frames.attach(demo->client().window());
    for (auto _ : state) {
        (void)gt::pump_until(
            [&] {
                auto* view = editor_view(*demo);
                if (view && !view->has_focus()) {
                    demo->client().window().present();
                    view->grab_focus();
                }
                return view && view->has_focus();
            },
            30s);
        const auto before = frames.ms.size();
        const auto start = Clock::now();
        for (const char* key : {"a", "b", "c", "d", "e", "f", "g", "h", "space", "BackSpace"})
            (void)gt::xdotool_key(key);
        // Through the page's change report and the autosave that follows it.
        (void)gt::pump_until(
            [&] { return mail.composer && mail.composer->saved() && frames.ms.size() > before; },
            30s);
        gt::pump_for(1500ms);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    auto sorted = frames.ms;
    std::sort(sorted.begin(), sorted.end());
    state.counters["frames"] = static_cast<double>(sorted.size());
    state.counters["p99_frame_ms"] = percentile(sorted, 0.99);
    state.counters["max_frame_ms"] = sorted.empty() ? 0 : sorted.back();
    state.counters["html_kb"] =
        mail.composer ? static_cast<double>(mail.composer->body.html.size()) / 1024 : 0;
    close_composer(*demo);
    demo->close();
}
BENCHMARK(BM_TypingInALargeDraft)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
