#include "parvex_client/rpc/bridge.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "action_queue.hpp"
#include "bridge_channels.hpp"
#include "engine_client.hpp"
#include "handshake.hpp"
#include "parvex_base/async/runtime.hpp"
#include "parvex_base/async/time.hpp"
#include "session.hpp"

namespace parvex_client::rpc {

struct RpcBridge::EndWatch::State {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
};

struct RpcBridge::Shared {
    std::string data_dir;
    BridgeChannels channels;
    std::atomic<std::uint64_t> next_id{1};
    std::shared_ptr<EndWatch::State> end = std::make_shared<EndWatch::State>();
};

namespace {

using parvex_base::async::Task;

inline constexpr std::size_t kRequestChannel = 128;
inline constexpr std::size_t kDeliveryChannel = 128;
inline constexpr std::size_t kActionChannel = 64;

// How one start of the engine ended.
struct CycleEnd {
    std::optional<BridgeError> failure;
    bool restart = false;
    bool events_closed = false;
};

struct Rejected {
    bool shutdown = false;
    bool events_closed = false;
};

// Answers every request waiting in `queue` with "The mail engine stopped before this
// finished.", drops a Restart and remembers a Shutdown.
Task<Rejected> reject_queued_requests(ControlQueue& queue, EventQueue& events) {
    Rejected out;
    while (auto message = queue.take()) {
        if (auto* call = std::get_if<control::Request>(&*message)) {
            Response response;
            response.method = std::move(call->method);
            response.id = call->id;
            response.result.emplace<1>(std::string(kStoppedBeforeFinished));
            auto sending = events.send(std::move(response));
            if (!co_await std::move(sending)) {
                out.events_closed = true;
                co_return out;
            }
        } else if (std::holds_alternative<control::Shutdown>(*message)) {
            out.shutdown = true;
        }
    }
    co_return out;
}

// The four channels in the order the end of a session empties them.
Task<Rejected> bridge_reject_all(const BridgeChannels& ch) {
    Rejected all;
    for (ControlQueue* queue :
         {ch.control.get(), ch.deliveries.get(), ch.requests.get(), ch.actions.get()}) {
        auto rejecting = reject_queued_requests(*queue, *ch.events);
        const Rejected r = co_await std::move(rejecting);
        all.shutdown = all.shutdown || r.shutdown;
        if (r.events_closed) {
            all.events_closed = true;
            break;
        }
    }
    co_return all;
}

// Starts the engine, runs one session and ends it.
Task<CycleEnd> bridge_cycle(parvex_base::async::Runtime& runtime, const EngineLaunch& launch,
                            const std::string& locale, const BridgeOptions& options,
                            const BridgeChannels& ch) {
    CycleEnd out;
    const BridgeTimings timings = options.timings;
    auto spawning = spawn_private_engine(
        launch, locale, timings, [bell = ch.bell] { bell->notify_all(); },
        options.on_engine_started);
    auto started = co_await std::move(spawning);
    if (!started.ok()) {
        out.failure = std::move(started).error();
        co_return out;
    }
    std::unique_ptr<EngineProcess> child = std::move(started->child);
    // A failed handshake stops the engine without a grace period.
    const auto abandon = [&](BridgeError error) {
        child->close_stdin();
        child.reset();
        out.failure = std::move(error);
    };
    auto endpoint = check_endpoint(started->ready);
    if (!endpoint.ok()) {
        abandon(std::move(endpoint).error());
        co_return out;
    }
    auto opening = EngineClient::open(runtime.executor(), std::move(endpoint).value(),
                                      timings.connect, ClientLimits{}, ch.bell);
    auto opened = co_await std::move(opening);
    if (!opened.ok()) {
        abandon(std::move(opened).error());
        co_return out;
    }
    std::shared_ptr<EngineClient> client = std::move(opened).value();
    {
        auto announcing = ch.events->send(Connected{});
        if (!co_await std::move(announcing)) {
            auto closing = client->close();
            co_await std::move(closing);
            abandon(
                BridgeError(BridgeErrorKind::session, "Send mail engine event: channel closed"));
            out.events_closed = true;
            co_return out;
        }
    }

    Session session(runtime, ch, client, *child, timings);
    auto running = session.run();
    SessionEnd end = co_await std::move(running);

    // The end of the session: calls in flight are cancelled and answer nothing.
    auto cancelling = session.cancel_calls();
    co_await std::move(cancelling);
    auto closing = client->close();
    co_await std::move(closing);
    auto rejecting = reject_queued_requests(*ch.actions, *ch.events);
    out.events_closed = (co_await std::move(rejecting)).events_closed;
    // The request to stop, and its grace period.
    child->close_stdin();
    const auto grace = end.failure ? timings.failed_shutdown : timings.shutdown;
    auto waiting = parvex_base::async::with_timeout(grace, child->wait());
    auto exited = co_await std::move(waiting);
    if (!exited) {
        child->kill();
        auto reaping = child->wait();
        (void)co_await std::move(reaping);
        end.failure = BridgeError(BridgeErrorKind::shutdown, std::string(kShutdownTimedOut));
        end.restart = false;
    }
    child.reset();
    out.failure = std::move(end.failure);
    out.restart = end.restart;
    co_return out;
}

// After a failure: requests are answered "Parvex's mail engine stopped." until a restart (true)
// or the end (false).
Task<bool> bridge_stopped(const BridgeChannels& ch) {
    std::minstd_rand random(std::random_device{}());
    ControlQueue* const lanes[] = {ch.deliveries.get(), ch.actions.get(), ch.requests.get()};
    for (;;) {
        auto reg = ch.bell->register_waiter();
        if (auto message = ch.control->take()) {
            if (std::holds_alternative<control::Restart>(*message)) {
                auto rejecting = bridge_reject_all(ch);
                const Rejected r = co_await std::move(rejecting);
                co_return !r.shutdown && !r.events_closed;
            }
            if (std::holds_alternative<control::Shutdown>(*message))
                co_return false;
            continue;  // a stray request on the control channel
        }
        if (ch.control->closed() || ch.deliveries->closed() || ch.actions->closed() ||
            ch.requests->closed())
            co_return false;
        const std::size_t first = random() % 3;
        bool answered = false;
        for (std::size_t k = 0; k < 3 && !answered; ++k) {
            auto message = lanes[(first + k) % 3]->take();
            if (!message)
                continue;
            answered = true;
            if (auto* call = std::get_if<control::Request>(&*message)) {
                Response response;
                response.method = std::move(call->method);
                response.id = call->id;
                response.result.emplace<1>(std::string(kEngineStopped));
                auto sending = ch.events->send(std::move(response));
                if (!co_await std::move(sending))
                    co_return false;
            }
        }
        if (!answered)
            co_await reg.wait();
    }
}

Task<void> bridge_run(parvex_base::async::Runtime& runtime, EngineLaunch launch,
                      BridgeOptions options, BridgeChannels ch) {
    const std::string locale = options.locale ? *options.locale : engine_locale();
    for (;;) {
        auto cycling = bridge_cycle(runtime, launch, locale, options, ch);
        CycleEnd end = co_await std::move(cycling);
        if (end.events_closed)
            co_return;
        auto rejecting = bridge_reject_all(ch);
        const Rejected rejected = co_await std::move(rejecting);
        if (rejected.shutdown || rejected.events_closed)
            co_return;
        if (end.failure) {
            RpcEvent event;
            if (auto text = end.failure->setup_text())
                event = Stopped{std::move(*text)};
            else
                event = Failed{end.failure->text()};
            auto reporting = ch.events->send(std::move(event));
            if (!co_await std::move(reporting))
                co_return;
            auto waiting = bridge_stopped(ch);
            if (!co_await std::move(waiting))
                co_return;
            continue;
        }
        if (!end.restart)
            co_return;
    }
}

void bridge_thread_body(EngineLaunch launch, BridgeOptions options, BridgeChannels ch,
                        std::shared_ptr<RpcBridge::EndWatch::State> end) {
    ::pthread_setname_np(::pthread_self(), "mail-engine");
    {
        std::optional<parvex_base::async::Runtime> runtime;
        try {
            runtime.emplace(
                parvex_base::async::RuntimeOptions{.worker_threads = 2, .blocking_threads = 1});
        } catch (const std::exception& e) {
            // The event channel is new and empty: the report finds room at once.
            RpcEvent failed = Failed{e.what()};
            (void)ch.events->try_push(failed);
        }
        if (runtime) {
            auto running =
                runtime->spawn(bridge_run(*runtime, std::move(launch), std::move(options), ch));
            (void)running.wait_blocking();
            runtime->shutdown();
        }
    }
    for (ControlQueue* queue :
         {ch.control.get(), ch.deliveries.get(), ch.actions.get(), ch.requests.get()})
        queue->close_receiver();
    ch.events->end();
    {
        std::lock_guard lock(end->mu);
        end->ended = true;
    }
    end->cv.notify_all();
}

}  // namespace

bool RpcBridge::EndWatch::ended() const {
    std::lock_guard lock(st_->mu);
    return st_->ended;
}

bool RpcBridge::EndWatch::wait_for(std::chrono::milliseconds limit) const {
    std::unique_lock lock(st_->mu);
    return st_->cv.wait_for(lock, limit, [&] { return st_->ended; });
}

parvex_base::Result<std::unique_ptr<RpcBridge>, BridgeError> RpcBridge::start(
    EngineLaunch launch, BridgeOptions options) {
    auto shared = std::make_shared<Shared>();
    shared->data_dir = launch.data_dir;
    auto& ch = shared->channels;
    ch.bell = std::make_shared<parvex_base::async::Notifier>();
    ch.requests = std::make_shared<ControlQueue>(kRequestChannel, ch.bell);
    ch.deliveries = std::make_shared<ControlQueue>(kDeliveryChannel, ch.bell);
    ch.control = std::make_shared<ControlQueue>(0, ch.bell);
    ch.actions = std::make_shared<ControlQueue>(kActionChannel, ch.bell);
    ch.events = std::make_shared<EventQueue>(EventQueue::kCapacity, ch.bell);
    try {
        std::thread thread(bridge_thread_body, std::move(launch), std::move(options), ch,
                           shared->end);
        thread.detach();
    } catch (const std::system_error& e) {
        return parvex_base::Err{
            BridgeError(BridgeErrorKind::system, e.what()).context("start mail engine worker")};
    }
    return std::unique_ptr<RpcBridge>(new RpcBridge(std::move(shared)));
}

RpcBridge::RpcBridge(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

RpcBridge::~RpcBridge() {
    auto& ch = shared_->channels;
    (void)ch.control->offer(control::Shutdown{});
    for (ControlQueue* queue :
         {ch.control.get(), ch.deliveries.get(), ch.actions.get(), ch.requests.get()})
        queue->close_senders();
    ch.events->close_reader();
}

parvex_base::Result<std::uint64_t, std::string> RpcBridge::request(std::string method,
                                                                   nlohmann::json params) {
    const std::uint64_t id = shared_->next_id.fetch_add(1, std::memory_order_relaxed);
    if ((method == "search.set" || method == "search.run" || method == "search.more" ||
         method == "search.cancel") &&
        params.is_object())
        params["sequence"] = id;
    auto& ch = shared_->channels;
    ControlQueue* queue = ch.requests.get();
    if (method.starts_with("delivery."))
        queue = ch.deliveries.get();
    else if (!action_keys(method, params).empty())
        queue = ch.actions.get();
    if (queue->offer(control::Request{std::move(method), std::move(params), id}) !=
        ControlQueue::Offer::accepted)
        return parvex_base::Err{std::string(kRequestQueueFull)};
    return id;
}

std::optional<std::string> RpcBridge::restart() {
    if (shared_->channels.control->offer(control::Restart{}) != ControlQueue::Offer::accepted)
        return std::string(kRestartUnavailable);
    return std::nullopt;
}

const std::string& RpcBridge::data_dir() const {
    return shared_->data_dir;
}

std::optional<RpcEvent> RpcBridge::try_next() {
    return shared_->channels.events->try_next();
}

bool RpcBridge::closed() const {
    return shared_->channels.events->closed();
}

void RpcBridge::set_wake(std::function<void()> wake) {
    shared_->channels.events->set_wake(std::move(wake));
}

RpcBridge::EndWatch RpcBridge::end_watch() const {
    EndWatch watch;
    watch.st_ = shared_->end;
    return watch;
}

}  // namespace parvex_client::rpc
