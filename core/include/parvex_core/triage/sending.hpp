// Bringing Gmail in line with the stored label changes of an account: sending one change request
// by request and reading it back (drive), recording answers, read-backs, refusals and repairs in
// the stored conversation, recovering the account's unsettled changes in order, and the label
// metadata check that every read-back goes through.
//
// Everything here runs under the account's mailbox lock (the sending lock), which the callers
// hold: two of these paths of one account never run at the same time. None of them announces a
// change; the callers do.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "parvex_base/async/task.hpp"
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/error.hpp"
#include "parvex_core/triage/payload.hpp"
#include "parvex_gmail/requests.hpp"

namespace parvex_mime::gmail {
struct GmailMessage;
}

namespace parvex_core::triage {

using engine::Engine;
using engine::Session;
using parvex_base::async::Task;
using parvex_gmail::client::GmailClient;
using parvex_model::labels::LabelChange;
using parvex_model::labels::LabelReplay;
using parvex_model::mail::Thread;
using parvex_model::operation::Operation;
using payload::LabelSets;
using payload::Outcome;

// The request contexts triage passes to Gmail: interactive for what the user waits for,
// background for the tick and the sync turn.
inline constexpr std::uint32_t kInteractiveContext = parvex_gmail::requests::kUrgent;
inline constexpr std::uint32_t kBackgroundContext = 0x000000;
// Whether the context marks a change the user asked for.
inline constexpr bool user_initiated(std::uint32_t context) {
    return (context & parvex_gmail::requests::kUrgent) != 0;
}

inline constexpr std::string_view kInvalidOperation =
    "A pending mailbox operation is invalid. The database was preserved.";
inline constexpr std::string_view kWaitingForDirectory =
    "Pending label changes are waiting for Gmail's label directory.";
inline constexpr std::string_view kTooLargeToChange =
    "This conversation is too large to change here. Change it in Gmail.";
inline constexpr std::string_view kHeldMessage = "Gmail has not answered an earlier change yet.";
inline constexpr std::string_view kWithoutLabels =
    "Gmail returned this conversation without its labels.";

// ---- the label metadata check ----

// The conversation's labels as Gmail has them now, or none when Gmail no longer has it (404).
// An answer for another conversation, with its metadata unavailable, or with a message that has
// no label list of its own is refused with "Gmail returned this conversation without its labels."
Task<parvex_gmail::requests::GmailResult<std::optional<parvex_model::mail::Thread>>>
adequate_metadata(std::shared_ptr<GmailClient> gmail, std::string thread_id, std::uint32_t context);

// ---- recording what is known (one store transaction each) ----

// Gmail answered a request: the operation (already "pending", its request in "done") and the
// answered labels, with the pending changes laid on top.
Task<EngineResult<void>> answered(Engine& engine, const std::string& account_id,
                                  const Operation& operation, const LabelReplay& replay,
                                  const LabelSets& later,
                                  std::vector<parvex_mime::gmail::GmailMessage> answer,
                                  std::vector<std::string> stale);

// A read-back settled requests: the operation and Gmail's labels (none: Gmail has no such
// conversation, only the operation is written).
Task<EngineResult<void>> reconcile(Engine& engine, const std::string& account_id,
                                   const Operation& operation, const LabelReplay& replay,
                                   const LabelSets& later,
                                   std::optional<parvex_model::mail::Thread> gmail);

// Gmail refused the change: the operation becomes "failed" (asking for a repair), the stored
// conversation is rolled back, then repaired from Gmail's labels when they can be read.
Task<EngineResult<void>> refuse(Engine& engine, Session& session,
                                std::shared_ptr<GmailClient> gmail, Operation operation,
                                LabelReplay replay, std::uint32_t context);

// The stored conversation of a failed operation shows Gmail's labels again. A failed read-back
// leaves the repair for the next pass (success, nothing written).
Task<EngineResult<void>> repair(Engine& engine, Session& session,
                                std::shared_ptr<GmailClient> gmail, Operation operation,
                                LabelReplay replay, std::uint32_t context);

// ---- driving one operation ----

struct DriveOptions {
    // The caller allows one conversation-wide request (until the first request or read-back).
    bool whole_conversation = false;
    // After an unknown outcome whose hold has already passed, read back at once.
    bool continue_when_unheld = false;
};

// Sends the operation's outstanding requests one at a time, reads the conversation back where
// an answer is missing, and records every outcome. `operation` holds every change made to it on
// return, written to the store or not. Errors are store failures only.
Task<EngineResult<Outcome>> drive(Engine& engine, Session& session,
                                  std::shared_ptr<GmailClient> gmail, Operation& operation,
                                  const LabelReplay& replay, const LabelSets& later,
                                  std::uint32_t context, DriveOptions options);

// ---- recovery of the account's unsettled changes ----

struct RecoveryScope {
    enum class Kind : std::uint8_t {
        All,     // drive every unsettled operation that passes the filter
        Except,  // drive those ordered before `except_id`, then give its later-changes map
        Step,    // drive one, and tell whether more remain
    };
    Kind kind = Kind::All;
    std::string except_id;

    static RecoveryScope all() { return {Kind::All, {}}; }
    static RecoveryScope except(std::string id) { return {Kind::Except, std::move(id)}; }
    static RecoveryScope step() { return {Kind::Step, {}}; }
};

struct RecoveryResult {
    LabelSets later;
    bool more = false;
    bool held = false;

    friend bool operator==(const RecoveryResult&, const RecoveryResult&) = default;
};

// One pass over the account's label changes in the order the user made them: changes waiting
// for the label directory, repairs, then the unsettled changes (filtered to one conversation
// when `filter` is given).
Task<EngineResult<RecoveryResult>> recover_labels_except(Engine& engine, Session& session,
                                                         RecoveryScope scope,
                                                         std::optional<std::string> filter,
                                                         std::uint32_t context);

}  // namespace parvex_core::triage
