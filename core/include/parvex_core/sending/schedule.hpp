// Timed sends: a draft is never sent from a request directly. A plain send is stored as an
// "undo-send" entry due after the account's undo-send delay (so it can be taken back until the
// background tick claims it); a send-later request as a "send-later" entry due at the chosen
// time. The background tick delivers each due entry once: the claim ("scheduled" -> "sending")
// is one store transaction, and no path replaces an entry while a delivery holds it.
//
// An entry whose send may have reached Gmail ends "outcome-unknown" and is never resent; the
// confirmation of that send (reconcile.hpp) removes it.
#pragma once

#include "parvex_core/engine/engine.hpp"
#include "parvex_core/error.hpp"

#include <parvex_base/async/task.hpp>
#include <parvex_mime/zone.hpp>
#include <parvex_model/operation.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parvex_core::delivery {

using engine::Engine;
using engine::Session;
using parvex_base::async::Task;
using parvex_model::operation::ScheduledSend;

// ---- refusals of scheduling ----
inline constexpr std::string_view kChangedElsewhereText =
    "This draft changed elsewhere. Reload it before sending.";
inline constexpr std::string_view kAlreadyQueuedText = "This draft is already queued for delivery.";
inline constexpr std::string_view kInvalidScheduleRecipientsText =
    "Enter valid To, Cc, and Bcc addresses before scheduling.";
inline constexpr std::string_view kInvalidSendRecipientsText =
    "Enter valid To, Cc, and Bcc addresses first.";
inline constexpr std::string_view kNothingToSendText = "Write a message or attach a file first.";

// ---- what a delivery stores in an entry's error ----
inline constexpr std::string_view kRateLimitNote =
    "Gmail is limiting sends. Parvex will try again shortly.";
inline constexpr std::string_view kDeliveryFailedError =
    "Delivery failed. Review the draft and reschedule manually.";
inline constexpr std::string_view kDeliveryUnconfirmedError =
    "Delivery is unconfirmed. Check Sent; this message will not be resent.";
inline constexpr std::string_view kNeedsSignInError =
    "Google needs you to sign in again. Sign in, then reschedule the message.";

// ---- notices ----
inline constexpr std::string_view kSendingNotice = "Sending\u2026";
inline constexpr std::string_view kMessageSentNotice = "Message sent";
inline constexpr std::string_view kDemoSentNotice =
    "Demo message saved to Sent. No email was delivered.";

// How long a rate-limited send-later entry keeps being retried after its time.
inline constexpr std::int64_t kLimitedRetryMs = 3'600'000;

// Checks the draft, saves it and stores its entry in one transaction: due `at`, or after the
// account's undo-send delay when none is given. `expected_updated_at` is the version of the draft
// the caller last saw; `later` makes a send-later entry. A time not in the future is refused with
// PastSchedule after leaving an expired-schedule notice for the draft.
Task<EngineResult<ScheduledSend>> save_schedule(std::shared_ptr<Engine> engine,
                                                std::string account_id, std::string draft_id,
                                                std::int64_t expected_updated_at,
                                                std::optional<std::int64_t> at, bool later);
// The plain send: an undo-send entry, and an immediate tick when it is already due.
Task<EngineResult<ScheduledSend>> queue_send(std::shared_ptr<Engine> engine,
                                             std::string account_id, std::string draft_id,
                                             std::int64_t expected_updated_at);

// Delivers one entry of the account as the tick read it, at the tick's time `now`: claims it,
// sends its draft once, settles the entry from the outcome and tells the user. True when the
// message was sent by this call.
Task<EngineResult<bool>> deliver_one(std::shared_ptr<Engine> engine,
                                     std::shared_ptr<Session> session, ScheduledSend entry,
                                     std::int64_t now);

// For the mailbox snapshot: the earliest pending undo-send of the eligible accounts, and whether
// a send is in flight. Wakes the tick when an undo-send is due. Never waits on a lock.
struct DeliveryInFlight {
    std::optional<std::int64_t> earliest;
    bool in_flight = false;
    friend bool operator==(const DeliveryInFlight&, const DeliveryInFlight&) = default;
};
Task<DeliveryInFlight> delivery_in_flight(std::shared_ptr<Engine> engine);

}  // namespace parvex_core::delivery

namespace parvex_core::reminders {

// A point in time as offered for sending, snoozing and reminders, in the given zone: "Tue, Dec
// 15, 9:59 PM"; outside the supported range, the plain number of milliseconds.
std::string schedule_label(std::int64_t ms, const parvex_mime::zone::Zone& zone);

}  // namespace parvex_core::reminders
