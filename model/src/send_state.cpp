#include "parvex_model/send_state.hpp"

#include "parvex_model/payload.hpp"

namespace parvex_model::send_state {

namespace json = parvex_base::json;
using draft::Draft;
using draft::DraftAttachment;
using json::FieldReader;
using json::Status;

namespace {

Status read_receipt(const nlohmann::json& v, SendReceipt& out) {
    FieldReader r(v);
    r.required("id", out.id).required("threadId", out.thread_id);
    return r.finish();
}

Status read_sent(const nlohmann::json& v, SentPayload& out) {
    FieldReader r(v);
    r.required("draft", out.draft)
        .custom("receipt",
                [&](const nlohmann::json* receipt) -> Status {
                    if (receipt == nullptr || receipt->is_null())
                        return parvex_base::Err{json::make_error(json::ErrorKind::MissingField,
                                                                 "missing field `receipt`")};
                    return read_receipt(*receipt, out.receipt);
                })
        .required("sentAt", out.sent_at)
        .optional("cacheApplied", out.cache_applied);
    return r.finish();
}

const std::vector<DraftAttachment>& attachments_of(const Draft& d) {
    static const std::vector<DraftAttachment> kNone;
    return d.attachments ? *d.attachments : kNone;
}

bool same_headers(const Draft& a, const Draft& b) {
    return a.from == b.from && a.to == b.to && a.cc == b.cc && a.bcc == b.bcc &&
           a.subject == b.subject && a.thread_id == b.thread_id && a.reply_to == b.reply_to &&
           attachments_of(a) == attachments_of(b);
}

}  // namespace

nlohmann::json SendAttempt::encode() const {
    nlohmann::json out = nlohmann::json::object();
    if (draft)
        out["draft"] = json::to_value(*draft);
    if (attempted_at)
        out["attemptedAt"] = *attempted_at;
    if (submission_token)
        out["submissionToken"] = *submission_token;
    return out;
}

SendAttempt SendAttempt::of(const nlohmann::json& p) {
    SendAttempt out;
    if (!p.is_object())
        return out;
    out.attempted_at = payload::lenient_key<std::optional<std::int64_t>>(p, "attemptedAt");
    out.submission_token = payload::lenient_key<std::optional<std::string>>(p, "submissionToken");
    if (const nlohmann::json* d = payload::find_key(p, "draft"); d && !d->is_null()) {
        auto read = json::read<Draft>(*d);
        if (read.ok())
            out.draft = std::move(read).value();
    }
    return out;
}

nlohmann::json SentPayload::encode() const {
    nlohmann::json out = nlohmann::json::object();
    out["draft"] = json::to_value(draft);
    out["receipt"] = {{"id", receipt.id}, {"threadId", receipt.thread_id}};
    out["sentAt"] = sent_at;
    if (cache_applied)
        out["cacheApplied"] = *cache_applied;
    return out;
}

parvex_base::Result<SentPayload, ModelError> SentPayload::decode(const nlohmann::json& payload) {
    const ModelError invalid(ModelError::Kind::InvalidReceipt);
    SentPayload out;
    if (!read_sent(payload, out).ok())
        return parvex_base::Err{invalid};
    if (out.draft.id.empty() || out.receipt.id.empty() || out.receipt.thread_id.empty())
        return parvex_base::Err{invalid};
    if (out.draft.format == draft::DraftFormat::Html && !out.draft.html)
        return parvex_base::Err{invalid};
    return out;
}

bool same_draft(const Draft& a, const Draft& b) {
    return same_headers(a, b) && a.body == b.body && a.html == b.html && a.format == b.format &&
           a.reminder == b.reminder;
}

SendDecision send_decision(const Draft& draft, const operation::Operation* op,
                           const MessageWords& message_words) {
    using operation::SendState;
    if (op == nullptr)
        return SendDecision::send(false);
    switch (op->state.value) {
        case SendState::Confirmed: {
            auto sent = SentPayload::decode(op->payload);
            if (!sent.ok())
                return SendDecision::refuse(std::string(kAlreadySent));
            const Draft& was = sent->draft;
            if (same_headers(was, draft) && message_words(was) == message_words(draft))
                return SendDecision::refuse(std::string(kAlreadySent));
            return SendDecision::send(true);
        }
        case SendState::Sending:
        case SendState::OutcomeUnknown:
            return SendDecision::refuse(std::string(kOutcomeUnknown));
        case SendState::Pending:
        case SendState::Failed:
            break;
    }
    return SendDecision::send(false);
}

}  // namespace parvex_model::send_state
