// Sending one draft: the only place where a message leaves the engine. A send attempt re-checks
// the account, the draft and its draft-sync state, records a durable send operation in state
// "sending" before any traffic to Gmail, sends the message with exactly one request (never
// repeated: a repeat could deliver it twice), records the outcome and, when Gmail accepted the
// message, puts the sent copy into its conversation and releases the draft in one transaction.
//
// A draft whose send is "sending" or of unknown outcome refuses every further send until the
// send is confirmed (found in Gmail's Sent folder by its submission token, reconcile.hpp).
// Every refusal and failure keeps the draft.
#pragma once

#include "parvex_core/engine/engine.hpp"
#include "parvex_core/error.hpp"

#include <parvex_base/async/task.hpp>
#include <parvex_gmail/client.hpp>
#include <parvex_model/draft.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_model/operation.hpp>
#include <parvex_model/send_state.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvex_core::delivery {

using engine::Engine;
using engine::Session;
using parvex_base::async::Task;
using parvex_gmail::client::GmailClient;
using parvex_gmail::client::SendOutcome;

// ---- texts shown to the user ----
inline constexpr std::string_view kSentUnsavedText =
    "Gmail accepted the message, but the local save failed. Check Gmail Sent; do not resend it.";
inline constexpr std::string_view kOutcomeUnknownText =
    "Send could not be confirmed. Check Gmail Sent before retrying. Draft kept.";
inline constexpr std::string_view kStoppedText = "Send stopped before it left. Draft kept.";
inline constexpr std::string_view kSendFailedPrefix = "Send failed. Draft kept. ";
inline constexpr std::string_view kSignInAgainText =
    "Google needs you to sign in again before this message can send.";
inline constexpr std::string_view kDraftGoneText = "This draft no longer exists.";
inline constexpr std::string_view kNotAliasText =
    "This From address is not a verified Gmail alias. Choose another address.";
inline constexpr std::string_view kStillSyncingText =
    "This draft is still syncing with Gmail. Try again in a moment.";
inline constexpr std::string_view kSyncOffText =
    "This draft didn't finish syncing with Gmail. Turn on Sync with Gmail in Settings \u2192 "
    "Drafts, then try again.";
inline constexpr std::string_view kChangedInGmailText =
    "This draft changed or was sent in Gmail. Sync drafts and try again, or open it in Gmail.";
inline constexpr std::string_view kChangedWhilePreparingText =
    "Draft changed while preparing to send. Review it and send again.";
inline constexpr std::string_view kInvalidRecipientsText =
    "Enter valid recipient addresses, separated by commas.";
inline constexpr std::string_view kNoContentText = "Write a message before sending.";
inline constexpr std::string_view kAlreadyBeingSentText = "This draft is already being sent.";
inline constexpr std::string_view kDemoRefusedText = "The demo mailbox refused this message.";
inline constexpr std::string_view kDemoLostText = "The demo mailbox lost the answer.";

// The request context of a send and of the checks made for it (priority 0, lane 1, flags 0).
inline constexpr std::uint32_t kSendContext = 0x000100;

// The result of one send attempt.
struct SendResult {
    enum class Kind : std::uint8_t {
        Sent,            // accepted, and the local mailbox holds the sent copy
        SentUnsaved,     // accepted, but the local update failed (finished at the next opening)
        Refused,         // never started, nothing written
        Failed,          // certainly not sent
        OutcomeUnknown,  // may have been sent
        Stopped,         // the background-work window closed before the request left
        RateLimited,     // Gmail limited sending; may be tried again later
    };
    Kind kind = Kind::Failed;
    std::string text;  // every kind but Sent
    std::string message_id;  // Sent, SentUnsaved: Gmail's ids of the sent message
    std::string thread_id;

    static SendResult sent(std::string id, std::string thread) {
        return {Kind::Sent, {}, std::move(id), std::move(thread)};
    }
    static SendResult of(Kind kind, std::string text) { return {kind, std::move(text), {}, {}}; }

    friend bool operator==(const SendResult&, const SendResult&) = default;
};

std::string_view kind_name(SendResult::Kind kind) noexcept;

// A failure that ended the send before Gmail accepted it: Stopped for a closed work window
// (never for a request that may have reached Gmail), RateLimited for a sending limit, Failed
// with "Send failed. Draft kept. " and the error's text for everything else.
SendResult not_sent(const parvex_gmail::GmailError& error);
SendResult not_sent(const EngineError& error);

// A new Message-ID with its angle brackets (a random UUID at the product's local domain).
std::string new_message_id();

// ---- the Gmail request ----

// Sends the built message once: with `client`, by "users/me/messages/send" (or by sending the
// unchanged linked Gmail draft `remote_draft_id` through "users/me/drafts/send"); without one
// (the demo mailbox), by the next queued demo outcome. Accepted is SendOutcome::Kind::Sent,
// certainly not sent is Refused, possibly sent is Failed.
Task<SendOutcome> send_message(Engine& engine, std::shared_ptr<GmailClient> client,
                               std::string raw_message, std::optional<std::string> thread_id,
                               std::optional<std::string> remote_draft_id);

// ---- confirming a send ----

// Records locally that Gmail accepted a message, all in one transaction: the sent copy in its
// conversation (made when not stored), the sent draft removed unless edited since, the draft's
// scheduled send of unknown outcome removed, its Gmail draft link dropped, the operation
// confirmed with its sent record, and the draft's attachment bytes released. Idempotent.
Task<EngineResult<void>> confirm_send(Engine& engine, std::string account_id,
                                      std::string own_address, std::int64_t sent_at,
                                      parvex_model::operation::Operation operation,
                                      parvex_model::draft::Draft draft,
                                      parvex_model::send_state::SendReceipt receipt);

// ---- sending a draft now ----

// One send attempt of one stored draft; takes the account's mailbox lock itself. Only the
// delivery of scheduled sends calls it.
Task<EngineResult<SendResult>> send_draft_inner(std::shared_ptr<Engine> engine,
                                                std::string account_id, std::string draft_id);
// send_draft_inner with its outcome logged (category delivery).
Task<EngineResult<SendResult>> send_draft(std::shared_ptr<Engine> engine, std::string account_id,
                                          std::string draft_id);

// ---- sends in flight inside a conversation ----

// One send in flight as its conversation shows it.
struct Outgoing {
    std::string draft_id;
    bool sending = false;                    // false while held in the undo window
    std::optional<std::int64_t> undo_until;  // while held: when it goes out
    std::string from = "Me";
    std::string email;  // the draft's From when not blank, else the mailbox address
    std::string to;
    std::optional<std::string> cc;  // absent when blank
    std::string subject;
    std::string body;
    std::vector<std::string> attachments;  // names, in order
    std::int64_t date = 0;

    static Outgoing make(std::string_view address, const parvex_model::draft::Draft& draft,
                         bool sending, std::int64_t date);

    friend bool operator==(const Outgoing&, const Outgoing&) = default;
};

using ThreadWithOutgoing = std::pair<parvex_model::mail::Thread, std::vector<Outgoing>>;

// The stored conversation with the replies held for their undo-send delay or being sent, oldest
// first; none when the conversation is not stored. One consistent read.
Task<EngineResult<std::optional<ThreadWithOutgoing>>> thread_with_outgoing(
    Engine& engine, std::string account_id, std::string thread_id);

}  // namespace parvex_core::delivery
