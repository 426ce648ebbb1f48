// Work that the engine core's background paths (the sync turn, the background tick, opening)
// hand to the subsystems built on it: label-change triage, sending and draft sync, and avatars.
// The engine core calls them at the points its own steps name; the subsystem that owns each
// operation installs its implementation through the engine configuration. The base class does
// nothing and answers success, so the core runs on its own (a demo or a test engine).
#pragma once

#include "parvex_core/error.hpp"

#include <parvex_base/async/task.hpp>
#include <parvex_model/labels.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_model/operation.hpp>
#include <parvex_model/send_state.hpp>
#include <parvex_store/mailbox.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parvex_gmail::client {
class GmailClient;
}

namespace parvex_core::engine {

class Engine;
class Session;

using parvex_base::async::Task;
using parvex_model::mail::Thread;

class EngineHooks {
  public:
    virtual ~EngineHooks() = default;

    // ---- label-change triage ----
    // The overlay the store lays over conversations it writes from Gmail: the account's pending
    // label changes on top. None leaves conversations as Gmail has them.
    virtual std::optional<parvex_store::mailbox::Overlay> pending_on_top();
    // Applies the account's mailbox rules to its stored conversations; the caller holds the
    // account's mailbox lock.
    virtual Task<EngineResult<void>> apply_rules_locked(std::shared_ptr<Engine> engine,
                                                        std::shared_ptr<Session> session);
    // Stores a change of one conversation (with its metadata) and queues it for Gmail like a
    // user's label change; the caller holds the mailbox lock.
    virtual Task<EngineResult<void>> apply_change_with_metadata(std::shared_ptr<Engine> engine,
                                                                std::shared_ptr<Session> session,
                                                                Thread before, Thread after,
                                                                std::uint32_t context);
    // Applies label changes to one conversation locally, queues them for Gmail and announces
    // `notice`; takes the mailbox lock itself.
    virtual Task<EngineResult<void>> modify_for(std::shared_ptr<Engine> engine,
                                                std::string account_id, std::string thread_id,
                                                std::vector<parvex_model::labels::LabelChange> changes,
                                                std::int64_t at, std::string notice);
    // Starts the account's background sender of pending label changes, if none runs.
    virtual void start_sending_pending(std::shared_ptr<Engine> engine,
                                       std::shared_ptr<Session> session);

    // ---- sending and draft sync ----
    // Finishes applying a confirmed send to the local copy.
    virtual Task<EngineResult<void>> confirm_send(std::shared_ptr<Engine> engine,
                                                  std::shared_ptr<Session> session,
                                                  parvex_model::operation::Operation operation,
                                                  parvex_model::send_state::SentPayload payload);
    // Delivers one due scheduled send; true when a message was delivered.
    virtual Task<EngineResult<bool>> deliver_one(std::shared_ptr<Engine> engine,
                                                 std::shared_ptr<Session> session,
                                                 parvex_model::operation::ScheduledSend entry);
    // Looks up sends of unknown outcome in Gmail.
    virtual Task<EngineResult<void>> reconcile_sends(
        std::shared_ptr<Engine> engine, std::shared_ptr<Session> session,
        std::shared_ptr<parvex_gmail::client::GmailClient> client);
    virtual Task<EngineResult<void>> fetch_identities(std::shared_ptr<Engine> engine,
                                                      std::string account_id);
    // One draft sync pass; an optional problem text on success.
    virtual Task<EngineResult<std::optional<std::string>>> sync_drafts(
        std::shared_ptr<Engine> engine, std::string account_id, std::uint64_t generation);
    // Conversations whose if-no-reply reminder has been answered.
    virtual Task<EngineResult<std::vector<Thread>>> replied_reminders(
        std::shared_ptr<Engine> engine, std::shared_ptr<Session> session);
    // Resolves those reminders; the caller holds the mailbox lock.
    virtual Task<EngineResult<void>> resolve_replied_reminders(std::shared_ptr<Engine> engine,
                                                               std::shared_ptr<Session> session);

    // ---- avatars ----
    // Queues avatar lookups for the account after a tick that synced or loaded history.
    virtual Task<void> schedule_avatars(std::shared_ptr<Engine> engine,
                                        std::shared_ptr<Session> session);
};

}  // namespace parvex_core::engine
