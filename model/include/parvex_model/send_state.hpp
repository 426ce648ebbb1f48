// What a send operation's payload remembers: the attempt while the send is under way, the sent
// record once Gmail accepted the message; and the decisions taken before sending a draft.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_base/result.hpp"
#include "parvex_model/draft.hpp"
#include "parvex_model/error.hpp"
#include "parvex_model/operation.hpp"

namespace parvex_model::send_state {

struct SendAttempt {
    std::optional<draft::Draft> draft;
    std::optional<std::int64_t> attempted_at;
    std::optional<std::string> submission_token;  // sent as the "X-Submission-Token" header

    // An object with the present fields only.
    nlohmann::json encode() const;
    // Reads leniently: every field that does not read is absent. Never fails.
    static SendAttempt of(const nlohmann::json& payload);

    friend bool operator==(const SendAttempt&, const SendAttempt&) = default;
};

struct SendReceipt {
    std::string id;
    std::string thread_id;

    friend bool operator==(const SendReceipt&, const SendReceipt&) = default;
};

struct SentPayload {
    draft::Draft draft;
    SendReceipt receipt;
    std::int64_t sent_at = 0;
    std::optional<bool> cache_applied;  // none: unknown

    nlohmann::json encode() const;
    // The record, or InvalidReceipt when it does not read or fails its check (non-empty draft id,
    // receipt id and thread id; an html draft must have its html).
    static parvex_base::Result<SentPayload, ModelError> decode(const nlohmann::json& payload);

    friend bool operator==(const SentPayload&, const SentPayload&) = default;
};

// Whether two copies of a draft are the same message to send (id, version, signature and the
// invitation reply are not compared).
bool same_draft(const draft::Draft& a, const draft::Draft& b);

// The words of the message a draft would send; supplied by the mail-content layer.
using MessageWords = std::function<std::vector<std::string>(const draft::Draft&)>;

struct SendDecision {
    bool allowed = true;
    bool as_new_message = false;  // when allowed: the earlier send went out and the draft changed
    std::string refusal;          // when refused: the text to show

    static SendDecision send(bool as_new) { return {true, as_new, {}}; }
    static SendDecision refuse(std::string text) { return {false, false, std::move(text)}; }

    friend bool operator==(const SendDecision&, const SendDecision&) = default;
};

inline constexpr std::string_view kAlreadySent = "This draft was already sent.";
inline constexpr std::string_view kOutcomeUnknown =
    "Send outcome is unknown. Check Gmail Sent. This draft will not be resent automatically.";

// Whether the draft may be sent, given its earlier send operation (nullptr when none).
SendDecision send_decision(const draft::Draft& draft, const operation::Operation* operation,
                           const MessageWords& message_words);

}  // namespace parvex_model::send_state
