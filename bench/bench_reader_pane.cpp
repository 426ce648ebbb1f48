// The reader pane in the real client on the demo mailbox, on a virtual display (bash
// scripts/with-display build/bench/bench_reader_pane): the 120-message conversation opened,
// every earlier message loaded, its folded history opened row by row and the column scrolled
// from top to bottom and back. Each frame's client work is the time from the frame clock's
// update to its after-paint (the state's upkeep, the views' sync, GTK's layout and paint);
// reported are the worst frame and the 99th percentile, and the item widgets rebuilt.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/reader/reader_view.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace {

namespace gt = parvex_client::ui::gui_testing;
using parvex_client::shell::testing::DemoClient;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Client work of each frame: from the frame clock's update to its after-paint.
struct FrameTimes {
    GdkFrameClock* clock = nullptr;
    gulong update = 0;
    gulong painted = 0;
    Clock::time_point started;
    bool in_frame = false;
    std::vector<double> ms;
    std::vector<double> own_ms;  // update to the end of the views' sync: the client's own code
    parvex_client::ui::Subscription frame_end;

    void attach(Gtk::Widget& widget, parvex_client::ui::FrameScheduler& scheduler) {
        frame_end = scheduler.on_frame_end([this](const parvex_client::WindowFacts&) {
            if (in_frame)
                own_ms.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        });
        clock = gtk_widget_get_frame_clock(widget.gobj());
        update = g_signal_connect_swapped(clock, "update", G_CALLBACK(+[](FrameTimes* self) {
                                              self->started = Clock::now();
                                              self->in_frame = true;
                                          }),
                                          this);
        painted = g_signal_connect_swapped(
            clock, "after-paint", G_CALLBACK(+[](FrameTimes* self) {
                if (!self->in_frame)
                    return;
                self->in_frame = false;
                self->ms.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - self->started)
                        .count());
            }),
            this);
    }
    void detach() {
        if (clock) {
            g_signal_handler_disconnect(clock, update);
            g_signal_handler_disconnect(clock, painted);
            clock = nullptr;
        }
    }
    ~FrameTimes() { detach(); }
};

Gtk::ScrolledWindow* reader_scroll(DemoClient& demo) {
    return dynamic_cast<Gtk::ScrolledWindow*>(
        gt::find_by_name(demo.client().window(), "reader-scroll"));
}

void BM_LongConversationOpensAndScrolls(benchmark::State& state) {
    for (auto _ : state) {
        auto opened = DemoClient::open();
        if (!opened.ok()) {
            state.SkipWithError("the client did not start");
            return;
        }
        auto demo = std::move(opened).value();
        auto& mail = demo->mail();
        if (!demo->wait_for_mailbox() || !demo->settle()) {
            state.SkipWithError("the mailbox was not shown");
            return;
        }
        FrameTimes frames;
        frames.attach(demo->client().window(), demo->client().host().frames());
        mail.show_thread_with("demo-long");
        const bool loaded = gt::pump_until(
            [&] {
                const auto* open = mail.conversation.open_thread();
                return open && open->id == "demo-long" && open->messages.size() >= 100;
            },
            60s);
        if (!loaded) {
            state.SkipWithError("the conversation did not open");
            return;
        }
        (void)demo->settle();
        // Every earlier message, then every fold opened: 119 history rows and the last card.
        while (mail.paging.has_earlier) {
            mail.load_earlier_messages();
            if (!gt::pump_until([&] { return !mail.page_pending("earlier", ""); }, 30s))
                break;
        }
        std::vector<std::string> ids;
        const auto* thread = mail.conversation.open_thread();
        if (thread == nullptr) {
            state.SkipWithError("the conversation closed");
            return;
        }
        for (const auto& m : thread->messages)
            ids.push_back(m.id);
        mail.unfold_history(ids);
        (void)demo->settle();
        auto* scroll = reader_scroll(*demo);
        if (scroll == nullptr) {
            state.SkipWithError("no reader");
            return;
        }
        auto adjustment = scroll->get_vadjustment();
        (void)gt::pump_until([&] { return adjustment->get_upper() > adjustment->get_page_size(); },
                             10s);
        const double bottom = adjustment->get_upper() - adjustment->get_page_size();
        for (int pass = 0; pass < 2; ++pass) {
            for (double y = 0; y <= bottom; y += 60) {
                const double at = pass == 0 ? y : bottom - y;
                adjustment->set_value(at);
                const auto before = frames.ms.size();
                mail.redraw();
                (void)gt::pump_until([&] { return frames.ms.size() > before; }, 5s);
            }
        }
        auto sorted = frames.ms;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty()) {
            state.SkipWithError("no frames");
            return;
        }
        state.counters["frames"] = static_cast<double>(sorted.size());
        state.counters["worst_ms"] = sorted.back();
        state.counters["p99_ms"] = sorted[sorted.size() * 99 / 100];
        state.counters["median_ms"] = sorted[sorted.size() / 2];
        auto own = frames.own_ms;
        std::sort(own.begin(), own.end());
        if (!own.empty()) {
            state.counters["own_worst_ms"] = own.back();
            state.counters["own_p99_ms"] = own[own.size() * 99 / 100];
            state.counters["own_median_ms"] = own[own.size() / 2];
        }
        state.counters["messages"] = static_cast<double>(ids.size());
        state.counters["column_px"] = bottom;
        frames.detach();
        demo->close();
    }
}
BENCHMARK(BM_LongConversationOpensAndScrolls)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
