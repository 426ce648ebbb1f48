// The pool that runs the engine's HTML work (finding a body's inline images, building a reader
// document, counting trackers) off the asynchronous workers.
//
// At most four jobs run at once engine-wide (the render slots, shared by every job type). Each
// job runs once on the runtime's blocking pool within a time budget; callers that ask for the same
// key at the same time share one job and all receive its value. A caller waits at most its budget
// for a slot and for the job to start (then it gets the busy error), and at most until the job's
// deadline for its value (then it gets nothing). A key whose job ended without a value is
// remembered (up to 1024 keys) and answered with nothing at once afterwards. No results are kept:
// a key asked again after its job ended runs again.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <parvex_base/async/clock.hpp>
#include <parvex_base/async/mutex.hpp>
#include <parvex_base/async/runtime.hpp>
#include <parvex_base/async/time.hpp>
#include <parvex_base/async/watch.hpp>
#include <parvex_mime/html.hpp>

#include "parvex_core/error.hpp"

namespace parvex_core::documents {

using Duration = std::chrono::nanoseconds;

inline constexpr std::string_view kBusyText =
    "Formatting is busy with other email. Try again in a moment.";
inline constexpr std::uint64_t kRenderSlots = 4;
inline constexpr std::size_t kExpiredKeyLimit = 1024;
inline constexpr Duration kDefaultHtmlBudget = std::chrono::seconds(2);

// The busy error: no render slot, or the job did not start, before the caller's deadline.
EngineError busy_error();

// A job's state, carried by its watch channel.
template <typename T>
struct Job {
    struct Queued {};
    struct Started {
        Duration deadline;  // on the pool's monotonic clock
    };
    struct Settled {
        std::optional<T> result;  // nothing: expired, panicked or never run
    };
    std::variant<Queued, Started, Settled> state{Queued{}};

    bool queued() const { return std::holds_alternative<Queued>(state); }
    bool started() const { return std::holds_alternative<Started>(state); }
    bool settled() const { return std::holds_alternative<Settled>(state); }
};

// One job type's table: the running jobs by key and the keys that expired.
template <typename T>
struct Jobs {
    using Channel = parvex_base::async::Watch<Job<T>>;
    std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<Channel>> running;
    std::unordered_set<std::string> expired;

    // Called with `mu` held.
    void remember_expired(const std::string& key) {
        if (expired.size() >= kExpiredKeyLimit)
            expired.clear();
        expired.insert(key);
    }
};

// The worker's clean-up of one job, on every path (normal end, a throwing work, a task
// discarded before it ran): settles a job still queued or started with nothing, takes the key
// out of `running`, and remembers it as expired when the job ended without a value.
template <typename T>
class Finished {
  public:
    Finished(std::string key, std::shared_ptr<Jobs<T>> jobs,
             std::shared_ptr<typename Jobs<T>::Channel> sender)
        : key_(std::move(key)), jobs_(std::move(jobs)), sender_(std::move(sender)) {}
    Finished(Finished&& other) noexcept = default;
    Finished& operator=(Finished&&) = delete;
    Finished(const Finished&) = delete;
    Finished& operator=(const Finished&) = delete;
    ~Finished() { finish(); }

    void finish() {
        if (!jobs_)
            return;
        sender_->modify([](Job<T>& job) {
            if (job.settled())
                return false;
            job.state = typename Job<T>::Settled{};
            return true;
        });
        const Job<T> last = sender_->get().value;
        const auto& settled = std::get<typename Job<T>::Settled>(last.state);
        {
            std::lock_guard lock(jobs_->mu);
            auto it = jobs_->running.find(key_);
            if (it != jobs_->running.end() && it->second == sender_)
                jobs_->running.erase(it);
            if (!settled.result)
                jobs_->remember_expired(key_);
        }
        jobs_.reset();
        sender_.reset();
    }

  private:
    std::string key_;
    std::shared_ptr<Jobs<T>> jobs_;
    std::shared_ptr<typename Jobs<T>::Channel> sender_;
};

// The engine's pool of render slots and its three job tables. Owned by the engine for its
// whole life.
struct HtmlWork {
    using ImageScan = std::pair<std::vector<std::string>, Duration>;

    HtmlWork(parvex_base::async::Runtime& rt, std::shared_ptr<parvex_base::async::Clock> time,
             Duration html_budget = kDefaultHtmlBudget)
        : runtime(rt), clock(std::move(time)), budget(html_budget) {}

    parvex_base::async::Runtime& runtime;
    std::shared_ptr<parvex_base::async::Clock> clock;
    Duration budget;
    std::shared_ptr<parvex_base::async::Semaphore> slots =
        std::make_shared<parvex_base::async::Semaphore>(kRenderSlots);
    std::shared_ptr<Jobs<ImageScan>> image_ids = std::make_shared<Jobs<ImageScan>>();
    std::shared_ptr<Jobs<std::optional<parvex_mime::html::RenderedDocument>>> documents =
        std::make_shared<Jobs<std::optional<parvex_mime::html::RenderedDocument>>>();
    std::shared_ptr<Jobs<std::uint64_t>> trackers = std::make_shared<Jobs<std::uint64_t>>();
};

// The view through which one call runs one job of one type.
template <typename T>
class HtmlJobs {
  public:
    HtmlJobs(HtmlWork& work, std::shared_ptr<Jobs<T>> jobs, Duration budget)
        : runtime_(work.runtime),
          clock_(work.clock),
          slots_(work.slots),
          jobs_(std::move(jobs)),
          budget_(budget) {}

    // The job's value; nothing when the job expired (now or before); the busy error when no
    // slot was free or the job did not start before this caller's deadline. `work` runs at most
    // once, on a blocking-pool thread, outside every lock of the pool.
    template <typename F>
    parvex_base::async::Task<EngineResult<std::optional<T>>> run(std::string key, F work) {
        using Channel = typename Jobs<T>::Channel;
        using Permit = parvex_base::async::Semaphore::Permit;
        const Duration caller_deadline = clock_->elapsed() + budget_;
        std::optional<Permit> permit;
        std::shared_ptr<Channel> channel;
        for (;;) {
            std::unique_lock lock(jobs_->mu);
            if (jobs_->expired.count(key) != 0)
                co_return std::optional<T>{};
            if (auto it = jobs_->running.find(key); it != jobs_->running.end()) {
                channel = it->second;
                break;
            }
            if (!permit) {
                lock.unlock();
                permit = slots_->try_acquire();
                if (!permit) {
                    const Duration now = clock_->elapsed();
                    if (now >= caller_deadline)
                        co_return parvex_base::Err{busy_error()};
                    auto waiting = parvex_base::async::with_timeout(*clock_, caller_deadline - now,
                                                                    slots_->acquire());
                    auto got = co_await std::move(waiting);
                    if (!got)
                        co_return parvex_base::Err{busy_error()};
                    permit = std::move(*got);
                }
                continue;  // another caller may have created the job meanwhile
            }
            channel = std::make_shared<Channel>(Job<T>{});
            jobs_->running.emplace(key, channel);
            start(key, channel, std::move(*permit), std::move(work));
            permit.reset();
            break;
        }
        // Stage 1: wait for the job to start, until this caller's deadline.
        auto seen = channel->get();
        while (seen.value.queued()) {
            const Duration now = clock_->elapsed();
            if (now >= caller_deadline)
                co_return parvex_base::Err{busy_error()};
            auto starting = parvex_base::async::with_timeout(*clock_, caller_deadline - now,
                                                             channel->changed(seen.version));
            auto next = co_await std::move(starting);
            if (!next)
                co_return parvex_base::Err{busy_error()};
            if (!*next)
                co_return std::optional<T>{};
            seen = std::move(**next);
        }
        // Stage 2: wait for its value, until the job's deadline.
        while (seen.value.started()) {
            const Duration job_deadline =
                std::get<typename Job<T>::Started>(seen.value.state).deadline;
            const Duration now = clock_->elapsed();
            std::optional<std::optional<parvex_base::async::Versioned<Job<T>>>> next;
            if (now < job_deadline) {
                auto waiting = parvex_base::async::with_timeout(*clock_, job_deadline - now,
                                                                channel->changed(seen.version));
                next = co_await std::move(waiting);
            }
            if (!next) {
                channel->modify([](Job<T>& job) {
                    if (!job.started())
                        return false;
                    job.state = typename Job<T>::Settled{};
                    return true;
                });
                co_return std::optional<T>{};
            }
            if (!*next)
                co_return std::optional<T>{};
            seen = std::move(**next);
        }
        co_return std::get<typename Job<T>::Settled>(seen.value.state).result;
    }

  private:
    template <typename F>
    void start(const std::string& key, std::shared_ptr<typename Jobs<T>::Channel> channel,
               parvex_base::async::Semaphore::Permit permit, F work) {
        auto clock = clock_;
        const Duration budget = budget_;
        Finished<T> finished(key, jobs_, channel);
        auto body = [clock, budget, channel, permit = std::move(permit),
                     finished = std::move(finished), work = std::move(work)]() mutable {
            const Duration deadline = clock->elapsed() + budget;
            channel->set(Job<T>{typename Job<T>::Started{deadline}});
            std::optional<T> result;
            try {
                result.emplace(work());
            } catch (...) {
                // A throwing work is settled with nothing by the clean-up below.
            }
            if (result) {
                channel->modify([&](Job<T>& job) {
                    if (!job.started())
                        return false;  // a waiter marked it expired: the result is discarded
                    if (clock->elapsed() > deadline)
                        job.state = typename Job<T>::Settled{};
                    else
                        job.state = typename Job<T>::Settled{std::move(result)};
                    return true;
                });
            }
            finished.finish();
            permit.release();
        };
        auto& pool = runtime_.blocking();
        runtime_.spawn([](parvex_base::async::BlockingPool& p,
                          decltype(body) b) -> parvex_base::async::Task<void> {
            auto running = p.run(std::move(b));
            co_await std::move(running);
        }(pool, std::move(body)));
    }

    parvex_base::async::Runtime& runtime_;
    std::shared_ptr<parvex_base::async::Clock> clock_;
    std::shared_ptr<parvex_base::async::Semaphore> slots_;
    std::shared_ptr<Jobs<T>> jobs_;
    Duration budget_;
};

}  // namespace parvex_core::documents
