// One-click unsubscribe for one message: the manual routes from its stored List-Unsubscribe, and
// for a Gmail account the RFC 8058 POST once Gmail's headers are verified, recorded in the store
// before it is sent so that a message is never posted twice. Concurrent requests for one message
// share one attempt.
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/unsubscribe/transport.hpp"
#include "parvex_core/unsubscribe/unsubscribe.hpp"
#include "parvex_core/unsubscribe/verify.hpp"

#include <parvex_gmail/sync.hpp>
#include <parvex_mime/gmail.hpp>
#include <parvex_store/awaitable.hpp>

#include <nlohmann/json.hpp>

namespace parvex_core::unsubscribe {

std::optional<UnsubscribeCleanup> parse_cleanup(std::string_view text) {
    if (text == "none")
        return UnsubscribeCleanup::None;
    if (text == "trash")
        return UnsubscribeCleanup::Trash;
    if (text == "archive")
        return UnsubscribeCleanup::Archive;
    return std::nullopt;
}

std::string_view wire_name(UnsubscribeStatus status) noexcept {
    switch (status) {
        case UnsubscribeStatus::Fallback:
            return "fallback";
        case UnsubscribeStatus::Accepted:
            return "accepted";
        case UnsubscribeStatus::Unknown:
            return "unknown";
        case UnsubscribeStatus::Failed:
            return "failed";
    }
    return "fallback";
}

std::string preference_key(std::string_view account_id, std::string_view message_id) {
    return "unsubscribe:" + nlohmann::json::array({account_id, message_id}).dump();
}

}  // namespace parvex_core::unsubscribe

namespace parvex_core::engine {

using namespace parvex_core::unsubscribe;
using parvex_base::Err;

namespace {

constexpr std::uint32_t kUnsubscribeContext = 0;
constexpr std::string_view kUnsubscribeAccountChanged = "Account changed. Select the message again.";
constexpr std::string_view kUnknownText =
    "The request may have reached the sender. It will not be sent again. You can check with the "
    "sender manually.";

std::string status_text(UnsubscribeStatus status) {
    switch (status) {
        case UnsubscribeStatus::Accepted:
            return "Unsubscribe request accepted. Delivery may take time to stop.";
        case UnsubscribeStatus::Unknown:
            return std::string(kUnknownText);
        case UnsubscribeStatus::Failed:
            return "The sender did not confirm the request. Use its unsubscribe page or email "
                   "instead.";
        case UnsubscribeStatus::Fallback:
            break;
    }
    return {};
}

UnsubscribeResult fallback(std::vector<UnsubscribeTarget> targets,
                           std::optional<std::string> message = std::nullopt) {
    UnsubscribeResult r;
    r.status = UnsubscribeStatus::Fallback;
    if (message)
        r.message = std::move(*message);
    else
        r.message = targets.empty()
                        ? "This message has no supported unsubscribe link."
                        : "One-click unsubscribe is unavailable for this message. Choose a manual "
                          "option.";
    r.targets = std::move(targets);
    return r;
}

UnsubscribeResult answered(UnsubscribeStatus status, std::vector<UnsubscribeTarget> targets) {
    UnsubscribeResult r;
    r.status = status;
    r.message = status_text(status);
    r.targets = std::move(targets);
    return r;
}

// The one-click attempt's failures: before the POST started, or after.
struct AttemptFailure {
    bool sent = false;
    EngineError error;
};

// Ends an attempt on every path: an outcome for the waiters, the key removed, the waiters woken.
class PendingGuard {
  public:
    PendingGuard(std::string key, std::shared_ptr<UnsubscribeState> state,
                 std::shared_ptr<PendingUnsubscribe> pending)
        : key_(std::move(key)), state_(std::move(state)), pending_(std::move(pending)) {}
    PendingGuard(const PendingGuard&) = delete;
    PendingGuard& operator=(const PendingGuard&) = delete;
    ~PendingGuard() {
        {
            std::lock_guard lock(pending_->mu);
            if (!pending_->outcome)
                pending_->outcome = std::string("The unsubscribe request was cancelled.");
        }
        {
            std::lock_guard lock(state_->mu);
            state_->pending.erase(key_);
        }
        pending_->done.notify_all();
    }

  private:
    std::string key_;
    std::shared_ptr<UnsubscribeState> state_;
    std::shared_ptr<PendingUnsubscribe> pending_;
};

}  // namespace

Task<EngineResult<UnsubscribeResult>> Engine::unsubscribe(std::string account_id,
                                                          std::string thread_id,
                                                          std::string message_id,
                                                          UnsubscribeCleanup cleanup) {
    auto found = session(account_id);
    if (!found.ok())
        co_return Err{std::move(found).error()};
    auto s = std::move(found).value();
    const std::string key = s->account_id + std::string(1, '\0') + message_id;
    std::shared_ptr<PendingUnsubscribe> pending;
    bool runner = false;
    {
        std::lock_guard lock(unsubscribe_state->mu);
        auto& slot = unsubscribe_state->pending[key];
        if (!slot) {
            slot = std::make_shared<PendingUnsubscribe>();
            runner = true;
        }
        pending = slot;
    }
    if (!runner) {
        for (;;) {
            auto woken = pending->done.register_waiter();
            std::optional<std::variant<UnsubscribeResult, std::string>> outcome;
            {
                std::lock_guard lock(pending->mu);
                outcome = pending->outcome;
            }
            if (outcome) {
                if (auto* r = std::get_if<UnsubscribeResult>(&*outcome))
                    co_return *r;
                co_return Err{EngineError::user_facing(std::get<std::string>(*outcome))};
            }
            co_await woken.wait();
        }
    }

    PendingGuard guard(key, unsubscribe_state, pending);
    auto finish = [&](EngineResult<UnsubscribeResult> r) {
        std::lock_guard lock(pending->mu);
        if (r.ok())
            pending->outcome = *r;
        else
            pending->outcome = r.error().message();
        return r;
    };
    auto reading = parvex_store::co_call(store_.thread(s->account_id, thread_id));
    auto stored = co_await std::move(reading);
    if (!stored.ok())
        co_return finish(Err{EngineError(std::move(stored).error())});
    std::optional<parvex_model::mail::Message> message;
    if (*stored) {
        for (const auto& m : (*stored)->messages) {
            if (m.id == message_id)
                message = m;
        }
    }
    auto requesting = unsubscribe_request(s, thread_id, message_id);
    auto result = co_await std::move(requesting);
    if (result.ok() && cleanup != UnsubscribeCleanup::None && message) {
        auto cleaning = clean_inbox(s, message->email, cleanup);
        auto cleaned = co_await std::move(cleaning);
        if (cleaned.ok()) {
            result->message += " " + cleaned->message;
            result->cleanup = std::move(cleaned).value();
        } else {
            result->message += " Inbox cleanup stopped: " + cleaned.error().message();
        }
    }
    co_return finish(std::move(result));
}

Task<EngineResult<UnsubscribeResult>> Engine::unsubscribe_request(std::shared_ptr<Session> s,
                                                                  std::string thread_id,
                                                                  std::string message_id) {
    auto reading = parvex_store::co_call(store_.thread(s->account_id, thread_id));
    auto stored = co_await std::move(reading);
    if (!stored.ok())
        co_return Err{EngineError(std::move(stored).error())};
    const parvex_model::mail::Message* message = nullptr;
    if (*stored) {
        for (const auto& m : (*stored)->messages) {
            if (m.id == message_id)
                message = &m;
        }
    }
    if (message == nullptr)
        co_return Err{EngineError::user_facing("Message not found. Open the conversation again.")};
    auto targets =
        parvex_mime::unsubscribe::unsubscribe_targets(message->list_unsubscribe.value_or(""));
    if (s->mode != "gmail")
        co_return fallback(std::move(targets));

    const auto key = preference_key(s->account_id, message_id);
    auto record_reading = parvex_store::co_call(store_.preference(key));
    auto record = co_await std::move(record_reading);
    if (!record.ok())
        co_return Err{EngineError(std::move(record).error())};
    if (*record) {
        const auto status = **record == kRecordAccepted ? UnsubscribeStatus::Accepted
                            : **record == kRecordFailed ? UnsubscribeStatus::Failed
                                                        : UnsubscribeStatus::Unknown;
        co_return answered(status, std::move(targets));
    }
    auto client = s->gmail();
    if (!client)
        co_return fallback(std::move(targets), "Sign in to Google again for one-click "
                                               "unsubscribe, or choose a manual option.");
    auto again = session(s->account_id);
    std::shared_ptr<Session> current = again.ok() ? std::move(again).value() : nullptr;
    auto unchanged = [s, current, client] {
        return current && current == s && current->gmail() == client;
    };

    // The one-click attempt; `targets` follow what Gmail returned once it answered.
    std::optional<AttemptFailure> failure;
    std::optional<UnsubscribeResult> result;
    do {
        auto verifying = verify_identity(client, kUnsubscribeContext);
        auto verified = co_await std::move(verifying);
        if (!verified.ok()) {
            failure = AttemptFailure{false, std::move(verified).error()};
            break;
        }
        parvex_gmail::client::Query query = {{"format", "metadata"},
                                             {"metadataHeaders", "Authentication-Results"},
                                             {"metadataHeaders", "DKIM-Signature"},
                                             {"metadataHeaders", "List-Unsubscribe"},
                                             {"metadataHeaders", "List-Unsubscribe-Post"}};
        auto fetching = client->get<nlohmann::json>(
            "users/me/messages/" + parvex_gmail::sync::path_segment(message_id), query, 1,
            kUnsubscribeContext);
        auto fetched = co_await std::move(fetching);
        if (!fetched.ok()) {
            failure = AttemptFailure{false, EngineError(std::move(fetched).error())};
            break;
        }
        auto decoded = parvex_mime::gmail::message_from_json(*fetched);
        const bool readable = decoded.ok();
        parvex_mime::gmail::GmailMessage gmail_message =
            readable ? std::move(decoded).value() : parvex_mime::gmail::GmailMessage{};
        if (!readable || gmail_message.id != message_id ||
            gmail_message.thread_id != std::optional<std::string>(thread_id)) {
            failure = AttemptFailure{
                false, EngineError(parvex_gmail::GmailError::with_message(
                           parvex_gmail::GmailErrorKind::Invalid,
                           "Gmail could not provide the message for verification."))};
            break;
        }
        if (!unchanged()) {
            failure = AttemptFailure{
                false, EngineError::user_facing(std::string(kUnsubscribeAccountChanged))};
            break;
        }
        const auto headers = gmail_message.payload ? gmail_message.payload->headers
                                                   : std::vector<parvex_mime::gmail::Header>{};
        auto authenticated = one_click_unsubscribe(headers, gmail_message.label_ids);
        targets = std::move(authenticated.targets);
        if (!unchanged()) {
            failure = AttemptFailure{
                false, EngineError::user_facing(std::string(kUnsubscribeAccountChanged))};
            break;
        }
        if (!authenticated.one_click) {
            result = fallback(targets);
            break;
        }
        BeforeSend before = [this, unchanged, key]()
            -> Task<parvex_base::Result<void, std::string>> {
            if (!unchanged())
                co_return Err{std::string(kUnsubscribeAccountChanged)};
            auto recording =
                parvex_store::co_call(store_.set_preference(key, std::string(kRecordUnknown)));
            auto recorded = co_await std::move(recording);
            if (!recorded.ok())
                co_return Err{recorded.error().message()};
            co_return parvex_base::Result<void, std::string>{};
        };
        auto posting = post_unsubscribe(config_.unsubscribe, config_.unsubscribe_timeout,
                                        *authenticated.one_click, before,
                                        LoopbackForTests{config_.unsubscribe_loopback_for_tests});
        auto posted = co_await std::move(posting);
        if (!posted.ok()) {
            failure = AttemptFailure{posted.error().stage == PostStage::Sending,
                                     EngineError::user_facing(posted.error().message)};
            break;
        }
        const std::uint16_t code = *posted;
        UnsubscribeStatus status = UnsubscribeStatus::Unknown;
        std::string_view value = kRecordUnknown;
        if (code >= 200 && code <= 299) {
            status = UnsubscribeStatus::Accepted;
            value = kRecordAccepted;
        } else if (code >= 1 && code <= 499) {
            status = UnsubscribeStatus::Failed;
            value = kRecordFailed;
        }
        auto recording = parvex_store::co_call(store_.set_preference(key, std::string(value)));
        auto recorded = co_await std::move(recording);
        if (!recorded.ok()) {
            failure = AttemptFailure{true, EngineError(std::move(recorded).error())};
            break;
        }
        result = answered(status, targets);
    } while (false);

    if (result)
        co_return std::move(*result);
    if (failure->sent)
        co_return answered(UnsubscribeStatus::Unknown, std::move(targets));
    if (!unchanged())
        co_return Err{EngineError::user_facing(std::string(kUnsubscribeAccountChanged))};
    if (failure->error.is<EngineError::UserFacing>())
        co_return fallback(std::move(targets), failure->error.message());
    co_return fallback(std::move(targets),
                       "Could not safely verify or contact this sender. Choose a manual option.");
}

}  // namespace parvex_core::engine
