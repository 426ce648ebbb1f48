// The avatar worker: which pictures the engine looks up (an account's own profile photo, a
// sender's logo per site), at most two lookups at a time in the background and only while the
// background-work window is open, each outcome cached with its expiry, failures backed off, and
// the client told when a picture changed. The work state is one per engine, behind one mutex that
// is never held across a wait.
#pragma once

#include "parvex_core/avatars/fetch.hpp"
#include "parvex_core/avatars/image.hpp"
#include "parvex_core/avatars/target.hpp"
#include "parvex_core/error.hpp"

#include <parvex_base/async/runtime.hpp>
#include <parvex_base/async/task.hpp>
#include <parvex_gmail/limit.hpp>
#include <parvex_store/store.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace parvex_gmail::client {
class GmailClient;
}
namespace parvex_gmail::requests {
class Clock;
}

namespace parvex_core::engine {
class Engine;
class Session;
}  // namespace parvex_core::engine

namespace parvex_core::avatars {

using parvex_base::async::Task;
using target::AvatarTarget;

inline constexpr std::size_t kConcurrentLookups = 2;
inline constexpr std::int64_t kLookupLimitMs = 12'000;
inline constexpr std::size_t kKeyLimit = 1000;
inline constexpr std::int64_t kPictureExpiryMs = 2'592'000'000;
inline constexpr std::int64_t kMissExpiryMs = 604'800'000;
inline constexpr std::int64_t kShortExpiryMs = 60'000;
inline constexpr std::int64_t kFailureBackoffMs = 3'600'000;
inline constexpr std::string_view kProfileScope = "https://www.googleapis.com/auth/userinfo.profile";

inline constexpr std::string_view kAccountPrefix = "account:";
inline constexpr std::string_view kSenderPrefix = "sender:";
inline constexpr std::string_view kFirstNamePrefix = "account-first-name:";
inline constexpr std::string_view kFullNamePrefix = "account-full-name:";

// One picture to look up; a job with a target is a sender job, one without an account job.
struct Job {
    std::string key;
    std::string account;
    std::optional<AvatarTarget> target;
    std::weak_ptr<engine::Session> session;
};

struct WorkState {
    std::deque<Job> queue;
    std::set<std::string> queued;  // waiting or running
    std::map<std::string, parvex_base::async::AbortHandle> running;
    std::map<std::string, std::int64_t> retry_at;  // no scheduling before this wall time
    bool closed = false;
};

// The work state behind its mutex.
struct SharedWork {
    std::mutex mu;
    WorkState state;
};

// The outcome of one lookup.
struct Outcome {
    enum class Kind : std::uint8_t { Picture, NoPicture, Failure };
    Kind kind = Kind::NoPicture;
    image::Bytes png;
    std::string message;

    static Outcome picture(image::Bytes png) { return Outcome{Kind::Picture, std::move(png), {}}; }
    static Outcome none() { return Outcome{}; }
    static Outcome failure(std::string message) {
        return Outcome{Kind::Failure, {}, std::move(message)};
    }
};

// What the worker and each lookup carry: shared handles only, built afresh whenever work is to
// be started.
struct Context {
    std::shared_ptr<SharedWork> work;
    parvex_store::WeakStore store;
    std::shared_ptr<AvatarTransport> transport;  // always an Admitted
    std::shared_ptr<parvex_gmail::requests::Clock> clock;
    std::shared_ptr<parvex_gmail::limit::WorkLimit> limit;
    // Sends EngineEvent::Changed for an account (no receiver is not an error).
    std::function<void(const std::string& account_id)> changed;
    parvex_base::async::Runtime* runtime = nullptr;

    // Starts lookups from the queue while the window is open and fewer than two run.
    void drain() const;
    // Records a back-off for `key` while it is still queued.
    void retry_after(const std::string& key, std::int64_t until) const;
    // Whether the job's key is still queued (it was not forgotten).
    bool current(const Job& job) const;
    // The session's Gmail client, weakly, while the session exists and has one.
    static std::weak_ptr<parvex_gmail::client::GmailClient> connection(
        const std::weak_ptr<engine::Session>& session);
    std::int64_t now() const;

    // The lookup itself (resolve.cpp).
    Task<Outcome> lookup(Job job, image::DecodeStatus* status) const;
};

// The body of one lookup task.
Task<void> run_lookup(Context context, Job job);

// The engine's avatar state: the work state, and the senders of each account's stored
// conversations kept between ticks. Dropping it (with the engine) closes the worker: nothing
// starts any more, the queue empties and running lookups are aborted.
class Worker;
std::shared_ptr<Worker> make_worker();

// ---- the engine's avatar operations ----

Context avatar_context(engine::Engine& engine);
// Queues the account's pictures that need a lookup and starts lookups.
Task<EngineResult<void>> schedule_avatars(std::shared_ptr<engine::Engine> engine,
                                          std::string account_id);
// Stores the sender-logos setting; off forgets every sender job.
Task<EngineResult<void>> set_sender_logos(std::shared_ptr<engine::Engine> engine, bool on);

// For tests: the work state of an engine.
std::shared_ptr<SharedWork> work_of(engine::Engine& engine);

}  // namespace parvex_core::avatars
