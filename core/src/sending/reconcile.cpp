// Finding sends of unknown outcome among the newest Sent messages by their submission token.
#include "parvex_core/sending/reconcile.hpp"

#include "parvex_core/sending/delivery.hpp"
#include "parvex_core/sending/draft_sync.hpp"

#include <parvex_diagnostics/log.hpp>
#include <parvex_gmail/send.hpp>
#include <parvex_model/send_state.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/operations.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::delivery {

using parvex_gmail::send::SentCopy;
using parvex_model::operation::Operation;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;
using parvex_model::send_state::SendAttempt;
using parvex_store::Connection;
using parvex_store::StoreResult;

namespace {

constexpr parvex_diagnostics::Logger kReconcileLog{"parvex_core::delivery"};

struct Candidate {
    Operation operation;
    SendAttempt attempt;
};

// The one Sent copy that is certainly this attempt's message, if any.
const SentCopy* match_copy(const std::vector<SentCopy>& copies, const SendAttempt& attempt) {
    const SentCopy* found = nullptr;
    std::size_t matches = 0;
    for (const auto& c : copies) {
        if (std::find(c.tokens.begin(), c.tokens.end(), *attempt.submission_token) !=
            c.tokens.end()) {
            found = &c;
            ++matches;
        }
    }
    if (matches != 1 || found->tokens.size() != 1)
        return nullptr;
    const auto& draft = *attempt.draft;
    if (draft.thread_id && *draft.thread_id != found->thread_id)
        return nullptr;
    if (!draft_sync::sent_copy_matches(found->to, found->cc, found->bcc, draft))
        return nullptr;
    return found;
}

// Marks the send as told, unless it was settled meanwhile; true when this call marked it.
StoreResult<bool> mark_unconfirmable(Connection& db, const std::string& account_id,
                                     const std::string& id) {
    PARVEX_TRY(ops, parvex_store::operations::query_operations(db, account_id,
                                                               parvex_store::operations::kById, id));
    if (ops.empty() || ops.front().state != SendState::OutcomeUnknown)
        return false;
    Operation op = std::move(ops.front());
    if (!op.payload.is_object())
        op.payload = nlohmann::json::object();
    if (op.payload.value(std::string(kUnconfirmableMark), false))
        return false;
    op.payload[std::string(kUnconfirmableMark)] = true;
    PARVEX_TRY_VOID(parvex_store::operations::put_operation(db, op));
    return true;
}

bool already_told(const Operation& op) {
    if (!op.payload.is_object())
        return false;
    auto it = op.payload.find(std::string(kUnconfirmableMark));
    return it != op.payload.end() && it->is_boolean() && it->get<bool>();
}

// Sends that can no longer be looked up stay refused; the user is told once for each, as a
// delivery problem, so that no draft is refused forever without a word.
Task<EngineResult<void>> tell_unconfirmable(Engine& engine, const std::string& account_id,
                                            std::vector<Operation> ops) {
    bool told = false;
    for (auto& op : ops) {
        if (already_told(op))
            continue;
        auto marking = parvex_store::co_atomic(engine.store(), [a = account_id, id = op.id](
                                                                   Connection& db) {
            return mark_unconfirmable(db, a, id);
        });
        auto marked = co_await std::move(marking);
        if (!marked.ok())
            co_return parvex_base::Err{EngineError(std::move(marked).error())};
        if (!*marked)
            continue;
        const auto attempt = SendAttempt::of(op.payload);
        std::string text = unconfirmable_text(attempt.draft ? attempt.draft->subject : "");
        kReconcileLog.warn("send_unconfirmable", {{"category", "delivery"},
                                                  {"account_id", account_id},
                                                  {"operation_id", op.id}});
        engine.record_delivery_problem(account_id, text);
        engine.tell(account_id, std::move(text));
        told = true;
    }
    if (told)
        engine.changed(account_id);
    co_return EngineResult<void>{};
}

}  // namespace

bool outcome_still_looked_up(const Operation& op, std::int64_t now) {
    const auto attempt = SendAttempt::of(op.payload);
    return attempt.submission_token && attempt.draft && attempt.attempted_at &&
           *attempt.attempted_at >= now - kLookupWindowMs;
}

std::string unconfirmable_text(std::string_view subject) {
    std::string shown = subject.empty() ? std::string("(No subject)") : std::string(subject);
    return "Gmail never confirmed that \u201c" + shown +
           "\u201d was sent. Check Gmail Sent; Parvex will not send this draft again.";
}

Task<EngineResult<std::size_t>> reconcile_sends(std::shared_ptr<Engine> engine,
                                                std::shared_ptr<Session> s,
                                                std::shared_ptr<GmailClient> client,
                                                std::uint32_t context) {
    using R = EngineResult<std::size_t>;
    auto reading = parvex_store::co_call(engine->store().operations(s->account_id));
    auto ops = co_await std::move(reading);
    if (!ops.ok())
        co_return R{parvex_base::Err{EngineError(std::move(ops).error())}};
    std::vector<Operation> unknown;
    for (auto& op : *ops) {
        if (op.kind == OperationKind::Send && op.state == SendState::OutcomeUnknown)
            unknown.push_back(std::move(op));
    }
    const std::size_t start = unknown.size();
    const std::int64_t now = engine->now();

    std::vector<Candidate> candidates;
    std::vector<Operation> beyond;
    for (auto& op : unknown) {
        if (outcome_still_looked_up(op, now)) {
            auto attempt = SendAttempt::of(op.payload);
            candidates.push_back(Candidate{std::move(op), std::move(attempt)});
        } else {
            beyond.push_back(std::move(op));
        }
    }
    if (!beyond.empty()) {
        auto telling = tell_unconfirmable(*engine, s->account_id, std::move(beyond));
        auto told = co_await std::move(telling);
        if (!told.ok())
            co_return R{parvex_base::Err{std::move(told).error()}};
    }
    if (candidates.empty())
        co_return start;

    auto known = s->sent_seen.get();
    auto listing = client->recent_sent(kSentExamined, std::move(known), context);
    auto listed = co_await std::move(listing);
    if (!listed.ok())
        co_return R{parvex_base::Err{EngineError(std::move(listed).error())}};
    s->sent_seen.set(*listed);

    std::size_t confirmed = 0;
    for (const auto& c : candidates) {
        const SentCopy* copy = match_copy(*listed, c.attempt);
        if (copy == nullptr)
            continue;
        auto confirming = confirm_send(*engine, s->account_id, s->email, copy->internal_date,
                                       c.operation, *c.attempt.draft,
                                       parvex_model::send_state::SendReceipt{copy->id,
                                                                              copy->thread_id});
        auto done = co_await std::move(confirming);
        if (done.ok())
            ++confirmed;
        else
            kReconcileLog.warn("send_confirmation_failed",
                               {{"category", "delivery"},
                                {"account_id", s->account_id},
                                {"operation_id", c.operation.id},
                                {"error_kind", done.error().error_kind()}});
    }
    if (confirmed > 0) {
        engine->tell_undo(s->account_id,
                          confirmed == 1 ? std::string("Gmail confirmed your message was sent.")
                                         : "Gmail confirmed " + std::to_string(confirmed) +
                                               " messages were sent.",
                          std::nullopt);
        engine->changed(s->account_id);
    }
    co_return start - confirmed;
}

}  // namespace parvex_core::delivery
