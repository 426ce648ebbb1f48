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
    auto transaction =
        parvex_store::co_atomic(engine.store(), [op = std::move(op)](Connection& db) {
            return parvex_store::operations::put_operation(db, op);
        });
    auto done = co_await std::move(transaction);
    if (!done.ok())
        co_return EngineResult<void>{parvex_base::Err{EngineError(std::move(done).error())}};
    co_return EngineResult<void>{};
}

Task<EngineResult<std::optional<Thread>>> drive_stored(Engine& engine, std::string account_id,
                                                       std::string thread_id) {
    auto job = parvex_store::co_with(engine.store(), [account_id, thread_id](Connection& db) {
        return parvex_store::mailbox::read_thread(db, account_id, thread_id);
    });
    auto read = co_await std::move(job);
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
    auto transaction_2 = parvex_store::co_atomic(std::move(store), [write](Connection& db) {
        return parvex_store::operations::put_operation(db, write);
    });
    auto done = co_await std::move(transaction_2);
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

// One drive of one operation. Each step answers none to go on with the next iteration, or the
// drive's answer.
class Driver {
  public:
    using R = EngineResult<Outcome>;
    using Step = std::optional<R>;

    Driver(Engine& engine, Session& session, std::shared_ptr<GmailClient> gmail,
           Operation& operation, const LabelReplay& replay, const LabelSets& later,
           std::uint32_t context, DriveOptions options)
        : engine_(engine),
          session_(session),
          gmail_(std::move(gmail)),
          operation_(operation),
          replay_(replay),
          later_(later),
          context_(context),
          placeholder_(payload::placeholder_id(replay.thread_id)),
          whole_(options.whole_conversation),
          continue_when_unheld_(options.continue_when_unheld) {}

    Task<R> run();

  private:
    // A request is in flight whose answer was never recorded: read the conversation back.
    Task<Step> read_back(LabelProgress progress);
    // Nothing in flight: send the next request, or finish.
    Task<Step> dispatch(LabelProgress progress);
    // What a failed request leaves.
    Task<Step> failed(LabelProgress progress, const LabelChange& request, GmailError error);
    // Writes the operation; a store failure becomes the drive's answer.
    Task<Step> write_or_fail();
    Task<Step> write_then(R answer);

    Engine& engine_;
    Session& session_;
    std::shared_ptr<GmailClient> gmail_;
    Operation& operation_;
    const LabelReplay& replay_;
    const LabelSets& later_;
    std::uint32_t context_;
    std::string placeholder_;
    bool whole_;
    bool continue_when_unheld_;
};

Task<Driver::Step> Driver::write_or_fail() {
    auto writing = drive_write(engine_, operation_);
    auto written = co_await std::move(writing);
    if (!written.ok())
        co_return Step{R{parvex_base::Err{std::move(written).error()}}};
    co_return Step{};
}

Task<Driver::Step> Driver::write_then(R answer) {
    auto writing = write_or_fail();
    auto failure = co_await std::move(writing);
    if (failure)
        co_return failure;
    co_return Step{std::move(answer)};
}

Task<Driver::R> Driver::run() {
    if (operation_.state == SendState::Sending || operation_.state == SendState::OutcomeUnknown) {
        LabelProgress::update(operation_, [](LabelProgress& p) {
            if (!p.dispatching)
                p.dispatching = std::string(payload::kWholeKey);
        });
    }
    for (;;) {
        LabelProgress progress = LabelProgress::of(operation_);
        auto stepping =
            progress.dispatching ? read_back(std::move(progress)) : dispatch(std::move(progress));
        auto step = co_await std::move(stepping);
        if (step)
            co_return std::move(*step);
    }
}

Task<Driver::Step> Driver::read_back(LabelProgress progress) {
    const std::string in_flight = *progress.dispatching;
    if (progress.held_until && engine_.clock().wall() < *progress.held_until) {
        co_return Step{R{Outcome{payload::Unknown{
            GmailError::with_message(GmailErrorKind::Offline, std::string(kHeldMessage))}}}};
    }
    whole_ = false;
    auto reading = adequate_metadata(gmail_, replay_.thread_id, context_);
    auto read = co_await std::move(reading);
    if (!read.ok()) {
        operation_.state = SendState::OutcomeUnknown;
        auto writing = write_then(R{Outcome{payload::Unknown{std::move(read).error()}}});
        co_return co_await std::move(writing);
    }
    std::optional<Thread> back = std::move(read).value();
    if (!back) {
        // Gmail no longer has the conversation: nothing more to do for the request.
        for (auto& key : payload::settles(operation_, replay_, in_flight))
            progress.done.insert(key);
    } else if (drive_untouched(progress, *back)) {
        // Gmail never saw the request: send it once more.
        std::vector<std::string> ids;
        for (const auto& [id, history] : progress.claimed->history)
            ids.push_back(id);
        progress.record_resent(std::move(ids));
        progress.clear_claim();
        operation_.state = SendState::Pending;
        progress.save(operation_);
        auto writing = write_or_fail();
        co_return co_await std::move(writing);
    } else {
        for (const auto& group :
             payload::expectations(operation_, replay_, in_flight, back->messages)) {
            const bool met =
                std::all_of(group.expected.begin(), group.expected.end(),
                            [&](const auto& e) { return drive_met(e, *back, placeholder_); });
            (met ? progress.done : progress.missed).insert(group.settle_key);
        }
    }
    progress.clear_claim();
    operation_.state = SendState::Pending;
    progress.save(operation_);
    auto reconciling =
        reconcile(engine_, session_.account_id, operation_, replay_, later_, std::move(back));
    auto reconciled = co_await std::move(reconciling);
    if (!reconciled.ok())
        co_return Step{R{parvex_base::Err{std::move(reconciled).error()}}};
    co_return Step{};
}

Task<Driver::Step> Driver::dispatch(LabelProgress progress) {
    auto loading = drive_stored(engine_, session_.account_id, replay_.thread_id);
    auto loaded = co_await std::move(loading);
    if (!loaded.ok())
        co_return Step{R{parvex_base::Err{std::move(loaded).error()}}};
    const std::optional<Thread> stored = std::move(loaded).value();
    const bool incomplete =
        drive_incomplete(replay_.after) || (stored && drive_incomplete(*stored));
    if (incomplete && replay_.message_changes && !progress.sender_rule)
        co_return Step{R{Outcome{payload::Refused{drive_too_large()}}}};

    std::vector<std::string_view> ids;
    if (stored) {
        ids.reserve(stored->messages.size());
        for (const auto& m : stored->messages)
            ids.push_back(m.id);
    }
    const bool allow_whole = (whole_ || incomplete) && !session_.being_read(replay_.thread_id);
    auto reqs = payload::requests(operation_, replay_, later_, ids, allow_whole);
    if (reqs.empty()) {
        const bool confirmed = progress.missed.empty();
        operation_.state = confirmed ? SendState::Confirmed : SendState::Failed;
        progress.clear_claim();
        progress.save(operation_);
        auto writing = write_then(confirmed ? R{Outcome{payload::Confirmed{}}}
                                            : R{Outcome{payload::Failed{}}});
        co_return co_await std::move(writing);
    }

    LabelChange request = std::move(reqs.front());
    if (request.id != payload::kWholeKey) {
        if (request.id == placeholder_) {
            if (progress.sender_rule) {
                progress.refused = request.id;
                progress.save(operation_);
            }
            co_return Step{R{Outcome{payload::Refused{drive_too_large()}}}};
        }
        if (incomplete && !progress.sender_rule)
            co_return Step{R{Outcome{payload::Refused{drive_too_large()}}}};
    }

    Operation marked = operation_;
    marked.state = SendState::Sending;
    {
        LabelProgress claim = progress;
        claim.dispatching = request.id;
        claim.claimed = Claim{request.add, request.remove, drive_history(stored, request.id)};
        claim.save(marked);
    }
    // Before dispatch the claim is written; before a further attempt it is taken back.
    parvex_gmail::client::Claim mark = [store = engine_.store(), marked,
                                        unmarked = operation_](bool sending) {
        return drive_mark(store, sending ? marked : unmarked);
    };
    std::optional<std::string> message_id;
    if (request.id != payload::kWholeKey)
        message_id = request.id;
    auto sending = gmail_->modify_marked(replay_.thread_id, message_id, request.add, request.remove,
                                         std::move(mark), context_);
    auto sent = co_await std::move(sending);
    operation_ = std::move(marked);
    whole_ = false;
    progress = LabelProgress::of(operation_);
    if (!sent.ok()) {
        auto failing = failed(std::move(progress), request, std::move(sent).error());
        co_return co_await std::move(failing);
    }

    std::vector<std::string> stale;
    for (const auto& [id, history] : progress.claimed->history)
        stale.push_back(id);
    progress.done.insert(request.id);
    progress.clear_claim();
    operation_.state = SendState::Pending;
    progress.save(operation_);
    auto recording = answered(engine_, session_.account_id, operation_, replay_, later_,
                              std::move(sent).value(), std::move(stale));
    auto recorded = co_await std::move(recording);
    if (!recorded.ok())
        co_return Step{R{parvex_base::Err{std::move(recorded).error()}}};
    co_return Step{};
}

Task<Driver::Step> Driver::failed(LabelProgress progress, const LabelChange& request,
                                  GmailError error) {
    if (drive_certain(error)) {
        const bool refusable = !drive_auth_or_quota(error);
        if (refusable && request.id != payload::kWholeKey && error.status == 404) {
            // The message is gone.
            progress.gone.insert(request.id);
            progress.clear_claim();
            operation_.state = SendState::Pending;
            progress.save(operation_);
            auto writing = write_or_fail();
            co_return co_await std::move(writing);
        }
        const bool refusal_status =
            error.status == 400 || error.status == 403 || error.status == 404;
        if (refusable && (refusal_status || error.kind == GmailErrorKind::InvalidLabel)) {
            progress.record_refusal_and_release(request.id);
            progress.save(operation_);
            co_return Step{R{Outcome{payload::Refused{std::move(error)}}}};
        }
        progress.clear_claim();
        operation_.state = SendState::Pending;
        progress.save(operation_);
        auto writing = write_then(R{Outcome{payload::Retry{std::move(error)}}});
        co_return co_await std::move(writing);
    }

    // The request may have reached Gmail: hold it, then read it back.
    operation_.state = SendState::OutcomeUnknown;
    const std::int64_t held_until =
        engine_.clock().wall() + engine_.config().label_change_hold.count();
    progress.held_until = held_until;
    progress.save(operation_);
    auto writing = write_or_fail();
    auto failure = co_await std::move(writing);
    if (failure)
        co_return failure;
    if (continue_when_unheld_ && !(engine_.clock().wall() < held_until)) {
        continue_when_unheld_ = false;
        co_return Step{};
    }
    co_return Step{R{Outcome{payload::Unknown{std::move(error)}}}};
}

}  // namespace

Task<EngineResult<Outcome>> drive(Engine& engine, Session& session,
                                  std::shared_ptr<GmailClient> gmail, Operation& operation,
                                  const LabelReplay& replay, const LabelSets& later,
                                  std::uint32_t context, DriveOptions options) {
    Driver driver(engine, session, std::move(gmail), operation, replay, later, context, options);
    auto running = driver.run();
    co_return co_await std::move(running);
}

}  // namespace parvex_core::triage
