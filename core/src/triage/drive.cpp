// Driving one stored label change to a settled state: claim, send, record the answer; read the
// conversation back where an answer went missing; finish as confirmed or failed.
#include <algorithm>

#include "parvex_core/triage/sending.hpp"
#include "parvex_mime/gmail.hpp"
#include "parvex_model/label_progress.hpp"
#include "parvex_store/awaitable.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/operations.hpp"

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::triage {

using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;
using parvex_model::label_progress::Claim;
using parvex_model::label_progress::HistoryMap;
using parvex_model::label_progress::LabelProgress;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using parvex_model::operation::SendState;
using parvex_store::Connection;

namespace {

bool drive_incomplete(const Thread& t) {
    return t.metadata_unavailable.value_or(false) || t.metadata_incomplete.value_or(false);
}

Task<EngineResult<void>> drive_write(Engine& engine, Operation op) {
    auto step_1 = parvex_store::co_atomic(engine.store(), [op = std::move(op)](Connection& db) {
        return parvex_store::operations::put_operation(db, op);
    });
    auto done = co_await std::move(step_1);
    if (!done.ok())
        co_return EngineResult<void>{parvex_base::Err{EngineError(std::move(done).error())}};
    co_return EngineResult<void>{};
}

Task<EngineResult<std::optional<Thread>>> drive_stored(Engine& engine, std::string account_id,
                                                       std::string thread_id) {
    auto step_2 = parvex_store::co_with(engine.store(), [account_id, thread_id](Connection& db) {
        return parvex_store::mailbox::read_thread(db, account_id, thread_id);
    });
    auto read = co_await std::move(step_2);
    if (!read.ok())
        co_return EngineResult<std::optional<Thread>>{
            parvex_base::Err{EngineError(std::move(read).error())}};
    co_return EngineResult<std::optional<Thread>>{std::move(read).value()};
}

GmailError drive_too_large() {
    return GmailError::with_message(GmailErrorKind::Invalid, std::string(kTooLargeToChange));
}

// Gmail certainly did not apply a request that failed this way.
bool drive_certain(const GmailError& e) {
    if (!e.maybe_sent)
        return true;
    if (!e.status)
        return false;
    switch (*e.status) {
        case 400:
        case 401:
        case 403:
        case 404:
        case 413:
        case 429:
            return true;
        default:
            return false;
    }
}

bool drive_auth_or_quota(const GmailError& e) {
    return e.kind == GmailErrorKind::Authentication || e.kind == GmailErrorKind::Quota;
}

// The claimed messages are exactly as they were when claimed: Gmail never saw the request.
bool drive_untouched(const LabelProgress& p, const Thread& gmail) {
    if (!p.claimed || p.claimed->history.empty())
        return false;
    for (const auto& [id, history] : p.claimed->history) {
        if (!history)
            return false;
        auto it = std::find_if(gmail.messages.begin(), gmail.messages.end(),
                               [&](const Message& m) { return m.id == id; });
        if (it == gmail.messages.end() || it->history_id != history)
            return false;
        if (std::find(p.resent.ids.begin(), p.resent.ids.end(), id) != p.resent.ids.end())
            return false;
    }
    return true;
}

bool drive_met(const payload::Expectation& e, const Thread& gmail, const std::string& placeholder) {
    auto it = std::find_if(gmail.messages.begin(), gmail.messages.end(),
                           [&](const Message& m) { return m.id == e.id; });
    if (it == gmail.messages.end())
        return e.id != placeholder;
    const auto& labels = it->effective_labels(gmail.labels);
    auto has = [&](const std::string& l) {
        return std::find(labels.begin(), labels.end(), l) != labels.end();
    };
    if (!std::all_of(e.add.begin(), e.add.end(), has))
        return false;
    if (!e.remove.empty() && !labels.empty() && std::any_of(e.remove.begin(), e.remove.end(), has))
        return false;
    return true;
}

// The mark step of a request: writes the operation as given.
Task<parvex_gmail::requests::GmailResult<void>> drive_mark(parvex_store::Store store,
                                                           Operation write) {
    auto step_3 = parvex_store::co_atomic(std::move(store), [write](Connection& db) {
        return parvex_store::operations::put_operation(db, write);
    });
    auto done = co_await std::move(step_3);
    if (!done.ok()) {
        co_return parvex_gmail::requests::GmailResult<void>{parvex_base::Err{
            GmailError::with_message(GmailErrorKind::Invalid, done.error().message())}};
    }
    co_return parvex_gmail::requests::GmailResult<void>{};
}

HistoryMap drive_history(const std::optional<Thread>& stored, const std::string& key) {
    HistoryMap out;
    if (!stored)
        return out;
    for (const auto& m : stored->messages)
        if (key == payload::kWholeKey || m.id == key)
            out[m.id] = m.history_id;
    return out;
}

}  // namespace

Task<EngineResult<Outcome>> drive(Engine& engine, Session& session,
                                  std::shared_ptr<GmailClient> gmail, Operation& operation,
                                  const LabelReplay& replay, const LabelSets& later,
                                  std::uint32_t context, DriveOptions options) {
    using R = EngineResult<Outcome>;
    const std::string& account_id = session.account_id;
    const std::string placeholder = payload::placeholder_id(replay.thread_id);
    const std::int64_t hold = engine.config().label_change_hold.count();
    bool whole = options.whole_conversation;
    bool continue_when_unheld = options.continue_when_unheld;

    if (operation.state == SendState::Sending || operation.state == SendState::OutcomeUnknown) {
        LabelProgress::update(operation, [](LabelProgress& p) {
            if (!p.dispatching)
                p.dispatching = std::string(payload::kWholeKey);
        });
    }

    for (;;) {
        LabelProgress progress = LabelProgress::of(operation);

        if (progress.dispatching) {
            // A request is in flight whose answer was never recorded: read back.
            const std::string in_flight = *progress.dispatching;
            if (progress.held_until && engine.clock().wall() < *progress.held_until) {
                co_return R{Outcome{payload::Unknown{
                    GmailError::with_message(GmailErrorKind::Offline, std::string(kHeldMessage))}}};
            }
            whole = false;
            auto reading = adequate_metadata(gmail, replay.thread_id, context);
            auto read = co_await std::move(reading);
            if (!read.ok()) {
                operation.state = SendState::OutcomeUnknown;
                auto step_4 = drive_write(engine, operation);
                auto w = co_await std::move(step_4);
                if (!w.ok())
                    co_return R{parvex_base::Err{std::move(w).error()}};
                co_return R{Outcome{payload::Unknown{std::move(read).error()}}};
            }
            std::optional<Thread> back = std::move(read).value();
            if (!back) {
                for (auto& key : payload::settles(operation, replay, in_flight))
                    progress.done.insert(key);
            } else if (drive_untouched(progress, *back)) {
                std::vector<std::string> ids;
                for (const auto& [id, history] : progress.claimed->history)
                    ids.push_back(id);
                progress.record_resent(std::move(ids));
                progress.clear_claim();
                operation.state = SendState::Pending;
                progress.save(operation);
                auto step_5 = drive_write(engine, operation);
                auto w = co_await std::move(step_5);
                if (!w.ok())
                    co_return R{parvex_base::Err{std::move(w).error()}};
                continue;
            } else {
                for (const auto& group :
                     payload::expectations(operation, replay, in_flight, back->messages)) {
                    const bool met = std::all_of(
                        group.expected.begin(), group.expected.end(),
                        [&](const auto& e) { return drive_met(e, *back, placeholder); });
                    (met ? progress.done : progress.missed).insert(group.settle_key);
                }
            }
            progress.clear_claim();
            operation.state = SendState::Pending;
            progress.save(operation);
            auto step_6 = reconcile(engine, account_id, operation, replay, later, std::move(back));
            auto r = co_await std::move(step_6);
            if (!r.ok())
                co_return R{parvex_base::Err{std::move(r).error()}};
            continue;
        }

        auto step_7 = drive_stored(engine, account_id, replay.thread_id);
        // Nothing in flight: dispatch the next request.
        auto loaded = co_await std::move(step_7);
        if (!loaded.ok())
            co_return R{parvex_base::Err{std::move(loaded).error()}};
        const std::optional<Thread> stored = std::move(loaded).value();
        const bool incomplete =
            drive_incomplete(replay.after) || (stored && drive_incomplete(*stored));
        if (incomplete && replay.message_changes && !progress.sender_rule)
            co_return R{Outcome{payload::Refused{drive_too_large()}}};

        std::vector<std::string_view> ids;
        if (stored) {
            ids.reserve(stored->messages.size());
            for (const auto& m : stored->messages)
                ids.push_back(m.id);
        }
        const bool allow_whole = (whole || incomplete) && !session.being_read(replay.thread_id);
        auto reqs = payload::requests(operation, replay, later, ids, allow_whole);
        if (reqs.empty()) {
            operation.state = progress.missed.empty() ? SendState::Confirmed : SendState::Failed;
            progress.clear_claim();
            progress.save(operation);
            auto step_8 = drive_write(engine, operation);
            auto w = co_await std::move(step_8);
            if (!w.ok())
                co_return R{parvex_base::Err{std::move(w).error()}};
            if (operation.state == SendState::Confirmed)
                co_return R{Outcome{payload::Confirmed{}}};
            co_return R{Outcome{payload::Failed{}}};
        }

        LabelChange request = std::move(reqs.front());
        if (request.id != payload::kWholeKey) {
            if (request.id == placeholder) {
                if (progress.sender_rule) {
                    progress.refused = request.id;
                    progress.save(operation);
                }
                co_return R{Outcome{payload::Refused{drive_too_large()}}};
            }
            if (incomplete && !progress.sender_rule)
                co_return R{Outcome{payload::Refused{drive_too_large()}}};
        }

        Operation marked = operation;
        marked.state = SendState::Sending;
        {
            LabelProgress mp = progress;
            mp.dispatching = request.id;
            mp.claimed = Claim{request.add, request.remove, drive_history(stored, request.id)};
            mp.save(marked);
        }
        const Operation unmarked = operation;
        parvex_store::Store store = engine.store();
        // Before dispatch the claim is written; before a further attempt it is taken back.
        parvex_gmail::client::Claim mark = [store, marked, unmarked](bool sending) {
            return drive_mark(store, sending ? marked : unmarked);
        };
        std::optional<std::string> message_id;
        if (request.id != payload::kWholeKey)
            message_id = request.id;
        auto sending = gmail->modify_marked(replay.thread_id, message_id, request.add,
                                            request.remove, std::move(mark), context);
        auto sent = co_await std::move(sending);
        operation = marked;
        whole = false;
        progress = LabelProgress::of(operation);

        if (sent.ok()) {
            std::vector<std::string> stale;
            for (const auto& [id, history] : progress.claimed->history)
                stale.push_back(id);
            progress.done.insert(request.id);
            progress.clear_claim();
            operation.state = SendState::Pending;
            progress.save(operation);
            auto step_9 = answered(engine, account_id, operation, replay, later,
                                   std::move(sent).value(), std::move(stale));
            auto r = co_await std::move(step_9);
            if (!r.ok())
                co_return R{parvex_base::Err{std::move(r).error()}};
            continue;
        }

        GmailError error = std::move(sent).error();
        if (drive_certain(error)) {
            const bool refusable = !drive_auth_or_quota(error);
            if (refusable && request.id != payload::kWholeKey && error.status == 404) {
                progress.gone.insert(request.id);
                progress.clear_claim();
                operation.state = SendState::Pending;
                progress.save(operation);
                auto step_10 = drive_write(engine, operation);
                auto w = co_await std::move(step_10);
                if (!w.ok())
                    co_return R{parvex_base::Err{std::move(w).error()}};
                continue;
            }
            const bool refusal_status =
                error.status == 400 || error.status == 403 || error.status == 404;
            if (refusable && (refusal_status || error.kind == GmailErrorKind::InvalidLabel)) {
                progress.record_refusal_and_release(request.id);
                progress.save(operation);
                co_return R{Outcome{payload::Refused{std::move(error)}}};
            }
            progress.clear_claim();
            operation.state = SendState::Pending;
            progress.save(operation);
            auto step_11 = drive_write(engine, operation);
            auto w = co_await std::move(step_11);
            if (!w.ok())
                co_return R{parvex_base::Err{std::move(w).error()}};
            co_return R{Outcome{payload::Retry{std::move(error)}}};
        }

        // The request may have reached Gmail: hold it, then read it back.
        operation.state = SendState::OutcomeUnknown;
        progress.held_until = engine.clock().wall() + hold;
        progress.save(operation);
        auto step_12 = drive_write(engine, operation);
        auto w = co_await std::move(step_12);
        if (!w.ok())
            co_return R{parvex_base::Err{std::move(w).error()}};
        if (continue_when_unheld && !(engine.clock().wall() < *progress.held_until)) {
            continue_when_unheld = false;
            continue;
        }
        co_return R{Outcome{payload::Unknown{std::move(error)}}};
    }
}

}  // namespace parvex_core::triage
