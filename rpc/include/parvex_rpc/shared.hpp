// The RPC server's state that all connections share for the engine's whole run: the engine-wide
// revision and its broadcast, each account's current notice, the connections' new-mail queues,
// the table of bulk jobs, the running Google sign-in, the background tasks handlers start, and the
// system-browser opener. Built once by the engine program before the server starts.
//
// Every lock here is held for a short section that never awaits; no lock is taken while another
// of these is held, except the alert list before one connection's queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <parvex_base/async/broadcast.hpp>
#include <parvex_base/async/runtime.hpp>
#include <parvex_base/async/task.hpp>
#include <parvex_base/async/watch.hpp>
#include <parvex_core/engine/connect.hpp>
#include <parvex_core/engine/events.hpp>
#include <parvex_gmail/requests.hpp>
#include <parvex_protocol/accounts.hpp>
#include <parvex_protocol/activity.hpp>
#include <parvex_protocol/changes.hpp>

#include "parvex_rpc/error.hpp"

namespace parvex_rpc::rpc {

using parvex_base::async::Task;
using protocol::RpcError;
using protocol::RpcResult;

// Opens a URL in the user's browser: success, or a Gmail error whose message says why not.
using BrowserOpener =
    std::function<Task<parvex_gmail::requests::GmailResult<void>>(std::string url)>;

// The revision counter starts here; the first raise of a run gives 2.
inline constexpr std::uint64_t kFirstRevision = 1;
inline constexpr std::size_t kRevisionCapacity = 64;
inline constexpr std::size_t kAlertLimit = 100;

// One account's current notice, as the snapshot shows it.
struct NoticeState {
    std::optional<std::uint64_t> count;
    std::optional<std::uint64_t> undo_id;
    std::string message;
    std::uint64_t number = 0;  // 0: no notice
    bool error = false;
    friend bool operator==(const NoticeState&, const NoticeState&) = default;
};

// One connection's queue of new-mail notifications, numbered by its own sequence from 1.
class Alerts {
  public:
    struct Entry {
        std::uint64_t sequence = 0;
        parvex_core::notifications::NewMail mail;
    };

    // Appends every item (id, title and body cut to 512, 256 and 2048 characters), then drops
    // the oldest while more than 100 are queued.
    void append(const std::vector<parvex_core::notifications::NewMail>& mail);
    // Removes the entries up to `through`; false (nothing removed) when `through` is above the
    // last sequence issued.
    bool ack(std::uint64_t through);
    std::vector<parvex_protocol::snapshot::MailNotification> notifications() const;
    std::uint64_t last_sequence() const;
    std::size_t size() const;

  private:
    mutable std::mutex mu_;
    std::deque<Entry> queue_;
    std::uint64_t next_ = 0;
};

// One background job of a change over many conversations.
struct BulkJob {
    std::string account_id;
    std::string operation_id;
    std::string kind;              // "triage", "label", "snooze" or "undo"
    std::string state = "running";  // then "succeeded" or "failed"
    std::uint64_t total = 0;
    std::uint64_t saved = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> progress =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::optional<parvex_protocol::changes::JobResult> result;
    std::optional<std::string> error;

    parvex_protocol::snapshot::BulkSummary summary() const;
};

// The cancel flag of one running sign-in: exactly one of the user's cancellation and the
// engine's commit wins (the engine's own flag decides), and a cancellation raises the signal the
// sign-in's browser step watches.
class SignInCancel {
  public:
    SignInCancel() : engine_(std::make_shared<parvex_core::engine::SignInCancel>()) {}

    // True when the sign-in is cancelled afterwards (also when it already was).
    bool cancel();
    // True when the sign-in is committed afterwards (also when it already was).
    bool commit() { return engine_->commit(); }
    // The flag the engine's sign-in consults.
    const std::shared_ptr<parvex_core::engine::SignInCancel>& engine_flag() const noexcept {
        return engine_;
    }
    parvex_base::async::Watch<bool>& signal() noexcept { return signal_; }

  private:
    std::shared_ptr<parvex_core::engine::SignInCancel> engine_;
    parvex_base::async::Watch<bool> signal_{false};
};

// The engine-wide Google sign-in in progress, kept in the sign-in slot after it ends.
struct ConnectOperationState {
    std::string id;
    std::string message;
    std::optional<std::string> details;
    std::optional<std::string> authorization_url;
    std::optional<std::string> callback_scheme;
    std::string state = "running";
    std::shared_ptr<SignInCancel> cancel = std::make_shared<SignInCancel>();

    parvex_protocol::snapshot::ConnectOperation summary() const;
};

// A method answered by a test program's own handler (see Shared::set_extra_methods).
using ExtraMethod = std::function<std::optional<Task<RpcResult<nlohmann::json>>>(
    const std::string& method, const nlohmann::json& params)>;

class Shared {
  public:
    Shared(std::optional<std::string> engine_version, bool sign_in_allowed, BrowserOpener opener);
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // ---- revision ----
    std::uint64_t revision() const noexcept { return revision_.load(std::memory_order_acquire); }
    // Raises the revision by one and announces it; the new value.
    std::uint64_t bump();
    parvex_base::async::Broadcast<std::uint64_t>::Receiver subscribe_revisions();

    // ---- requests ----
    // The engine-wide request counter: 1 for the first request of the run.
    std::uint64_t next_request() noexcept { return requests_.fetch_add(1) + 1; }

    // ---- notices ----
    void record_notice(const parvex_core::engine::Notice& notice);
    NoticeState notice(const std::string& account_id) const;
    void clear_notice(const std::string& account_id);

    // ---- new-mail queues ----
    void add_alerts(const std::shared_ptr<Alerts>& alerts);
    // Fills every live connection's queue and forgets the queues of closed connections.
    void announce(const std::vector<parvex_core::notifications::NewMail>& mail);

    // ---- bulk jobs ----
    bool bulk_running(const std::string& account_id) const;
    // Runs `f` on the table under its lock (never awaiting inside).
    template <typename F>
    auto with_jobs(F&& f) {
        std::lock_guard lock(jobs_mu_);
        return std::forward<F>(f)(jobs_);
    }
    std::vector<parvex_protocol::snapshot::BulkSummary> job_summaries(
        const std::string& account_id) const;

    // ---- sign-in ----
    template <typename F>
    auto with_sign_in(F&& f) {
        std::lock_guard lock(sign_in_mu_);
        return std::forward<F>(f)(sign_in_);
    }
    std::optional<parvex_protocol::snapshot::ConnectOperation> sign_in_summary() const;
    bool sign_in_allowed() const noexcept { return sign_in_allowed_; }
    const BrowserOpener& browser_opener() const noexcept { return opener_; }
    std::uint64_t sign_in_generation() const noexcept { return sign_in_generation_.load(); }
    void end_sign_ins();  // shutdown: raises the generation and drops a pending redirect

    // The draining flag: true once the server's shutdown began.
    parvex_base::async::Watch<bool>& draining() noexcept { return draining_; }
    bool is_draining() const { return draining_.get().value; }

    // ---- background tasks ----
    // Starts `task` on the runtime as a background operation of the server, after reaping the
    // finished ones (a crashed or cancelled one is logged).
    void spawn_background(parvex_base::async::Runtime& runtime, Task<void> task);
    // Takes every background task out, leaving the set empty (shutdown drains them).
    std::vector<parvex_base::async::JoinHandle<void>> take_background();

    const std::optional<std::string>& engine_version() const noexcept { return engine_version_; }

    // The system-sync debounce of one account: true (and `mono_ms` kept) unless an accepted
    // request of the account came less than 1000 ms earlier.
    bool accept_system_sync(const std::string& account_id, double mono_ms);

    // Methods a test program answers itself, consulted before a name is refused as unknown.
    void set_extra_methods(ExtraMethod extra) { extra_ = std::move(extra); }
    const ExtraMethod& extra_methods() const noexcept { return extra_; }

  private:
    std::mutex revision_mu_;
    std::atomic<std::uint64_t> revision_{kFirstRevision};
    parvex_base::async::Broadcast<std::uint64_t> revisions_{kRevisionCapacity};
    std::atomic<std::uint64_t> requests_{0};

    mutable std::mutex notices_mu_;
    std::map<std::string, NoticeState> notices_;
    std::atomic<std::uint64_t> notice_sequence_{1};

    std::mutex alerts_mu_;
    std::vector<std::weak_ptr<Alerts>> alerts_;

    mutable std::mutex jobs_mu_;
    std::map<std::string, BulkJob> jobs_;

    mutable std::mutex sign_in_mu_;
    std::optional<ConnectOperationState> sign_in_;
    std::atomic<std::uint64_t> sign_in_generation_{0};

    std::mutex sync_stamps_mu_;
    std::map<std::string, double> sync_stamps_;

    std::mutex background_mu_;
    std::vector<parvex_base::async::JoinHandle<void>> background_;

    parvex_base::async::Watch<bool> draining_{false};
    std::optional<std::string> engine_version_;
    bool sign_in_allowed_ = false;
    BrowserOpener opener_;
    ExtraMethod extra_;
};

}  // namespace parvex_rpc::rpc
