// The triage actions of the engine: bulk label changes of many conversations (applied locally at
// once, sent by a follow-up job), the single-conversation change used for read state and
// reminders, the mailbox rules pass and sender blocking, and the app's snooze label.
//
// Every action takes the account's mailbox lock (the sending lock) for its whole local change,
// records the undo entry and announces the change after releasing it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "parvex_base/async/mutex.hpp"
#include "parvex_core/triage/apply.hpp"
#include "parvex_core/triage/bulk.hpp"
#include "parvex_model/triage.hpp"

namespace parvex_core::actions::bulk {

// A bulk action that removes labels: its undo label is always "Labels removed".
struct RemoveLabels {
    std::vector<std::string> label_ids;
    friend bool operator==(const RemoveLabels&, const RemoveLabels&) = default;
};
// Any other bulk action: the notice for one conversation, for several, and the past participle
// that words a partial failure.
struct Notices {
    std::string one;
    std::string many;
    std::string verb;
    friend bool operator==(const Notices&, const Notices&) = default;
};
using BulkKind = std::variant<RemoveLabels, Notices>;

inline constexpr std::string_view kLabelsRemoved = "Labels removed";

// One requested conversation; the index names its prepared change while that change is applied.
struct Target {
    std::string thread_id;
    std::optional<std::size_t> index;
    friend bool operator==(const Target&, const Target&) = default;
};

struct PendingBulk {
    std::optional<std::uint64_t> undo_id;
    std::string account_id;
    std::vector<Target> targets;
    std::vector<std::string> thread_ids;     // conversations whose change was applied
    std::vector<std::string> operation_ids;  // stored label changes (none for a demo account)
    std::size_t applied = 0;
    BulkKind kind;
};

}  // namespace parvex_core::actions::bulk

namespace parvex_core::triage {

using actions::bulk::BulkKind;
using actions::bulk::PendingBulk;
using actions::bulk::Target;
using actions::bulk::ThreadMetadata;

// ---- bulk actions (nothing is sent to Gmail: the caller starts send_batch) ----

// Applies prepared changes under the held lock (released before it returns), records the undo
// entry and announces the change.
Task<EngineResult<PendingBulk>> begin_bulk(std::shared_ptr<Engine> engine,
                                           std::shared_ptr<Session> session,
                                           parvex_base::async::Mutex::Guard lock,
                                           std::vector<Target> targets,
                                           std::vector<BatchChange> changes, BulkKind kind);
// The general bulk label change.
Task<EngineResult<PendingBulk>> begin_modify_many(
    std::shared_ptr<Engine> engine, std::string account_id, std::vector<std::string> thread_ids,
    std::vector<std::string> add, std::vector<std::string> remove, std::string one,
    std::string many, std::string verb, bool clear_timers);
Task<EngineResult<PendingBulk>> begin_restore_many(std::shared_ptr<Engine> engine,
                                                   std::string account_id,
                                                   std::vector<std::string> thread_ids);
Task<EngineResult<PendingBulk>> begin_set_muted(std::shared_ptr<Engine> engine,
                                                std::string account_id,
                                                std::vector<std::string> thread_ids, bool muted);
Task<EngineResult<PendingBulk>> begin_snooze_many(std::shared_ptr<Engine> engine,
                                                  std::string account_id,
                                                  std::vector<std::string> thread_ids,
                                                  std::int64_t until);
Task<EngineResult<PendingBulk>> begin_not_done_many(std::shared_ptr<Engine> engine,
                                                    std::string account_id,
                                                    std::vector<std::string> thread_ids);

// ---- one conversation, applied and sent at once ----

// Answers whether the change was applied and still stands.
Task<EngineResult<bool>> modify_for(std::shared_ptr<Engine> engine, std::string account_id,
                                    std::string thread_id, std::vector<std::string> add,
                                    std::vector<std::string> remove, std::string notice,
                                    ThreadMetadata metadata, bool record_undo,
                                    std::uint32_t context);

// Keeps the snooze label in step with the change (unless `skip_snooze`), then applies and sends
// it. The caller holds the mailbox lock. Answers the pair as stored while the change stands.
Task<EngineResult<std::optional<std::pair<Thread, Thread>>>> apply_change_with_metadata(
    Engine& engine, std::shared_ptr<Session> session, Thread before, Thread after,
    std::vector<std::string> add, std::vector<std::string> remove, bool skip_snooze,
    std::uint32_t context);

// ---- mailbox rules and sender blocking ----

inline constexpr std::string_view kRulesFailed =
    "Mailbox rules could not be applied. Try syncing again.";

// Moves mail of blocked senders to Spam and muted conversations out of the Inbox. The caller
// holds the mailbox lock.
Task<EngineResult<void>> apply_rules_locked(Engine& engine, std::shared_ptr<Session> session,
                                            std::uint32_t context);
// What a block did once the rule is stored. Moving the stored mail runs conversation by
// conversation; when it stops part-way, `rules_error` says why, the conversations already moved
// stay moved and the rest follow with the next pass of the rules. The rule itself is stored
// whenever this answers success, and never when it answers an error.
struct BlockOutcome {
    std::optional<EngineError> rules_error;
};
Task<EngineResult<BlockOutcome>> block_sender(std::shared_ptr<Engine> engine,
                                              std::string account_id,
                                              parvex_model::triage::SenderRule rule);
// True when a rule was removed.
Task<EngineResult<bool>> unblock_sender(std::shared_ptr<Engine> engine, std::string account_id,
                                        parvex_model::triage::SenderRule rule);

}  // namespace parvex_core::triage

namespace parvex_core::reminders {

// The id of the account's snooze label "Parvex/Snoozed", made (on Gmail for a Gmail account) and
// stored in the account's label directory when it is missing. The caller holds the mailbox lock.
parvex_base::async::Task<EngineResult<std::string>> ensure_snooze_label(
    engine::Engine& engine, std::shared_ptr<engine::Session> session);

// A follow-up reminder on one conversation: out of the Inbox until `at` (which must still be in
// the future), back then by `rule`, measured against its newest message now. Answers whether the
// conversation changed; records the undo entry. A conversation not stored, or without messages,
// is refused with "Select a conversation first.".
parvex_base::async::Task<EngineResult<bool>> remind(std::shared_ptr<engine::Engine> engine,
                                                    std::string account_id, std::string thread_id,
                                                    std::int64_t at,
                                                    parvex_model::mail::ReminderRule rule);
// Ends the conversation's snooze or reminder and puts it back in the Inbox; a conversation not
// stored changes nothing.
parvex_base::async::Task<EngineResult<bool>> cancel_reminder(
    std::shared_ptr<engine::Engine> engine, std::string account_id, std::string thread_id);

}  // namespace parvex_core::reminders
