// The engine program itself, over its WebSocket: a demo mailbox grown to 10,000 conversations
// (and one of 120 messages), the real `parvex-server` started as a child, and a blocking Beast
// client in this program. Reports p50 and p99 latencies of the bare round trip (a method answered
// from memory), state.snapshot, list.window at the top and at offset 5,000, thread.read of the
// 120-message conversation and thread.triage; reads and changes of the demo's conversations with
// inline attachment data beside one without, each with its ratio to the bare round trip; the
// engine's resident memory after them; and the time from start to the ready line.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <nlohmann/json.hpp>

#include <parvex_base/async/runtime.hpp>
#include <parvex_core/engine/engine.hpp>
#include <parvex_model/labels.hpp>
#include <parvex_store/mailbox.hpp>

extern char** environ;  // NOLINT: POSIX

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

using parvex_model::mail::Message;
using parvex_model::mail::Thread;

constexpr int kConversations = 10000;
constexpr const char* kLongThread = "bench-long";
// The demo's conversations: one whose message carries a 432 KB inline PNG and a PDF, one whose
// HTML shows two inline PNGs, and one of the same size without attachments.
constexpr const char* kInlineThread = "demo-0";
constexpr const char* kInlineMessage = "msg-0";
constexpr const char* kTwoImagesThread = "demo-7";
constexpr const char* kPlainThread = "demo-1";

std::string program_words(std::mt19937& rng, std::size_t bytes) {
    static const char* const kWords[] = {"meeting", "project", "schedule", "update", "invoice",
                                         "review",  "team",    "quarter",  "budget", "launch"};
    std::uniform_int_distribution<int> pick(0, 9);
    std::string out;
    while (out.size() < bytes) {
        out += kWords[pick(rng)];
        out += ' ';
    }
    return out;
}

Thread program_thread(const std::string& id, int index, int messages) {
    std::mt19937 rng(static_cast<std::uint32_t>(index));
    Thread t;
    t.id = id;
    t.subject = "Re: " + program_words(rng, 40);
    t.snippet = program_words(rng, 100);
    t.body_hydrated = true;
    for (int m = 0; m < messages; ++m) {
        Message msg;
        msg.id = id + "-m" + std::to_string(m);
        msg.from = "Sender " + std::to_string((index * 7 + m) % 500);
        msg.email = "sender" + std::to_string((index * 7 + m) % 500) + "@example.com";
        msg.to = "alex@parvex.example";
        msg.date = 1700000000000LL + static_cast<std::int64_t>(index) * 60000 + m * 1000;
        msg.body = program_words(rng, 600);
        msg.labels = index % 3 == 0 ? std::vector<std::string>{"INBOX", "UNREAD"}
                                    : std::vector<std::string>{"INBOX"};
        msg.history_id = std::to_string(1000 + index);
        msg.list_unsubscribe = "";
        msg.content_version = parvex_model::mail::kCurrentContentVersion;
        t.messages.push_back(std::move(msg));
    }
    return parvex_model::labels::change_labels(t, {}, {});
}

// The demo mailbox in a fresh folder, grown by 10,000 conversations and a long one.
std::string seed_mailbox(std::string& account) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "parvex-bench-program-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        return {};
    const std::string data = tmpl + "/data";
    parvex_base::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 1}};
    parvex_core::engine::LaunchSettings launch;
    launch.data_dir = data;
    auto opened = rt.spawn(parvex_core::engine::Engine::open_for_launch(
                               rt, launch, parvex_core::engine::EngineConfig::defaults()))
                      .wait_blocking()
                      .value();
    if (!opened.ok())
        return {};
    auto engine = std::move(opened).value();
    account = engine->accounts().front();
    for (int start = 0; start < kConversations; start += 500) {
        std::vector<Thread> batch;
        for (int i = start; i < start + 500; ++i)
            batch.push_back(program_thread("bench-" + std::to_string(i), i, 3));
        if (start == 0)
            batch.push_back(program_thread(kLongThread, kConversations, 120));
        auto r = engine->store().blocking_atomic(
            [account, batch](parvex_store::Connection& db) -> parvex_store::StoreResult<void> {
                for (const auto& t : batch)
                    PARVEX_TRY_VOID(parvex_store::mailbox::put_thread(db, account, t));
                return {};
            });
        if (!r.ok())
            return {};
    }
    engine.reset();
    rt.shutdown();
    return data;
}

struct RunningEngine {
    pid_t pid = -1;
    int input = -1;  // the engine's standard input
    std::uint16_t port = 0;
    std::string token;
    double ready_ms = 0;

    bool start(const std::string& data) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string_view(*e).starts_with("PARVEX_"))
                continue;
            env_text.emplace_back(*e);
        }
        env_text.push_back("PARVEX_DATA_DIR=" + data);
        std::vector<char*> envp;
        for (auto& e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // PARVEX_BENCH_SERVER names another build of the program (an earlier one, for before
        // and after figures on the same machine state).
        const char* named = std::getenv("PARVEX_BENCH_SERVER");
        std::string program_path = named != nullptr ? named : PARVEX_SERVER_PROGRAM;
        char* argv[] = {program_path.data(), nullptr};
        const auto t0 = std::chrono::steady_clock::now();
        const int spawned =
            posix_spawn(&pid, program_path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        if (spawned != 0)
            return false;
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ready_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                       .count();
        ::close(out[0]);
        auto ready = nlohmann::json::parse(line, nullptr, false);
        if (ready.is_discarded())
            return false;
        const std::string url = ready["url"];
        port = static_cast<std::uint16_t>(
            std::stoi(url.substr(std::string("ws://127.0.0.1:").size())));
        token = ready["token"];
        return true;
    }

    int stop() {
        if (input >= 0)
            ::close(input);
        input = -1;
        int status = 0;
        if (pid > 0)
            ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The engine's processor time so far (all its threads, user and system), in milliseconds:
    // a figure that a loaded machine disturbs less than the time a call takes.
    double cpu_ms() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(in, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int at = 3; at <= 15 && fields >> field; ++at) {
            if (at >= 14)
                ticks += std::stod(field);
        }
        return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    double rss_mb() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with("VmRSS:"))
                return std::stod(line.substr(6)) / 1024.0;
        }
        return 0;
    }
};

class ProgramClient {
  public:
    ProgramClient(std::uint16_t port, const std::string& token) : ws_(io_) {
        tcp::resolver resolver(io_);
        net::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
        ws_.next_layer().set_option(tcp::no_delay(true));
        ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& req) {
            req.set(beast::http::field::authorization, "Bearer " + token);
        }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/rpc");
        ws_.text(true);
        ws_.read_message_max(64 << 20);
    }
    ~ProgramClient() {
        beast::error_code ec;
        ws_.close(websocket::close_code::normal, ec);
    }

    // One request (without params when they are null); the answer's text (notifications are
    // skipped).
    std::string call(const std::string& method, const nlohmann::json& params) {
        const auto id = ++next_;
        nlohmann::json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
        if (!params.is_null())
            request["params"] = params;
        ws_.write(net::buffer(request.dump()));
        const std::string marker = "\"id\":" + std::to_string(id);
        for (;;) {
            buffer_.clear();
            ws_.read(buffer_);
            const auto data = buffer_.cdata();
            std::string text(static_cast<const char*>(data.data()), data.size());
            if (text.find(marker) != std::string::npos)
                return text;
        }
    }

  private:
    net::io_context io_;
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
    std::uint64_t next_ = 0;
};

// With PARVEX_BENCH_MAILBOX_COPY naming a folder that does not exist yet, the seeded mailbox is
// copied there before the engine first starts, for profiling the program by hand on the same
// data.
std::string copied_for_profiling(std::string data) {
    const char* copy = std::getenv("PARVEX_BENCH_MAILBOX_COPY");
    if (copy != nullptr && !data.empty() && !std::filesystem::exists(copy)) {
        std::error_code ec;
        std::filesystem::copy(data, copy, std::filesystem::copy_options::recursive, ec);
    }
    return data;
}

// With PARVEX_BENCH_MAILBOX naming a copy kept by PARVEX_BENCH_MAILBOX_COPY, a fresh copy of
// that mailbox is used instead of seeding a new one (runs on the same data, without the wait).
std::string given_or_seeded(std::string& account) {
    const char* given = std::getenv("PARVEX_BENCH_MAILBOX");
    if (given == nullptr)
        return copied_for_profiling(seed_mailbox(account));
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "parvex-bench-program-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        return {};
    const std::string data = tmpl + "/data";
    std::error_code ec;
    std::filesystem::copy(given, data, std::filesystem::copy_options::recursive, ec);
    if (ec)
        return {};
    parvex_base::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 1}};
    parvex_core::engine::LaunchSettings launch;
    launch.data_dir = data;
    auto opened = rt.spawn(parvex_core::engine::Engine::open_for_launch(
                               rt, launch, parvex_core::engine::EngineConfig::defaults()))
                      .wait_blocking()
                      .value();
    if (!opened.ok())
        return {};
    account = opened.value()->accounts().front();
    opened.value().reset();
    rt.shutdown();
    return data;
}

struct ProgramUnderTest {
    std::string account;
    std::string data = given_or_seeded(account);
    RunningEngine engine;
    bool ok = !data.empty() && engine.start(data);

    ~ProgramUnderTest() {
        engine.stop();
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(data).parent_path(), ec);
    }
};

ProgramUnderTest& program() {
    static ProgramUnderTest p;
    return p;
}

double program_percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The bare round trip's p50 of this run, once measured: the other benchmarks report their p50 as
// a multiple of it.
double g_bare_p50_ms = 0;

template <typename MakeParams>
void program_round_trips(benchmark::State& state, const std::string& method, MakeParams make) {
    auto& p = program();
    if (!p.ok) {
        state.SkipWithError("the engine did not start");
        return;
    }
    ProgramClient client(p.engine.port, p.engine.token);
    std::vector<double> ms;
    std::uint64_t n = 0;
    const double cpu_before = p.engine.cpu_ms();
    for (auto _ : state) {
        const auto params = make(p.account, n++);
        const auto t0 = std::chrono::steady_clock::now();
        const auto answer = client.call(method, params);
        const auto d =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0);
        if (answer.find("\"result\"") == std::string::npos) {
            state.SkipWithError(answer.substr(0, 300).c_str());
            return;
        }
        ms.push_back(d.count());
    }
    if (!ms.empty())
        state.counters["engine_cpu_ms"] =
            (p.engine.cpu_ms() - cpu_before) / static_cast<double>(ms.size());
    state.counters["p50_ms"] = program_percentile(ms, 0.50);
    state.counters["p99_ms"] = program_percentile(ms, 0.99);
    if (g_bare_p50_ms > 0)
        state.counters["x_bare"] = program_percentile(ms, 0.50) / g_bare_p50_ms;
}

void BM_ProgramBareRoundTrip(benchmark::State& state) {
    program_round_trips(state, "mail.systemSync",
                        [](const std::string&, std::uint64_t) { return nlohmann::json(); });
    g_bare_p50_ms = state.counters["p50_ms"];
}

void BM_ProgramSnapshot(benchmark::State& state) {
    program_round_trips(state, "state.snapshot",
                        [](const std::string&, std::uint64_t) { return nlohmann::json::object(); });
}

void BM_ProgramListWindowTop(benchmark::State& state) {
    program_round_trips(state, "list.window", [](const std::string& account, std::uint64_t) {
        return nlohmann::json{{"accountId", account}, {"offset", 0}, {"limit", 50}};
    });
}

void BM_ProgramListWindowAt5000(benchmark::State& state) {
    program_round_trips(state, "list.window", [](const std::string& account, std::uint64_t) {
        return nlohmann::json{{"accountId", account}, {"offset", 5000}, {"limit", 50}};
    });
}

void BM_ProgramThreadRead120(benchmark::State& state) {
    program_round_trips(state, "thread.read", [](const std::string& account, std::uint64_t) {
        return nlohmann::json{{"accountId", account}, {"threadId", kLongThread}};
    });
}

void BM_ProgramTriage(benchmark::State& state) {
    program_round_trips(state, "thread.triage", [](const std::string& account, std::uint64_t n) {
        return nlohmann::json{{"accountId", account},
                              {"threadIds", {"bench-" + std::to_string(9000 + n % 500)}},
                              {"action", n % 2 == 0 ? "star" : "unstar"}};
    });
}

nlohmann::json program_read_params(const std::string& account, const char* thread) {
    return nlohmann::json{{"accountId", account}, {"threadId", thread}, {"deferDocuments", true}};
}

void BM_ProgramReadInline(benchmark::State& state) {
    program_round_trips(state, "thread.read", [](const std::string& account, std::uint64_t) {
        return program_read_params(account, kInlineThread);
    });
}

void BM_ProgramReadTwoImages(benchmark::State& state) {
    program_round_trips(state, "thread.read", [](const std::string& account, std::uint64_t) {
        return program_read_params(account, kTwoImagesThread);
    });
}

void BM_ProgramReadPlain(benchmark::State& state) {
    program_round_trips(state, "thread.read", [](const std::string& account, std::uint64_t) {
        return program_read_params(account, kPlainThread);
    });
}

void BM_ProgramBodyInline(benchmark::State& state) {
    program_round_trips(state, "message.body", [](const std::string& account, std::uint64_t) {
        return nlohmann::json{
            {"accountId", account}, {"threadId", kInlineThread}, {"messageId", kInlineMessage}};
    });
}

void BM_ProgramBodyPlain(benchmark::State& state) {
    program_round_trips(state, "message.body", [](const std::string& account, std::uint64_t) {
        return nlohmann::json{
            {"accountId", account}, {"threadId", kPlainThread}, {"messageId", "msg-1"}};
    });
}

nlohmann::json program_star_params(const std::string& account, const char* thread,
                                   std::uint64_t n) {
    return nlohmann::json{{"accountId", account},
                          {"threadIds", {thread}},
                          {"action", n % 2 == 0 ? "star" : "unstar"}};
}

void BM_ProgramStarInline(benchmark::State& state) {
    program_round_trips(state, "thread.triage", [](const std::string& account, std::uint64_t n) {
        return program_star_params(account, kInlineThread, n);
    });
}

void BM_ProgramStarTwoImages(benchmark::State& state) {
    program_round_trips(state, "thread.triage", [](const std::string& account, std::uint64_t n) {
        return program_star_params(account, kTwoImagesThread, n);
    });
}

void BM_ProgramStarPlain(benchmark::State& state) {
    program_round_trips(state, "thread.triage", [](const std::string& account, std::uint64_t n) {
        return program_star_params(account, kPlainThread, n);
    });
}

void BM_ProgramLabelsInline(benchmark::State& state) {
    program_round_trips(state, "thread.setLabels", [](const std::string& account, std::uint64_t n) {
        nlohmann::json add = nlohmann::json::array();
        nlohmann::json remove = nlohmann::json::array();
        (n % 2 == 0 ? add : remove).push_back("local-projects");
        return nlohmann::json{{"accountId", account},
                              {"threadIds", {kInlineThread}},
                              {"add", add},
                              {"remove", remove}};
    });
}

void BM_ProgramLabelsPlain(benchmark::State& state) {
    program_round_trips(state, "thread.setLabels", [](const std::string& account, std::uint64_t n) {
        nlohmann::json add = nlohmann::json::array();
        nlohmann::json remove = nlohmann::json::array();
        (n % 2 == 0 ? add : remove).push_back("local-projects");
        return nlohmann::json{{"accountId", account},
                              {"threadIds", {kPlainThread}},
                              {"add", add},
                              {"remove", remove}};
    });
}

// After the round trips above: the engine's memory at rest, then the time from a fresh start of
// the program on the grown mailbox to its ready line (the previous engine stopped first).
void BM_ProgramRestingMemoryAndStart(benchmark::State& state) {
    auto& p = program();
    if (!p.ok) {
        state.SkipWithError("the engine did not start");
        return;
    }
    state.counters["rss_mb"] = p.engine.rss_mb();
    std::vector<double> starts;
    for (auto _ : state) {
        if (p.engine.stop() != 0) {
            state.SkipWithError("the engine did not stop cleanly");
            return;
        }
        if (!p.engine.start(p.data)) {
            state.SkipWithError("the engine did not start again");
            return;
        }
        starts.push_back(p.engine.ready_ms);
    }
    state.counters["ready_p50_ms"] = program_percentile(starts, 0.5);
    state.counters["ready_max_ms"] = program_percentile(starts, 1.0);
}

}  // namespace

BENCHMARK(BM_ProgramBareRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramSnapshot)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramListWindowTop)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramListWindowAt5000)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramThreadRead120)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramTriage)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramReadInline)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramReadTwoImages)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramReadPlain)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramBodyInline)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramBodyPlain)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramStarInline)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramStarTwoImages)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramStarPlain)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramLabelsInline)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramLabelsPlain)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramRestingMemoryAndStart)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
