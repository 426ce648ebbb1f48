// The state of one account inside the engine: its identity, its Gmail connection, its own request
// scheduler, and the bookkeeping that sync, triage, drafts and the reader share. A session is
// installed once per account and never replaced; its id, address and mode never change.
//
// Locks of one account, always taken in this order: `sync_lock` (a whole sync turn), then
// `mailbox_lock` (every local change of the account's mailbox: the sync turn's apply phase, label
// changes and their sending, draft saves and the draft sync, the backfill's page step, account
// connection). Every other field has its own short lock or is atomic and is never held across a
// wait.
#pragma once

#include "parvex_core/background/sync_status.hpp"
#include "parvex_core/error.hpp"
#include "parvex_core/locked.hpp"
#include "parvex_core/mailbox/backfill_state.hpp"

#include <parvex_base/async/mutex.hpp>
#include <parvex_base/async/notifier.hpp>
#include <parvex_gmail/client.hpp>
#include <parvex_gmail/limit.hpp>
#include <parvex_gmail/oauth.hpp>
#include <parvex_gmail/requests.hpp>
#include <parvex_gmail/send.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace parvex_core::engine {

using parvex_gmail::client::GmailClient;
using parvex_gmail::client::TokenSource;
using parvex_gmail::oauth::OAuthTokens;
using parvex_gmail::limit::WorkLimit;
using parvex_gmail::requests::Requests;

class Session;

// Conversations registered as being read; dropping the guard takes them out again, and a
// conversation leaves `deleted_while_read` once no reader holds it.
class Reading {
  public:
    Reading() = default;
    Reading(std::shared_ptr<Session> session, std::vector<std::string> ids)
        : session_(std::move(session)), ids_(std::move(ids)) {}
    Reading(Reading&& other) noexcept = default;
    Reading& operator=(Reading&& other) noexcept;
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading() { release(); }

    const std::vector<std::string>& ids() const noexcept { return ids_; }
    void release();

  private:
    std::shared_ptr<Session> session_;
    std::vector<std::string> ids_;
};

// One label-change batch of the account being sent: dropping it counts the batch down and wakes
// every task waiting on `batch_done`. Made after raising `sending_batches`.
class SendingBatch {
  public:
    explicit SendingBatch(std::shared_ptr<Session> session) : session_(std::move(session)) {}
    SendingBatch(SendingBatch&&) noexcept = default;
    SendingBatch& operator=(SendingBatch&&) = delete;
    SendingBatch(const SendingBatch&) = delete;
    SendingBatch& operator=(const SendingBatch&) = delete;
    ~SendingBatch();

  private:
    std::shared_ptr<Session> session_;
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(std::string account_id, std::string email, std::string mode,
            std::shared_ptr<Requests> requests, std::shared_ptr<WorkLimit> work_limit);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string account_id;  // "demo", "demo-2", or "gmail:" and the address
    const std::string email;
    const std::string mode;  // "gmail" or "demo"
    bool is_gmail() const noexcept { return mode == "gmail"; }

    // ---- connection ----
    std::shared_ptr<GmailClient> gmail() const;
    bool connected() const;
    std::shared_ptr<OAuthTokens> tokens() const;
    // Installs (or, with neither, clears) the account's connection. A client already bound to
    // another account is refused and nothing changes. Clears the unavailable reason.
    EngineResult<void> set_gmail(std::shared_ptr<GmailClient> client,
                                 std::shared_ptr<OAuthTokens> tokens);
    // Takes the token source out of use (after a refresh under way) and answers it; the slots
    // stay as they are. None when the session holds no token source.
    parvex_base::async::Task<std::shared_ptr<OAuthTokens>> revoke_tokens();
    // Puts a token source back in its slot, leaving the client as it is.
    void put_tokens(std::shared_ptr<OAuthTokens> tokens);
    // Takes the client and the token source out of their slots (one after the other).
    void clear_connection();
    std::optional<std::string> unavailable() const { return unavailable_.get(); }
    void set_unavailable(std::optional<std::string> reason) { unavailable_.set(std::move(reason)); }

    const std::shared_ptr<Requests> requests;
    const std::shared_ptr<WorkLimit> work_limit;

    // ---- locks ----
    parvex_base::async::Mutex sync_lock;
    parvex_base::async::Mutex mailbox_lock;
    // Held around every read-modify-write of the account's mail preferences; after
    // `mailbox_lock` when both are taken.
    parvex_base::async::Mutex preferences_lock;
    // The batch sender waits until it is free before each later round; the offline-cache status
    // only tries it.
    parvex_base::async::Mutex triage_lock;
    // Held by the account's one background sender of label changes for its whole life.
    const std::shared_ptr<parvex_base::async::Mutex> sender_slot =
        std::make_shared<parvex_base::async::Mutex>();

    // ---- readers and deletions ----
    Reading reading(std::vector<std::string> ids);
    bool being_read(const std::string& id) const;
    bool deleted_while_read(const std::string& id) const;
    // Of `deleted`, records those being read now (the sync turn's step after a write).
    void record_deleted_while_read(const std::vector<std::string>& deleted);

    std::set<std::string> deleting_labels() const;
    void begin_deleting(const std::vector<std::string>& label_ids);
    void end_deleting(const std::vector<std::string>& label_ids);
    std::size_t labels_deleted() const;
    std::set<std::string> labels_deleted_since(std::size_t mark) const;
    void record_deleted_label(std::string label_id);

    // ---- per-account bookkeeping ----
    mailbox::BackfillState backfill;
    Locked<background::SyncStatus> sync;
    background::SyncStatus sync_status() const { return sync.get(); }
    // Conversations Gmail answered as missing, with when it did (at most 256).
    Locked<std::map<std::string, std::int64_t>> missing;
    // One fetch of a conversation the store lacks at a time, so a second read of the same
    // conversation finds it stored instead of asking Gmail again.
    parvex_base::async::Mutex missing_lock;
    // One fetch of attachments ahead at a time; a second read that starts one waits for it.
    parvex_base::async::Mutex ahead_lock;
    // Message ids of new mail in conversations a sync turn had to defer: still news later.
    Locked<std::set<std::string>> unalerted;
    // Conversations whose read kept failing in sync turns, with how many times in a row.
    Locked<std::map<std::string, std::uint32_t>> sync_read_failures;
    // Drafts created locally and not edited since; the draft sync leaves them alone.
    Locked<std::set<std::string>> unedited_drafts;
    Locked<std::optional<std::set<std::string>>> draft_markers;
    // The copies of the latest Sent listing read while confirming sends of unknown outcome, so
    // that the next look reuses them instead of fetching the same messages again.
    Locked<std::vector<parvex_gmail::send::SentCopy>> sent_seen;
    parvex_base::async::Notifier batch_done;
    std::atomic<std::uint64_t> sending_batches{0};
    // Stored label changes of the account still wait to be sent.
    std::atomic<bool> pending_changes{false};
    std::atomic<bool> snooze_label_confirmed{false};

    // One label-directory refresh of the account at a time, so that a listing fetched earlier
    // never undoes what a later one stored.
    parvex_base::async::Mutex labels_refresh_lock;

    // Raises `sending_batches` and returns its guard.
    SendingBatch begin_sending_batch();

  private:
    friend class Reading;
    void release_reading(const std::vector<std::string>& ids);

    mutable std::mutex connection_mu_;  // one slot at a time: client, then tokens
    std::shared_ptr<GmailClient> gmail_;
    mutable std::mutex tokens_mu_;
    std::shared_ptr<OAuthTokens> tokens_;
    Locked<std::optional<std::string>> unavailable_;

    mutable std::mutex reading_mu_;  // before deleted_mu_
    std::vector<std::string> reading_;
    mutable std::mutex deleted_mu_;
    std::set<std::string> deleted_while_read_;

    Locked<std::vector<std::string>> deleting_;
    Locked<std::vector<std::string>> deleted_labels_;
};

}  // namespace parvex_core::engine
