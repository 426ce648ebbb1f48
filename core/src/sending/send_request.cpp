// The one request by which a message leaves the engine, the demo mailbox's stand-in for it, and
// the wording of a send that ended before Gmail accepted the message.
#include "parvex_core/sending/delivery.hpp"

#include "parvex_core/triage/payload.hpp"

#include <parvex_mime/raw.hpp>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::delivery {

using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;

std::string_view kind_name(SendResult::Kind kind) noexcept {
    switch (kind) {
        case SendResult::Kind::Sent:
            return "sent";
        case SendResult::Kind::SentUnsaved:
            return "sent_unsaved";
        case SendResult::Kind::Refused:
            return "refused";
        case SendResult::Kind::Failed:
            return "failed";
        case SendResult::Kind::OutcomeUnknown:
            return "outcome_unknown";
        case SendResult::Kind::Stopped:
            return "stopped";
        case SendResult::Kind::RateLimited:
            return "rate_limited";
    }
    return "failed";
}

SendResult not_sent(const GmailError& error) {
    if (error.kind == GmailErrorKind::Stopped && !error.maybe_sent)
        return SendResult::of(SendResult::Kind::Stopped, std::string(kStoppedText));
    if (error.kind == GmailErrorKind::Quota && !error.daily_limit &&
        (error.status == 429 || error.status == 403)) {
        return SendResult::of(SendResult::Kind::RateLimited,
                              std::string(kSendFailedPrefix) + error.message);
    }
    return SendResult::of(SendResult::Kind::Failed, std::string(kSendFailedPrefix) + error.message);
}

SendResult not_sent(const EngineError& error) {
    if (const auto* g = error.gmail())
        return not_sent(*g);
    return SendResult::of(SendResult::Kind::Failed,
                          std::string(kSendFailedPrefix) + error.message());
}

std::string new_message_id() {
    // Appended rather than "<" + …: g++ 12 reports a false overlap for that form in Release.
    std::string id = "<";
    id += triage::payload::new_operation_id();
    id += '@';
    id += parvex_mime::raw::kMessageIdDomain;
    id += '>';
    return id;
}

Task<SendOutcome> send_message(Engine& engine, std::shared_ptr<GmailClient> client,
                               std::string raw_message, std::optional<std::string> thread_id,
                               std::optional<std::string> remote_draft_id) {
    if (client) {
        auto sending = client->send_gated(std::move(raw_message), std::move(thread_id),
                                          std::move(remote_draft_id), kSendContext, {});
        co_return co_await std::move(sending);
    }
    SendOutcome out;
    const auto queued = engine.take_demo_delivery();
    if (!queued) {
        std::string id = "sent-" + triage::payload::new_operation_id();
        out.kind = SendOutcome::Kind::Sent;
        out.receipt.thread_id = thread_id ? *thread_id : id;
        out.receipt.id = std::move(id);
        co_return out;
    }
    if (*queued == engine::DemoDelivery::Refuse) {
        out.kind = SendOutcome::Kind::Refused;
        out.error = GmailError::with_message(GmailErrorKind::Invalid, std::string(kDemoRefusedText));
    } else {
        out.kind = SendOutcome::Kind::Failed;
        out.error = GmailError::with_message(GmailErrorKind::Offline, std::string(kDemoLostText));
    }
    co_return out;
}

}  // namespace parvex_core::delivery
