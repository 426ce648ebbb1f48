// Recording locally that Gmail accepted a message: the sent copy in its conversation and the
// sent draft released, in one transaction.
#include "parvex_core/sending/delivery.hpp"

#include <parvex_mime/compose.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/attachments.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/draft_sync.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/operations.hpp>
#include <parvex_store/scheduled.hpp>

#include <algorithm>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::delivery {

using parvex_model::draft::Draft;
using parvex_model::mail::Attachment;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using parvex_model::operation::Operation;
using parvex_model::operation::ScheduledState;
using parvex_model::operation::SendState;
using parvex_model::send_state::SendReceipt;
using parvex_model::send_state::SentPayload;
using parvex_store::Connection;
using parvex_store::StoreResult;

namespace {

constexpr std::size_t kSentSnippetChars = 150;
constexpr std::string_view kNoSubject = "(No subject)";
constexpr std::string_view kSentLabel = "SENT";

// The first `count` scalar values of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n)
        (void)parvex_model::unicode_text::next_char(text, i);
    return std::string(text.substr(0, i));
}

// The copy of the sent message as the conversation keeps it.
Message sent_copy(const Draft& draft, std::string_view own_address, std::int64_t sent_at,
                  const Operation& op, const SendReceipt& receipt,
                  const parvex_mime::compose::OutgoingBody& body) {
    Message m;
    m.id = receipt.id;
    m.from = "Me";
    m.email = draft.from ? *draft.from : std::string(own_address);
    m.to = draft.to;
    m.cc = draft.cc;
    m.labels = parvex_model::mail::LabelIds{std::string(kSentLabel)};
    m.date = sent_at;
    m.body = body.text;
    m.html = body.html;
    m.message_id = op.message_id;
    for (const auto& a : draft.attachments.value_or(std::vector<parvex_model::draft::DraftAttachment>{})) {
        Attachment copy;
        copy.id = a.id;
        copy.message_id = receipt.id;
        copy.name = a.name;
        copy.size = a.size;
        copy.content_type = a.content_type;
        copy.local_id = a.id;
        copy.embedded = false;
        m.attachments.push_back(std::move(copy));
    }
    return m;
}

StoreResult<void> apply_confirmed(Connection& db, const std::string& account_id,
                                  const std::string& own_address, std::int64_t sent_at,
                                  Operation op, const Draft& draft, const SendReceipt& receipt,
                                  const parvex_mime::compose::OutgoingBody& body) {
    namespace st = parvex_store;
    PARVEX_TRY(stored, st::mailbox::read_thread(db, account_id, receipt.thread_id));
    Message copy = sent_copy(draft, own_address, sent_at, op, receipt, body);
    Thread thread;
    if (!stored) {
        thread.id = receipt.thread_id;
        thread.subject = draft.subject.empty() ? std::string(kNoSubject) : draft.subject;
        thread.snippet = first_chars(body.text, kSentSnippetChars);
        thread.labels = {std::string(kSentLabel)};
        thread.messages.push_back(std::move(copy));
    } else {
        thread = std::move(*stored);
        if (std::find(thread.labels.begin(), thread.labels.end(), kSentLabel) == thread.labels.end())
            thread.labels.emplace_back(kSentLabel);
        const bool held = std::any_of(thread.messages.begin(), thread.messages.end(),
                                      [&](const Message& m) { return m.id == receipt.id; });
        if (!held)
            thread.messages.push_back(std::move(copy));
        thread.snippet = first_chars(body.text, kSentSnippetChars);
    }
    PARVEX_TRY_VOID(st::mailbox::put_thread(db, account_id, thread));

    // A draft edited after the send started stays.
    PARVEX_TRY(current, st::drafts::read_draft(db, account_id, draft.id));
    if (!current || parvex_model::send_state::same_draft(*current, draft))
        PARVEX_TRY_VOID(st::drafts::delete_draft(db, account_id, draft.id));

    if (op.state == SendState::OutcomeUnknown) {
        PARVEX_TRY(ops, st::operations::query_operations(db, account_id, st::operations::kById,
                                                         op.id));
        const bool still_unknown =
            !ops.empty() && ops.front().state == SendState::OutcomeUnknown &&
            ops.front().draft_id == std::optional<std::string>(draft.id);
        if (still_unknown) {
            PARVEX_TRY(entries, st::scheduled::read_scheduled(db, account_id));
            for (const auto& e : entries) {
                if (e.draft_id == draft.id && e.state == ScheduledState::OutcomeUnknown)
                    PARVEX_TRY_VOID(st::scheduled::delete_scheduled(db, account_id, draft.id));
            }
        }
    }

    PARVEX_TRY_VOID(st::draft_sync::drop_draft_link(db, account_id, draft.id));

    SentPayload payload{draft, receipt, sent_at, true};
    op.payload = payload.encode();
    op.state = SendState::Confirmed;
    PARVEX_TRY_VOID(st::operations::put_operation(db, op));

    std::vector<std::string> ids;
    for (const auto& a : draft.attachments.value_or(std::vector<parvex_model::draft::DraftAttachment>{}))
        ids.push_back(a.id);
    if (!ids.empty()) {
        PARVEX_TRY(reclaimed, st::attachments::reclaim_attachments(db, account_id, ids));
        (void)reclaimed;
    }
    return {};
}

}  // namespace

Task<EngineResult<void>> confirm_send(Engine& engine, std::string account_id,
                                      std::string own_address, std::int64_t sent_at,
                                      Operation operation, Draft draft, SendReceipt receipt) {
    // The bodies that were sent: a draft without a format is copied as it is.
    parvex_mime::compose::OutgoingBody body;
    if (draft.format)
        body = parvex_mime::compose::outgoing_body(draft);
    else
        body = parvex_mime::compose::OutgoingBody{draft.body, draft.html};
    auto applying = parvex_store::co_atomic(
        engine.store(), [a = std::move(account_id), own = std::move(own_address), sent_at,
                         op = std::move(operation), d = std::move(draft), r = std::move(receipt),
                         b = std::move(body)](Connection& db) {
            return apply_confirmed(db, a, own, sent_at, op, d, r, b);
        });
    auto applied = co_await std::move(applying);
    if (!applied.ok())
        co_return parvex_base::Err{EngineError(std::move(applied).error())};
    co_return EngineResult<void>{};
}

}  // namespace parvex_core::delivery
