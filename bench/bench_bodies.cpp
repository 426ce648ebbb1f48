// Message bodies on WebKit, on a virtual display (bash scripts/with-display
// build/bench/bench_bodies), with the real engine's demo mailbox:
// - opening the next conversation after the warm-up rendered its body (and a moment later, when
//   it has drawn off screen): frames (and time) from the open to the first frame that shows the
//   body opaque;
// - opening a conversation that nothing warmed: time to its painted body;
// - three bodies shown: web processes alive and resident memory of the client and of WebKit's
//   processes.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_client/web/body_host.hpp"
#include "parvex_client/web/reader_mount.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace {

namespace gui = parvex_client::ui::gui_testing;
using parvex_client::web::testing::DemoReader;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kHtmlThread = "demo-7";
constexpr const char* kHtmlMessage = "msg-7";
constexpr const char* kBeforeHtml = "demo-6";

// Frames the window's frame clock finished (after-paint) since `start`.
struct PaintCounter {
    GdkFrameClock* clock = nullptr;
    gulong handler = 0;
    int frames = 0;
    std::function<void()> on_paint;

    void attach(Gtk::Widget& widget) {
        clock = gtk_widget_get_frame_clock(widget.gobj());
        handler =
            g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](PaintCounter* self) {
                                         ++self->frames;
                                         if (self->on_paint)
                                             self->on_paint();
                                     }),
                                     this);
    }
    ~PaintCounter() {
        if (clock != nullptr)
            g_signal_handler_disconnect(clock, handler);
    }
};

bool body_shown(DemoReader& reader, const std::string& key) {
    auto& bodies = reader.app().reader.bodies;
    auto it = bodies.find(key);
    return it != bodies.end() && reader.mount().slot(key) != nullptr &&
           it->second->load.ready_now() && reader.host().opaque(it->second->native_id());
}

std::unique_ptr<DemoReader> start_reader(benchmark::State& state) {
    if (!gui::init()) {
        state.SkipWithError("no display: run under scripts/with-display");
        return nullptr;
    }
    auto reader = DemoReader::start({PARVEX_SERVER_PROGRAM, {}});
    if (!reader || !reader->pump_until([&] { return reader->app().snapshot != nullptr; }, 90s)) {
        state.SkipWithError("the demo engine did not start");
        return nullptr;
    }
    return reader;
}

// Opens a conversation as the product does: at once from the reader cache when it holds it.
void open_conversation(DemoReader& reader, const std::string& thread) {
    reader.app().show_thread_with(thread);
}

// Frames from the open to the first one that paints the body opaque, and the time it took.
struct Opened {
    int frames = -1;
    double ms = 0;
};

Opened open_and_count(DemoReader& reader, const std::string& thread, const std::string& key) {
    PaintCounter counter;
    counter.attach(reader.window());
    Opened out;
    const auto start = Clock::now();
    counter.on_paint = [&] {
        if (out.frames < 0 && body_shown(reader, key)) {
            out.frames = counter.frames;
            out.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    };
    open_conversation(reader, thread);
    reader.pump_until([&] { return out.frames >= 0; }, 30s);
    return out;
}

void BM_OpenWarmedNeighbour(benchmark::State& state) {
    auto reader = start_reader(state);
    if (!reader)
        return;
    std::vector<double> frames;
    std::vector<double> ms;
    for (auto _ : state) {
        // Stand on the conversation before, until the next one's body is rendered off screen.
        open_conversation(*reader, kBeforeHtml);
        reader->pump_until([&] {
            for (const auto& e : reader->app().reader.warmup.rendered.entries()) {
                if (e.key.thread_id == kHtmlThread && e.body->load.ready_now())
                    return reader->app().reader.cache.size() > 0;
            }
            return false;
        });
        // A moment on the conversation: the warm body has drawn its layout off screen.
        reader->pump_until([] { return false; }, 300ms);
        const auto opened = open_and_count(*reader, kHtmlThread, kHtmlMessage);
        frames.push_back(opened.frames);
        ms.push_back(opened.ms);
    }
    std::sort(frames.begin(), frames.end());
    std::sort(ms.begin(), ms.end());
    state.counters["worst_frames_to_paint"] = frames.back();
    state.counters["median_frames_to_paint"] = frames[frames.size() / 2];
    state.counters["median_ms_to_paint"] = ms[ms.size() / 2];
    state.counters["worst_ms_to_paint"] = ms.back();
}
BENCHMARK(BM_OpenWarmedNeighbour)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_OpenColdConversation(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto reader = start_reader(state);
        if (!reader)
            return;
        state.ResumeTiming();
        const auto opened = open_and_count(*reader, kHtmlThread, kHtmlMessage);
        state.counters["frames_to_paint"] = opened.frames;
        state.counters["ms_to_paint"] = opened.ms;
        state.PauseTiming();
        reader.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenColdConversation)->Iterations(3)->Unit(benchmark::kMillisecond);

// Memory of a process in MiB from /proc/<pid>/smaps_rollup (0 when it is gone): "Rss" counts
// every page it maps, shared libraries whole; "Pss" shares each page among its users, so the
// sum over processes counts WebKit's libraries once.
double memory_mib(int pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            std::istringstream fields(line.substr(key.size()));
            double kib = 0;
            fields >> kib;
            return kib / 1024.0;
        }
    }
    return 0;
}

// Descendants of this process whose command names start with `prefix` (WebKit's helpers, which
// may run under a sandbox launcher of their own).
std::vector<int> descendants_named(const std::string& prefix) {
    struct Process {
        int parent = 0;
        std::string command;
    };
    std::map<int, Process> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > text.size())
            continue;
        std::istringstream rest(text.substr(close + 2));
        char status = 0;
        int parent = 0;
        rest >> status >> parent;
        all[std::stoi(name)] = Process{parent, text.substr(open + 1, close - open - 1)};
    }
    std::vector<int> out;
    for (const auto& [pid, process] : all) {
        bool mine = false;
        for (int p = process.parent, hops = 0; p > 1 && hops < 16; ++hops) {
            if (p == getpid()) {
                mine = true;
                break;
            }
            auto up = all.find(p);
            if (up == all.end())
                break;
            p = up->second.parent;
        }
        if (mine && process.command.rfind(prefix, 0) == 0)
            out.push_back(pid);
    }
    return out;
}

std::string newsletter(int n) {
    std::string page =
        "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" "
        "content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:\">"
        "</head><body style=\"font:14px sans-serif;margin:16px\">";
    for (int i = 0; i < 40; ++i)
        page += "<h2>Story " + std::to_string(n) + "." + std::to_string(i) + "</h2><p>" +
                std::string(600, 'x') +
                "</p><table width=\"100%\"><tr><td style=\"background:#eef\">cell</td>"
                "<td>cell</td></tr></table>";
    return page + "</body></html>";
}

void BM_ThreeBodiesMemory(benchmark::State& state) {
    if (!gui::init()) {
        state.SkipWithError("no display: run under scripts/with-display");
        return;
    }
    for (auto _ : state) {
        parvex_client::web::WebBodyHost host({});
        Gtk::Window window;
        window.set_default_size(900, 1000);
        Gtk::Overlay overlay;
        Gtk::ScrolledWindow scroll;
        Gtk::Box column(Gtk::Orientation::VERTICAL);
        scroll.set_child(column);
        overlay.set_child(scroll);
        overlay.add_overlay(host.surface());
        host.attach_reader(&scroll);
        window.set_child(overlay);
        gui::show(window);
        std::vector<std::unique_ptr<parvex_client::web::BodySlot>> slots;
        std::vector<std::shared_ptr<parvex_client::reader::HtmlBody>> bodies;
        for (int i = 0; i < 3; ++i) {
            auto body =
                std::move(parvex_client::reader::HtmlBody::create(host, newsletter(i))).value();
            body->watch();
            auto slot = std::make_unique<parvex_client::web::BodySlot>(host);
            slot->set_body(body);
            column.append(slot->widget());
            slots.push_back(std::move(slot));
            bodies.push_back(body);
        }
        gui::pump_until(
            [&] {
                for (auto& s : slots)
                    s->sync();
                return std::all_of(bodies.begin(), bodies.end(), [&](const auto& b) {
                    return b->load.ready_now() && !b->reserved_height;
                });
            },
            60s);
        gui::pump_for(1s);
        const auto web = descendants_named("WebKitWebProces");
        const auto network = descendants_named("WebKitNetworkPr");
        state.counters["web_processes"] = static_cast<double>(web.size());
        for (const char* field : {"Rss", "Pss"}) {
            double web_mib = 0;
            for (int pid : web)
                web_mib += memory_mib(pid, field);
            double network_mib = 0;
            for (int pid : network)
                network_mib += memory_mib(pid, field);
            const double client_mib = memory_mib(getpid(), field);
            const std::string f(field);
            state.counters["client_" + f + "_mib"] = client_mib;
            state.counters["web_" + f + "_mib"] = web_mib;
            state.counters["network_" + f + "_mib"] = network_mib;
            state.counters["total_" + f + "_mib"] = client_mib + web_mib + network_mib;
        }
        host.attach_reader(nullptr);
        for (auto& s : slots)
            column.remove(s->widget());
        overlay.remove_overlay(host.surface());
    }
}
BENCHMARK(BM_ThreeBodiesMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
