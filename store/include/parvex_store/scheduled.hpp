// Undo-send and send-later entries: storing, claiming for delivery, settling, cancelling and the
// start-up repair of deliveries a restart cut off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_model/operation.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::scheduled {

using parvex_model::operation::ScheduledSend;
using parvex_model::operation::ScheduledState;

enum class CancelOutcome { Cancelled, NotScheduled, Started };

inline constexpr std::string_view kInterruptedText =
    "The app closed during delivery. Check Sent before retrying.";

// The account's entries, earliest due first, equal times in first-saved order. One entry that
// does not read fails the whole list.
StoreResult<std::vector<ScheduledSend>> read_scheduled(Connection& db, std::string_view account_id);
// The one entry of a draft, read by key.
StoreResult<std::optional<ScheduledSend>> draft_schedule(Connection& db,
                                                         std::string_view account_id,
                                                         std::string_view draft_id);
// Inserts or replaces the draft's entry (a replaced entry keeps its place) and withdraws the
// draft's expired-schedule notice. Refused ("This send has already started.", nothing changed)
// while a delivery holds the entry ("sending"): only claim, settle and the start-up repair move
// an entry through that state. An entry that does not read is replaced.
StoreResult<void> save_scheduled(Connection& db, const ScheduledSend& entry);
StoreResult<void> delete_scheduled(Connection& db, std::string_view account_id,
                                   std::string_view draft_id);
// The same as save_scheduled (kept for callers that name the guard).
StoreResult<void> save_unless_sending(Connection& db, const ScheduledSend& entry);
// Moves a due scheduled entry to sending; false when there is none to claim.
StoreResult<bool> claim_scheduled(Connection& db, std::string_view account_id,
                                  std::string_view draft_id, std::int64_t now);
// Ends a claim with the given state and error; false when the entry is not sending.
StoreResult<bool> settle_scheduled(Connection& db, std::string_view account_id,
                                   std::string_view draft_id, ScheduledState state,
                                   const std::optional<std::string>& error);
// Removes the entry unless a delivery holds it; `undo_only` removes only a waiting undo-send.
StoreResult<CancelOutcome> cancel_scheduled(Connection& db, std::string_view account_id,
                                            std::string_view draft_id, bool undo_only);
// Start-up repair: sends left "sending" become outcome-unknown; answers the rows changed.
StoreResult<std::int64_t> mark_interrupted_sends(Connection& db);
// The newest-saved undo-send still waiting (state scheduled) among the accounts.
StoreResult<std::optional<ScheduledSend>> read_latest_undo_send(
    Connection& db, const std::vector<std::string>& account_ids);
// The oldest notice of an expired schedule whose draft still exists: (notice id, draft subject).
StoreResult<std::optional<std::pair<std::string, std::string>>> expired_schedule_notice(
    Connection& db, std::string_view account_id);

}  // namespace parvex_store::scheduled
