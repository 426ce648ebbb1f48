// The read-only connections: `Reads` runs read jobs each inside one read transaction (a
// consistent snapshot that never waits behind writes); `Lookups` runs type-ahead lookups that a
// newer lookup of the same lane interrupts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "parvex_store/jobs.hpp"

namespace parvex_store {

// Registers the SQL functions "fold" (Unicode lowercase of a text) and "mailbox" on a connection.
StoreResult<void> register_functions(Connection& db);

namespace reads {

class Reads {
  public:
    static StoreResult<std::unique_ptr<Reads>> open(const std::string& database_path);
    void close() { worker_.close(); }

    // Runs `body(connection)` inside "BEGIN DEFERRED" ... "COMMIT" on the read thread; the answer
    // goes to `deliver` on that thread.
    template <typename F>
    void run(F body, std::function<void(jobs::JobResult<F>)> deliver) {
        using R = jobs::JobResult<F>;
        auto answer = std::make_shared<jobs::Answer<R>>(std::move(deliver));
        // Captures are released before the answer is sent (see Store::with).
        (void)worker_.submit(
            [answer, body = std::optional<F>(std::move(body))](Connection& db) mutable {
                auto out = sql::in_transaction(db, "BEGIN DEFERRED", [&] { return (*body)(db); });
                body.reset();
                answer->send(std::move(out));
            });
    }
    template <typename F>
    jobs::Future<jobs::JobResult<F>> run(F body) {
        auto [deliver, future] = jobs::promise_pair<jobs::JobResult<F>>();
        run(std::move(body), std::move(deliver));
        return std::move(future);
    }

  private:
    jobs::Worker worker_;
};

}  // namespace reads

namespace lookups {

// State shared between the callers, the lookup thread and the connection's progress handler.
struct LookupState {
    std::array<std::atomic<std::uint64_t>, 2> latest_generation{};
    std::atomic<int> running_lane{0};
    std::atomic<std::uint64_t> running_generation{0};
    std::atomic<std::uint64_t> next_generation{0};
};

class Lookups {
  public:
    static StoreResult<std::unique_ptr<Lookups>> open(const std::string& database_path);
    // Interrupts the running lookup, answers every queued one as replaced, then closes.
    void close();

    // Queues a lookup on `lane` (0 or 1). It answers StoreError::Stale when a newer lookup on
    // the same lane replaced it before or while it ran.
    template <typename F>
    void newest(int lane, F body, std::function<void(jobs::JobResult<F>)> deliver) {
        using R = jobs::JobResult<F>;
        lane = lane == 0 ? 0 : 1;
        std::uint64_t generation = state_->next_generation.fetch_add(1) + 1;
        auto& latest = state_->latest_generation[static_cast<std::size_t>(lane)];
        std::uint64_t seen = latest.load();
        while (seen < generation && !latest.compare_exchange_weak(seen, generation)) {
        }
        auto answer = std::make_shared<jobs::Answer<R>>(std::move(deliver));
        auto state = state_;
        (void)worker_.submit(
            [answer, state, lane, generation,
             body = std::optional<F>(std::move(body))](Connection& db) mutable {
                auto& lane_latest = state->latest_generation[static_cast<std::size_t>(lane)];
                if (lane_latest.load() != generation) {
                    answer->send(R{parvex_base::Err{stale()}});
                    return;
                }
                state->running_lane.store(lane);
                state->running_generation.store(generation);
                R out = (*body)(db);
                // Captures are released before the answer is sent (see Store::with).
                body.reset();
                if (!out.ok() && lane_latest.load() != generation) {
                    answer->send(R{parvex_base::Err{stale()}});
                    return;
                }
                answer->send(std::move(out));
            });
    }
    template <typename F>
    jobs::Future<jobs::JobResult<F>> newest(int lane, F body) {
        auto [deliver, future] = jobs::promise_pair<jobs::JobResult<F>>();
        newest(lane, std::move(body), std::move(deliver));
        return std::move(future);
    }

  private:
    static StoreError stale();
    std::shared_ptr<LookupState> state_ = std::make_shared<LookupState>();
    jobs::Worker worker_;
};

}  // namespace lookups
}  // namespace parvex_store
