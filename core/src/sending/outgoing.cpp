// The replies of a conversation that are held for their undo-send delay or being sent, shown
// below its received messages.
#include "parvex_core/sending/delivery.hpp"

#include <parvex_model/unicode_text.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/operations.hpp>
#include <parvex_store/scheduled.hpp>

#include <algorithm>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::delivery {

using parvex_model::draft::Draft;
using parvex_model::operation::ScheduledKind;
using parvex_model::operation::ScheduledState;
using parvex_model::operation::SendState;
using parvex_store::Connection;
using parvex_store::StoreResult;
namespace ut = parvex_model::unicode_text;

Outgoing Outgoing::make(std::string_view address, const Draft& draft, bool sending,
                        std::int64_t date) {
    Outgoing o;
    o.draft_id = draft.id;
    o.email = draft.from && !ut::is_blank(*draft.from) ? *draft.from : std::string(address);
    o.to = draft.to;
    if (draft.cc && !ut::is_blank(*draft.cc))
        o.cc = draft.cc;
    o.subject = draft.subject;
    o.body = draft.body;
    for (const auto& a : draft.attachments.value_or(std::vector<parvex_model::draft::DraftAttachment>{}))
        o.attachments.push_back(a.name);
    o.sending = sending;
    o.date = date;
    return o;
}

namespace {

StoreResult<std::optional<ThreadWithOutgoing>> read_outgoing(Connection& db,
                                                             const std::string& account_id,
                                                             const std::string& address,
                                                             const std::string& thread_id) {
    namespace st = parvex_store;
    PARVEX_TRY(thread, st::mailbox::read_thread(db, account_id, thread_id));
    if (!thread)
        return std::optional<ThreadWithOutgoing>{};
    const std::optional<std::string> here(thread->id);
    std::vector<Outgoing> out;
    PARVEX_TRY(entries, st::scheduled::read_scheduled(db, account_id));
    for (const auto& e : entries) {
        if (e.kind != ScheduledKind::UndoSend ||
            (e.state != ScheduledState::Scheduled && e.state != ScheduledState::Sending))
            continue;
        PARVEX_TRY(draft, st::drafts::read_draft(db, account_id, e.draft_id));
        if (!draft || draft->thread_id != here)
            continue;
        PARVEX_TRY(op, st::operations::read_send_operation(db, account_id, draft->id));
        if (op && op->state == SendState::Confirmed)
            continue;
        Outgoing o = Outgoing::make(address, *draft, e.state == ScheduledState::Sending,
                                    draft->updated_at);
        if (e.state == ScheduledState::Scheduled)
            o.undo_until = e.at;
        out.push_back(std::move(o));
    }
    // Sends under way without a held entry (sent at once).
    PARVEX_TRY(sending, st::operations::query_operations(db, account_id,
                                                         st::operations::kSendsInFlight,
                                                         std::nullopt));
    for (const auto& op : sending) {
        const auto attempt = parvex_model::send_state::SendAttempt::of(op.payload);
        if (!attempt.draft || attempt.draft->thread_id != here)
            continue;
        const bool decided = std::any_of(entries.begin(), entries.end(), [&](const auto& e) {
            return e.draft_id == attempt.draft->id;
        });
        if (decided)
            continue;
        out.push_back(Outgoing::make(address, *attempt.draft, true,
                                     attempt.attempted_at.value_or(attempt.draft->updated_at)));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Outgoing& a, const Outgoing& b) { return a.date < b.date; });
    return std::optional<ThreadWithOutgoing>{ThreadWithOutgoing{std::move(*thread), std::move(out)}};
}

}  // namespace

Task<EngineResult<std::optional<ThreadWithOutgoing>>> thread_with_outgoing(
    Engine& engine, std::string account_id, std::string thread_id) {
    using R = EngineResult<std::optional<ThreadWithOutgoing>>;
    auto found = engine.session(account_id);
    if (!found.ok())
        co_return R{parvex_base::Err{std::move(found).error()}};
    const auto s = std::move(found).value();
    auto reading = parvex_store::co_read(
        engine.store(), [a = s->account_id, address = s->email,
                         id = std::move(thread_id)](Connection& db) {
            return read_outgoing(db, a, address, id);
        });
    auto read = co_await std::move(reading);
    if (!read.ok())
        co_return R{parvex_base::Err{EngineError(std::move(read).error())}};
    co_return std::move(read).value();
}

}  // namespace parvex_core::delivery
