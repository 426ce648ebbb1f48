// The client's engine bridge against the real engine program: 20,000 cheap calls
// (`mail.systemSync`) through RpcBridge, from the request on the calling thread to its Response
// taken there, beside the engine's own benchmark client (Boost.Beast, blocking, one thread per
// connection) on eight connections, the same eight calls in flight as the bridge's general lane.
// Both run in the same process against engines started the same way; each is measured three
// times, alternating, and the medians are compared. Every call must be answered exactly once.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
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

#include <parvex_client/rpc/bridge.hpp>

extern char** environ;

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using parvex_client::rpc::RpcBridge;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 20'000;
constexpr int kConnections = 8;
constexpr int kRounds = 3;

std::string bench_temp_dir() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "parvex-bench-bridge-XXXXXX").string();
    return ::mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
}

// The engine program started as the bridge starts it, for the reference client.
struct ReferenceEngine {
    pid_t pid = -1;
    int input = -1;
    std::uint16_t port = 0;
    std::string token;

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
            if (!std::string_view(*e).starts_with("PARVEX_"))
                env_text.emplace_back(*e);
        }
        env_text.push_back("PARVEX_DATA_DIR=" + data);
        env_text.push_back("PARVEX_PRODUCT_MODE=0");
        env_text.push_back("PARVEX_BACKGROUND=1");
        std::vector<char*> envp;
        for (auto& e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(PARVEX_SERVER_PROGRAM), nullptr};
        const int spawned =
            posix_spawn(&pid, PARVEX_SERVER_PROGRAM, &actions, nullptr, argv, envp.data());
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

    void stop() {
        if (input >= 0)
            ::close(input);
        input = -1;
        int status = 0;
        if (pid > 0)
            ::waitpid(pid, &status, 0);
        pid = -1;
    }
};

// The engine's benchmark client (bench_rpc.cpp): one blocking connection.
class BlockingClient {
  public:
    BlockingClient(std::uint16_t port, const std::string& token) : ws_(io_) {
        tcp::resolver resolver(io_);
        net::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
        ws_.next_layer().set_option(tcp::no_delay(true));
        ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& req) {
            req.set(beast::http::field::authorization, "Bearer " + token);
        }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/rpc");
        ws_.text(true);
    }
    ~BlockingClient() {
        beast::error_code ec;
        ws_.close(websocket::close_code::normal, ec);
    }

    void round_trip(std::uint64_t id) {
        const std::string request = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                    R"(,"method":"mail.systemSync","params":{}})";
        ws_.write(net::buffer(request));
        for (;;) {
            buffer_.clear();
            ws_.read(buffer_);
            const auto data = buffer_.cdata();
            const std::string_view text(static_cast<const char*>(data.data()), data.size());
            if (text.find("\"result\"") != std::string_view::npos)
                return;
        }
    }

    // `calls` round trips on this one connection, `depth` of them in flight: each answer read
    // lets the next request go, as the bridge's lane does.
    void windowed(int calls, int depth) {
        std::uint64_t id = 0;
        const auto send = [&] {
            const std::string request = R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                                        R"(,"method":"mail.systemSync","params":{}})";
            ws_.write(net::buffer(request));
        };
        for (int i = 0; i < depth && i < calls; ++i)
            send();
        for (int got = 0; got < calls;) {
            buffer_.clear();
            ws_.read(buffer_);
            const auto data = buffer_.cdata();
            const std::string_view text(static_cast<const char*>(data.data()), data.size());
            if (text.find("\"result\"") == std::string_view::npos)
                continue;
            ++got;
            if (static_cast<int>(id) < calls)
                send();
        }
    }

  private:
    net::io_context io_;
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
};

// Round trips per second of `calls` calls over eight connections.
double reference_rate(const ReferenceEngine& engine, int calls) {
    std::vector<std::unique_ptr<BlockingClient>> clients;
    for (int i = 0; i < kConnections; ++i)
        clients.push_back(std::make_unique<BlockingClient>(engine.port, engine.token));
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < kConnections; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < calls / kConnections; ++k)
                clients[static_cast<std::size_t>(i)]->round_trip(static_cast<std::uint64_t>(k + 1));
        });
    }
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return calls / seconds;
}

// Round trips per second of `calls` calls on one connection with eight in flight.
double one_connection_rate(const ReferenceEngine& engine, int calls) {
    BlockingClient client(engine.port, engine.token);
    const auto t0 = Clock::now();
    client.windowed(calls, kConnections);
    return calls / std::chrono::duration<double>(Clock::now() - t0).count();
}

// The bridge and the main thread's side of it: waits for the wake, takes every event.
class BridgeDriver {
  public:
    explicit BridgeDriver(const std::string& dir) {
        parvex_client::rpc::EngineLaunch launch{dir + "/bridge", PARVEX_SERVER_PROGRAM, true};
        parvex_client::rpc::BridgeOptions options;
        options.locale = "en-US";
        auto started = RpcBridge::start(std::move(launch), std::move(options));
        if (started.ok())
            bridge_ = std::move(started).value();
        if (bridge_) {
            bridge_->set_wake([this] {
                {
                    std::lock_guard lock(mu_);
                    woken_ = true;
                }
                cv_.notify_one();
            });
        }
    }
    ~BridgeDriver() {
        auto end = bridge_ ? std::optional(bridge_->end_watch()) : std::nullopt;
        bridge_.reset();
        if (end)
            end->wait_for(std::chrono::seconds(60));
    }

    bool connected() {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < until) {
            while (auto e = bridge_->try_next()) {
                if (std::holds_alternative<parvex_client::rpc::Connected>(*e))
                    return true;
            }
            wait(until);
        }
        return false;
    }

    struct Run {
        double rate = 0;
        std::size_t lost = 0;
        std::size_t twice = 0;
        std::size_t failed = 0;
    };

    // `calls` calls, keeping `outstanding` of them unanswered: enough that the general lane's
    // eight slots never wait for the next call, few enough that none is refused.
    Run run(int calls, int outstanding = 64) {
        std::unordered_map<std::uint64_t, int> answers;
        answers.reserve(static_cast<std::size_t>(calls) * 2);
        int submitted = 0;
        int received = 0;
        Run out;
        const auto t0 = Clock::now();
        const auto until = t0 + std::chrono::seconds(120);
        while (received < submitted || submitted < calls) {
            while (submitted < calls && submitted - received < outstanding) {
                auto id = bridge_->request("mail.systemSync", nlohmann::json::object());
                if (!id.ok())
                    break;
                answers.emplace(*id, 0);
                ++submitted;
            }
            bool took = false;
            while (auto e = bridge_->try_next()) {
                took = true;
                if (auto* r = std::get_if<parvex_client::rpc::Response>(&*e)) {
                    auto it = answers.find(r->id);
                    if (it == answers.end())
                        continue;
                    if (++it->second == 1)
                        ++received;
                    if (!r->ok())
                        ++out.failed;
                }
            }
            if (!took && !wait(until))
                break;
        }
        out.rate = received / std::chrono::duration<double>(Clock::now() - t0).count();
        for (const auto& [id, n] : answers) {
            if (n == 0)
                ++out.lost;
            if (n > 1)
                ++out.twice;
        }
        return out;
    }

  private:
    bool wait(Clock::time_point until) {
        std::unique_lock lock(mu_);
        const bool woke = cv_.wait_until(lock, until, [&] { return woken_; });
        woken_ = false;
        return woke;
    }

    std::unique_ptr<RpcBridge> bridge_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool woken_ = false;
};

// CPU seconds used so far by the bridge's threads (named "mail-engine").
double bridge_threads_cpu() {
    double total = 0;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "mail-engine")
            continue;
        std::ifstream stat(task.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double utime = 0;
        double stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stod(field);
            if (i == 15)
                stime = std::stod(field);
        }
        total += (utime + stime) / static_cast<double>(ticks);
    }
    return total;
}

double thread_cpu() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_BridgeRoundTrips(benchmark::State& state) {
    const std::string dir = bench_temp_dir();
    ReferenceEngine reference;
    if (dir.empty() || !reference.start(dir + "/reference")) {
        state.SkipWithError("the reference engine did not start");
        return;
    }
    BridgeDriver bridge(dir);
    if (!bridge.connected()) {
        reference.stop();
        state.SkipWithError("the bridge did not connect");
        return;
    }
    // Warm both paths.
    reference_rate(reference, 2'000);
    bridge.run(2'000);

    std::vector<double> client_rates;
    std::vector<double> one_connection_rates;
    std::vector<double> bridge_rates;
    BridgeDriver::Run total;
    double bridge_cpu = 0;
    double caller_cpu = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            client_rates.push_back(reference_rate(reference, kCalls));
            one_connection_rates.push_back(one_connection_rate(reference, kCalls));
            const double cpu0 = bridge_threads_cpu();
            const double caller0 = thread_cpu();
            const auto run = bridge.run(kCalls);
            caller_cpu += thread_cpu() - caller0;
            bridge_cpu += bridge_threads_cpu() - cpu0;
            bridge_rates.push_back(run.rate);
            total.lost += run.lost;
            total.twice += run.twice;
            total.failed += run.failed;
        }
    }
    reference.stop();
    const double client = median(client_rates);
    const double one_connection = median(one_connection_rates);
    const double through_bridge = median(bridge_rates);
    state.counters["client_8conn_per_s"] = client;
    state.counters["client_1conn_per_s"] = one_connection;
    state.counters["bridge_per_s"] = through_bridge;
    state.counters["ratio_8conn"] = through_bridge / client;
    state.counters["ratio_1conn"] = through_bridge / one_connection;
    state.counters["bridge_cpu_us_per_call"] = bridge_cpu * 1e6 / (kRounds * kCalls);
    state.counters["caller_cpu_us_per_call"] = caller_cpu * 1e6 / (kRounds * kCalls);
    state.counters["lost"] = static_cast<double>(total.lost);
    state.counters["answered_twice"] = static_cast<double>(total.twice);
    state.counters["failed"] = static_cast<double>(total.failed);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(BM_BridgeRoundTrips)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
