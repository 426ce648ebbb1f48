// Opening a 120-message conversation in MailApp: merging the engine's read into the reader and
// installing its message bodies (focus handles, paragraph selections, which bodies to keep, make,
// render ahead or ask for), on fake ports. Three shapes: plain messages with only the newest
// open (the demo's reading group), the same with every message open (after Expand All), and
// HTML messages with their documents (the newest shown, six rendered ahead). p50 and p99 per
// open, in microseconds; a frame has 16,000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/reader/fake_body_host.hpp"
#include "parvex_protocol/reader.hpp"

namespace {

namespace app = parvex_client::app;
namespace rpc = parvex_client::rpc;
using parvex_protocol::reader::ThreadResult;

class OpenBridge final : public rpc::BridgePort {
  public:
    parvex_base::Result<std::uint64_t, std::string> request(std::string, nlohmann::json) override {
        return ++next;
    }
    std::optional<std::string> restart() override { return std::nullopt; }
    const std::string& data_dir() const override { return dir; }
    std::uint64_t next = 0;
    std::string dir = (std::filesystem::temp_directory_path() / "parvex-bench-bodies").string();
};

class OpenEvents final : public rpc::EventSource {
  public:
    std::optional<rpc::RpcEvent> try_next() override { return std::nullopt; }
    bool closed() const override { return false; }
    void set_wake(std::function<void()>) override {}
};

class OpenWindow final : public parvex_client::WindowPort {
  public:
    void notify() override {}
    void focus(parvex_client::FocusHandle) override {}
};

class OpenClock final : public parvex_client::Clock {
  public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point wall_now() const override {
        return std::chrono::system_clock::now();
    }
};

class OpenPlatform final : public parvex_client::PlatformPort {};
class OpenEditor final : public parvex_client::composer::EditorHost {};

ThreadResult long_conversation(bool html) {
    ThreadResult r;
    r.account_id = "demo";
    r.revision = 1;
    r.thread.id = "demo-long";
    r.thread.subject = "Reading group";
    for (int i = 0; i < 120; ++i) {
        parvex_protocol::reader::MailMessage m;
        m.id = "demo-long-" + std::to_string(i);
        m.from = "Ines Duarte";
        m.email = "ines@duarte.example";
        m.body =
            "Finished chapter nine last night. That ending!\n\nThe scene at the harbour is "
            "the best thing in the book.\n\nCould we move the meeting to Thursday?";
        m.content_key = m.id + ":2:false";
        m.has_html = html;
        if (html)
            m.document = "<!doctype html><html><body><p>" + m.body + "</p></body></html>";
        r.thread.messages.push_back(std::move(m));
    }
    r.total_messages = 120;
    return r;
}

struct OpenBench {
    OpenBench() {
        std::filesystem::create_directories(bridge.dir);
        mail.handle_event(rpc::Connected{});
        mail.account_id = "demo";
    }
    OpenBridge bridge;
    OpenEvents events;
    OpenWindow window;
    OpenClock clock;
    OpenPlatform platform;
    parvex_client::reader::testing::FakeBodyHost bodies;
    OpenEditor editor;
    app::MailApp mail{app::MailAppPorts{bridge, events, window, clock, platform, bodies, editor}};
};

void BM_OpenLongConversation(benchmark::State& state) {
    const bool html = state.range(0) == 2;
    const bool all_open = state.range(0) == 1;
    const ThreadResult page = long_conversation(html);
    OpenBench b;
    std::vector<double> micros;
    std::size_t expanded = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        b.mail.show_thread_with("demo-long");
        if (all_open) {
            for (const auto& m : page.thread.messages)
                b.mail.reader.expanded.insert(m.id);
            b.mail.conversation.thread = page;  // the conversation open before, all expanded
        }
        b.mail.merge_thread_page(page, false);
        b.bodies.tasks_.run_due();
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        state.PauseTiming();
        expanded = b.mail.reader.expanded.size();
        b.mail.close_reader();
        b.mail.reader.warmup.rendered.retain_neighbors({});
        b.bodies.tasks_.run_due();
        state.ResumeTiming();
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["open_messages"] = static_cast<double>(expanded);
}
// 0: plain, newest open; 1: plain, every message open; 2: HTML, newest shown, six ahead.
BENCHMARK(BM_OpenLongConversation)->Arg(0)->Arg(1)->Arg(2)->Iterations(200);

}  // namespace
