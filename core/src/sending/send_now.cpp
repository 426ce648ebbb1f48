// One send attempt of one stored draft: the checks, the durable "sending" record written before
// any traffic to Gmail, the single request, and the recording of its outcome.
#include "parvex_core/sending/delivery.hpp"
#include "parvex_core/sending/draft_sync.hpp"
#include "parvex_core/triage/payload.hpp"

#include <parvex_diagnostics/log.hpp>
#include <parvex_gmail/drafts.hpp>
#include <parvex_mime/composer.hpp>
#include <parvex_mime/raw.hpp>
#include <parvex_mime/recipients.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/attachments.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/operations.hpp>

#include <algorithm>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::delivery {

using parvex_model::draft::Draft;
using parvex_model::operation::Operation;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;
using parvex_model::send_state::SendAttempt;
using parvex_model::send_state::SentPayload;
using parvex_model::send_state::SendReceipt;
using parvex_store::Connection;
using parvex_store::StoreError;
using parvex_store::StoreResult;
namespace ut = parvex_model::unicode_text;

namespace {

constexpr parvex_diagnostics::Logger kSendLog{"parvex_core::delivery"};

using Answer = EngineResult<SendResult>;

Answer refused(std::string_view text) {
    return SendResult::of(SendResult::Kind::Refused, std::string(text));
}

// What the draft-sync checks before a send decided.
struct SendSyncCheck {
    std::optional<std::string> refusal;
    std::optional<std::string> remote_draft_id;  // send by sending this unchanged Gmail draft
};

// A draft waiting for its Gmail upload is refused; a linked one is sent as its Gmail draft,
// unless that draft changed or went in Gmail meanwhile.
Task<EngineResult<SendSyncCheck>> before_send(Engine& engine, std::shared_ptr<GmailClient> client,
                                              std::string account_id, std::string draft_id) {
    using R = EngineResult<SendSyncCheck>;
    auto reading = parvex_store::co_call(engine.store().draft_sync_state(account_id));
    auto state = co_await std::move(reading);
    if (!state.ok())
        co_return R{parvex_base::Err{EngineError(std::move(state).error())}};
    const bool pending = std::any_of(state->pending.begin(), state->pending.end(),
                                     [&](const auto& p) { return p.local_id == draft_id; });
    if (pending) {
        auto asking = draft_sync::draft_sync_enabled(engine, account_id);
        auto on = co_await std::move(asking);
        if (!on.ok())
            co_return R{parvex_base::Err{std::move(on).error()}};
        co_return SendSyncCheck{std::string(*on ? kStillSyncingText : kSyncOffText), std::nullopt};
    }
    auto link = std::find_if(state->links.begin(), state->links.end(),
                             [&](const auto& l) { return l.local_id == draft_id; });
    if (link == state->links.end())
        co_return SendSyncCheck{};
    auto fetching = client->get_draft(link->remote_id, kSendContext);
    auto remote = co_await std::move(fetching);
    if (!remote.ok())
        co_return R{parvex_base::Err{EngineError(std::move(remote).error())}};
    if (!*remote || (*remote)->message_id != link->remote_message_id)
        co_return SendSyncCheck{std::string(kChangedInGmailText), std::nullopt};
    co_return SendSyncCheck{std::nullopt, link->remote_id};
}

// Whether the draft's From is one of the account's verified identities: asked of Gmail at send
// time, never taken from the cache. A From that is blank or the mailbox address needs no check.
Task<EngineResult<std::optional<std::string>>> check_from(std::shared_ptr<GmailClient> client,
                                                          const Draft& draft,
                                                          std::string own_address) {
    using R = EngineResult<std::optional<std::string>>;
    if (!draft.from || ut::is_blank(*draft.from) ||
        ut::ascii_lowercase(*draft.from) == ut::ascii_lowercase(own_address)) {
        co_return std::optional<std::string>{};
    }
    auto asking = client->send_identities(own_address, kSendContext);
    auto identities = co_await std::move(asking);
    if (!identities.ok())
        co_return R{parvex_base::Err{EngineError(std::move(identities).error())}};
    const std::string from = ut::ascii_lowercase(ut::trim(*draft.from));
    const bool known = std::any_of(identities->begin(), identities->end(), [&](const auto& i) {
        return ut::ascii_lowercase(i.email) == from;
    });
    if (!known)
        co_return std::optional<std::string>{std::string(kNotAliasText)};
    co_return std::optional<std::string>{};
}

// The operation's identity as the sending transaction compares it.
struct Fingerprint {
    std::string id;
    SendState state = SendState::Pending;
    friend bool operator==(const Fingerprint& a, const Fingerprint& b) {
        return a.id == b.id && a.state == b.state;
    }
};

std::optional<Fingerprint> fingerprint_of(const std::optional<Operation>& op) {
    if (!op)
        return std::nullopt;
    return Fingerprint{op->id, op->state};
}

// The sending transaction: the draft's send operation is still the one the checks saw, then the
// draft as sent and the operation in state "sending" are stored together. Another send that
// started meanwhile is refused.
StoreResult<void> begin_sending(Connection& db, const std::string& account_id, const Draft& draft,
                                const std::optional<Fingerprint>& seen,
                                const std::optional<std::string>& detach, Operation op) {
    PARVEX_TRY(current, parvex_store::operations::read_send_operation(db, account_id, draft.id));
    if (fingerprint_of(current) != seen) {
        const Operation* now = current ? &*current : nullptr;
        auto decision = parvex_model::send_state::send_decision(
            draft, now, parvex_mime::composer::message_words);
        return parvex_base::Err{StoreError{StoreError::Refused{
            decision.allowed ? std::string(kAlreadyBeingSentText) : decision.refusal}}};
    }
    if (detach)
        PARVEX_TRY_VOID(parvex_store::operations::detach_confirmed_draft(db, account_id, *detach));
    PARVEX_TRY_VOID(parvex_store::drafts::save_draft(db, account_id, draft));
    op.state = SendState::Pending;
    PARVEX_TRY_VOID(parvex_store::operations::put_operation(db, op));
    op.state = SendState::Sending;
    return parvex_store::operations::put_operation(db, op);
}

Task<EngineResult<void>> put_operation(Engine& engine, Operation op) {
    auto writing = parvex_store::co_call(engine.store().put_operation(std::move(op)));
    auto written = co_await std::move(writing);
    if (!written.ok())
        co_return parvex_base::Err{EngineError(std::move(written).error())};
    co_return EngineResult<void>{};
}

// The checks before anything is written: what is to be sent and how.
struct Prepared {
    Draft draft;
    std::optional<std::string> remote_draft_id;
    std::optional<Operation> existing;
    bool fresh = false;
};
using Checked = std::variant<Prepared, SendResult>;

Task<EngineResult<Checked>> check_draft(std::shared_ptr<Engine> engine,
                                        std::shared_ptr<Session> s,
                                        std::shared_ptr<GmailClient> client,
                                        std::string draft_id) {
    using R = EngineResult<Checked>;
    const auto& store = engine->store();
    auto loading = parvex_store::co_call(store.draft(s->account_id, draft_id));
    auto loaded = co_await std::move(loading);
    if (!loaded.ok())
        co_return R{parvex_base::Err{EngineError(std::move(loaded).error())}};
    if (!*loaded)
        co_return Checked{SendResult::of(SendResult::Kind::Refused, std::string(kDraftGoneText))};
    Prepared p;
    p.draft = std::move(**loaded);

    if (client) {
        auto checking = check_from(client, p.draft, s->email);
        auto from = co_await std::move(checking);
        if (!from.ok())
            co_return Checked{not_sent(from.error())};
        if (*from)
            co_return Checked{SendResult::of(SendResult::Kind::Refused, std::move(**from))};
        auto syncing = before_send(*engine, client, s->account_id, draft_id);
        auto synced = co_await std::move(syncing);
        if (!synced.ok())
            co_return Checked{not_sent(synced.error())};
        if (synced->refusal)
            co_return Checked{SendResult::of(SendResult::Kind::Refused, *synced->refusal)};
        p.remote_draft_id = synced->remote_draft_id;
    }

    auto reloading = parvex_store::co_call(store.draft(s->account_id, draft_id));
    auto reloaded = co_await std::move(reloading);
    if (!reloaded.ok())
        co_return R{parvex_base::Err{EngineError(std::move(reloaded).error())}};
    if (!*reloaded || !parvex_model::send_state::same_draft(**reloaded, p.draft))
        co_return Checked{SendResult::of(SendResult::Kind::Refused,
                                         std::string(kChangedWhilePreparingText))};

    const auto& d = p.draft;
    std::optional<std::string_view> cc, bcc;
    if (d.cc)
        cc = *d.cc;
    if (d.bcc)
        bcc = *d.bcc;
    if (!parvex_mime::recipients::recipient_fields_valid(d.to, cc, bcc))
        co_return Checked{SendResult::of(SendResult::Kind::Refused,
                                         std::string(kInvalidRecipientsText))};
    if (!d.has_content())
        co_return Checked{SendResult::of(SendResult::Kind::Refused, std::string(kNoContentText))};

    auto asking = parvex_store::co_call(store.send_operation(s->account_id, draft_id));
    auto existing = co_await std::move(asking);
    if (!existing.ok())
        co_return R{parvex_base::Err{EngineError(std::move(existing).error())}};
    p.existing = std::move(*existing);
    auto decision = parvex_model::send_state::send_decision(
        p.draft, p.existing ? &*p.existing : nullptr, parvex_mime::composer::message_words);
    if (!decision.allowed)
        co_return Checked{SendResult::of(SendResult::Kind::Refused, decision.refusal)};
    p.fresh = decision.as_new_message;
    co_return Checked{std::move(p)};
}

// The stored bytes of every attachment, in the draft's order; a missing blob is the store's
// refusal text.
Task<EngineResult<std::variant<std::vector<std::vector<std::uint8_t>>, SendResult>>>
read_attachments(const parvex_store::Store& store, std::string account_id, Draft draft) {
    using Bytes = std::vector<std::vector<std::uint8_t>>;
    using R = EngineResult<std::variant<Bytes, SendResult>>;
    Bytes out;
    for (const auto& a : draft.attachments.value_or(std::vector<parvex_model::draft::DraftAttachment>{})) {
        auto reading = parvex_store::co_call(store.attachment(account_id, a));
        auto read = co_await std::move(reading);
        if (!read.ok()) {
            if (const auto* r = read.error().get<StoreError::Refused>())
                co_return R{SendResult::of(SendResult::Kind::Refused, r->text)};
            co_return R{parvex_base::Err{EngineError(std::move(read).error())}};
        }
        out.push_back(std::move(read).value());
    }
    co_return R{std::move(out)};
}

// Records the outcome of the request; a failed store write leaves the operation "sending",
// which refuses every further send of the draft like an unknown outcome.
Task<Answer> record_outcome(Engine& engine, const Session& s, Operation op, Draft draft,
                            std::int64_t sent_at, SendOutcome outcome) {
    switch (outcome.kind) {
        case SendOutcome::Kind::Refused: {
            op.state = SendState::Failed;
            auto writing = put_operation(engine, op);
            auto written = co_await std::move(writing);
            if (!written.ok())
                co_return Answer{parvex_base::Err{std::move(written).error()}};
            co_return not_sent(outcome.error.value_or(parvex_gmail::GmailError{}));
        }
        case SendOutcome::Kind::Failed: {
            op.state = SendState::OutcomeUnknown;
            auto writing = put_operation(engine, op);
            auto written = co_await std::move(writing);
            if (!written.ok())
                co_return Answer{parvex_base::Err{std::move(written).error()}};
            co_return SendResult::of(SendResult::Kind::OutcomeUnknown,
                                     std::string(kOutcomeUnknownText));
        }
        case SendOutcome::Kind::Sent:
            break;
    }
    SendReceipt receipt{outcome.receipt.id.value_or(""), outcome.receipt.thread_id.value_or("")};
    auto confirming =
        confirm_send(engine, s.account_id, s.email, sent_at, op, draft, receipt);
    auto confirmed = co_await std::move(confirming);
    if (confirmed.ok())
        co_return SendResult::sent(receipt.id, receipt.thread_id);
    kSendLog.warn("send_local_save_failed", {{"category", "delivery"},
                                             {"account_id", s.account_id},
                                             {"operation_id", op.id},
                                             {"error_kind", confirmed.error().error_kind()}});
    SentPayload payload{std::move(draft), receipt, sent_at, false};
    op.payload = payload.encode();
    op.state = SendState::Confirmed;
    auto writing = put_operation(engine, op);
    auto written = co_await std::move(writing);
    if (!written.ok())
        co_return Answer{parvex_base::Err{std::move(written).error()}};
    SendResult r = SendResult::of(SendResult::Kind::SentUnsaved, std::string(kSentUnsavedText));
    r.message_id = receipt.id;
    r.thread_id = receipt.thread_id;
    co_return r;
}

}  // namespace

Task<EngineResult<SendResult>> send_draft_inner(std::shared_ptr<Engine> engine,
                                                std::string account_id, std::string draft_id) {
    auto found = engine->session(account_id);
    if (!found.ok())
        co_return Answer{parvex_base::Err{std::move(found).error()}};
    auto s = std::move(found).value();
    auto locking = s->mailbox_lock.lock();
    auto lock = co_await std::move(locking);

    std::shared_ptr<GmailClient> client;
    if (s->mode == "gmail") {
        client = s->gmail();
        if (!client)
            co_return refused(kSignInAgainText);
    } else if (s->mode != "demo") {
        co_return Answer{
            parvex_base::Err{EngineError::user_facing("Unknown account mode " + s->mode + ".")}};
    }

    auto checking = check_draft(engine, s, client, draft_id);
    auto checked = co_await std::move(checking);
    if (!checked.ok())
        co_return Answer{parvex_base::Err{std::move(checked).error()}};
    if (auto* r = std::get_if<SendResult>(&*checked))
        co_return std::move(*r);
    Prepared p = std::get<Prepared>(std::move(*checked));

    // The attempt: a new submission token every time, by which the message can be found in
    // Gmail's Sent folder when the answer to the request is lost.
    SendAttempt attempt;
    attempt.attempted_at = engine->now();
    attempt.submission_token = triage::payload::new_operation_id();
    attempt.draft = p.draft;
    Operation op;
    const bool reuse = p.existing && !p.fresh;
    op.id = reuse ? p.existing->id : triage::payload::new_operation_id();
    op.message_id = reuse && p.existing->message_id ? *p.existing->message_id : new_message_id();
    op.account_id = s->account_id;
    op.draft_id = p.draft.id;
    op.kind = OperationKind::Send;
    op.state = SendState::Pending;
    op.payload = attempt.encode();

    auto reading = read_attachments(engine->store(), s->account_id, p.draft);
    auto bytes = co_await std::move(reading);
    if (!bytes.ok())
        co_return Answer{parvex_base::Err{std::move(bytes).error()}};
    if (auto* r = std::get_if<SendResult>(&*bytes))
        co_return std::move(*r);
    const auto& blobs = std::get<0>(*bytes);
    std::vector<parvex_mime::raw::RawAttachment> raw_attachments;
    const auto attachments =
        p.draft.attachments.value_or(std::vector<parvex_model::draft::DraftAttachment>{});
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        raw_attachments.push_back(parvex_mime::raw::RawAttachment{
            attachments[i].name, attachments[i].content_type,
            std::string_view(reinterpret_cast<const char*>(blobs[i].data()), blobs[i].size())});
    }
    auto built = parvex_mime::raw::build(p.draft, s->email, *op.message_id,
                                         *attempt.submission_token, raw_attachments, false);
    if (!built.ok()) {
        co_return SendResult::of(SendResult::Kind::Failed,
                                 std::string(parvex_mime::display_text(built.error())));
    }

    std::optional<Fingerprint> seen = fingerprint_of(p.existing);
    std::optional<std::string> detach;
    if (p.fresh && p.existing)
        detach = p.existing->id;
    auto beginning = parvex_store::co_atomic(
        engine->store(), [a = s->account_id, d = p.draft, seen, detach, op](Connection& db) {
            return begin_sending(db, a, d, seen, detach, op);
        });
    auto begun = co_await std::move(beginning);
    if (!begun.ok()) {
        if (const auto* r = begun.error().get<StoreError::Refused>())
            co_return SendResult::of(SendResult::Kind::Refused, r->text);
        co_return Answer{parvex_base::Err{EngineError(std::move(begun).error())}};
    }
    op.state = SendState::Sending;

    auto active = engine->begin_active_send(s->account_id);
    const std::int64_t sent_at = engine->now();
    if (client) {
        auto verifying = engine->verify_identity(client, kSendContext);
        auto verified = co_await std::move(verifying);
        if (!verified.ok()) {
            op.state = SendState::Failed;
            auto writing = put_operation(*engine, op);
            auto written = co_await std::move(writing);
            if (!written.ok())
                co_return Answer{parvex_base::Err{std::move(written).error()}};
            co_return not_sent(verified.error());
        }
    }
    auto sending = send_message(*engine, client, std::move(built).value(), p.draft.thread_id,
                                p.remote_draft_id);
    auto outcome = co_await std::move(sending);
    auto recording = record_outcome(*engine, *s, op, p.draft, sent_at, std::move(outcome));
    co_return co_await std::move(recording);
}

Task<EngineResult<SendResult>> send_draft(std::shared_ptr<Engine> engine, std::string account_id,
                                          std::string draft_id) {
    auto sending = send_draft_inner(engine, account_id, draft_id);
    auto result = co_await std::move(sending);
    if (!result.ok()) {
        kSendLog.warn("delivery_error", {{"category", "delivery"},
                                         {"account_id", account_id},
                                         {"error_kind", result.error().error_kind()}});
        co_return result;
    }
    static constexpr std::string_view kEvents[] = {
        "delivery_completed", "delivery_local_save_failed", "delivery_refused", "delivery_failed",
        "delivery_outcome_unknown", "delivery_stopped", "delivery_rate_limited"};
    const auto kind = result->kind;
    const auto event = kEvents[static_cast<std::size_t>(kind)];
    if (kind == SendResult::Kind::Sent)
        kSendLog.info(event, {{"category", "delivery"}, {"account_id", account_id}});
    else
        kSendLog.warn(event, {{"category", "delivery"},
                              {"account_id", account_id},
                              {"outcome", kind_name(kind)}});
    co_return result;
}

}  // namespace parvex_core::delivery
