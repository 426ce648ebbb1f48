// Recovery of an account's label changes: changes waiting for the label directory, repairs, and
// the unsettled changes driven in the order the user made them.
//
// A pass reads only the label changes it can act on: the unsettled ones, the settled ones that
// wait for a repair or for the label directory (both from partial indexes), and the excepted
// one. Every other stored change is settled and inert for a pass; what the pass needs of them
// (whether an id names a labels operation, its place in storage order, the confirmed changes of
// one conversation for a later-changes map) is looked up by key, so a table that keeps every
// settled operation costs a pass nothing.
#include <algorithm>
#include <map>

#include "labels_wanted.hpp"
#include "parvex_core/triage/sending.hpp"
#include "parvex_diagnostics/log.hpp"
#include "parvex_model/label_progress.hpp"
#include "parvex_store/awaitable.hpp"
#include "parvex_store/operations.hpp"

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::triage {

using parvex_gmail::GmailErrorKind;
using parvex_model::label_progress::LabelProgress;
using parvex_model::labels::LabelRecovery;
using parvex_model::labels::LabelRow;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;
using parvex_store::Connection;
using parvex_store::StoreResult;
namespace ops = parvex_store::operations;

namespace {

constexpr parvex_diagnostics::Logger kRecoveryLog{"parvex_core::triage"};

bool recovery_settled(SendState s) {
    return s == SendState::Confirmed || s == SendState::Failed;
}

// The label change ids a payload names: the change it replaces and its recovery's original.
void recovery_referenced(const nlohmann::json& payload, std::set<std::string>& out) {
    if (!payload.is_object())
        return;
    if (auto it = payload.find("rejectedOperationId"); it != payload.end() && it->is_string())
        out.insert(it->get<std::string>());
    if (auto it = payload.find("labelRecovery"); it != payload.end() && it->is_object()) {
        if (auto o = it->find("originalOperationId"); o != it->end() && o->is_string())
            out.insert(o->get<std::string>());
    }
}

// What one pass works on, read in one store job.
struct RecoveryRows {
    // The label changes the pass may act on, in storage order.
    std::vector<ops::PlacedOperation> rows;
    // Label change ids (of rows and of the ids they name) with their places in storage order:
    // the known ids of the pass, as far as it ever asks about them.
    std::map<std::string, std::int64_t, std::less<>> known;
    // No row stored later than this existed when the pass read its rows.
    std::int64_t last_position = 0;
};

StoreResult<void> recovery_add_known(Connection& db, const std::string& account_id,
                                     std::set<std::string> wanted, std::int64_t last_position,
                                     std::map<std::string, std::int64_t, std::less<>>& known) {
    std::vector<std::string> ids;
    for (auto& id : wanted)
        if (known.find(id) == known.end())
            ids.push_back(id);
    if (ids.empty())
        return {};
    PARVEX_TRY(places, ops::label_positions(db, account_id, ids));
    for (auto& [id, position] : places)
        if (position <= last_position)
            known.emplace(std::move(id), position);
    return {};
}

StoreResult<RecoveryRows> recovery_read(Connection& db, const std::string& account_id,
                                        const std::optional<std::string>& except_id) {
    RecoveryRows out;
    PARVEX_TRY(last, db.query_int("SELECT max(rowid) FROM operations"));
    out.last_position = last.value_or(0);
    PARVEX_TRY(unsettled, ops::query_placed(db, account_id, ops::kUnsettledLabels, std::nullopt));
    PARVEX_TRY(settled,
               ops::query_placed(db, account_id, ops::kSettledLabelsInRecovery, std::nullopt));
    out.rows = std::move(unsettled);
    for (auto& r : settled)
        out.rows.push_back(std::move(r));
    if (except_id) {
        const bool have = std::any_of(out.rows.begin(), out.rows.end(),
                                      [&](const auto& r) { return r.operation.id == *except_id; });
        if (!have) {
            PARVEX_TRY(byid, ops::query_placed(db, account_id, ops::kById, *except_id));
            for (auto& r : byid)
                if (r.operation.kind == OperationKind::Labels)
                    out.rows.push_back(std::move(r));
        }
    }
    std::sort(out.rows.begin(), out.rows.end(),
              [](const auto& a, const auto& b) { return a.position < b.position; });
    std::set<std::string> referenced;
    for (const auto& r : out.rows) {
        out.known.emplace(r.operation.id, r.position);
        recovery_referenced(r.operation.payload, referenced);
    }
    PARVEX_TRY_VOID(
        recovery_add_known(db, account_id, std::move(referenced), out.last_position, out.known));
    return out;
}

// A confirmed change of one conversation, as later-changes maps use it.
struct ConfirmedChange {
    std::int64_t key = 0;
    std::int64_t position = 0;
    LabelSets touched;
};

// The confirmed changes of one conversation stored by the time the pass read its rows.
StoreResult<std::vector<ConfirmedChange>> recovery_confirmed_of(Connection& db,
                                                                const std::string& account_id,
                                                                const std::string& thread_id,
                                                                std::int64_t last_position) {
    PARVEX_TRY(rows, ops::query_placed(db, account_id, ops::kLabelsOfThread, thread_id));
    std::vector<std::pair<ops::PlacedOperation*, payload::LabelReplay>> confirmed;
    std::set<std::string> referenced;
    std::map<std::string, std::int64_t, std::less<>> known;
    for (auto& r : rows) {
        if (r.position > last_position || r.operation.state != SendState::Confirmed)
            continue;
        auto replay = LabelReplay::decode(r.operation.payload);
        if (!replay || replay->thread_id != thread_id)
            continue;
        known.emplace(r.operation.id, r.position);
        recovery_referenced(r.operation.payload, referenced);
        confirmed.emplace_back(&r, std::move(*replay));
    }
    PARVEX_TRY_VOID(
        recovery_add_known(db, account_id, std::move(referenced), last_position, known));
    std::vector<ConfirmedChange> out;
    for (auto& [row, replay] : confirmed) {
        std::int64_t key = row->position;
        if (const auto& p = row->operation.payload; p.is_object()) {
            auto it = p.find("rejectedOperationId");
            if (it != p.end() && it->is_string()) {
                if (auto k = known.find(it->get_ref<const std::string&>()); k != known.end())
                    key = k->second;
            }
        }
        out.push_back({key, row->position, payload::touched(replay)});
    }
    return out;
}

// A label change of the pass with what the pass knows of it.
struct PassRow {
    Operation operation;
    std::int64_t position = 0;
    std::int64_t key = 0;
    std::optional<LabelReplay> replay;
};

class RecoveryPass {
  public:
    RecoveryPass(Engine& engine, Session& session, RecoveryScope scope,
                 std::optional<std::string> filter, std::uint32_t context)
        : engine_(engine),
          session_(session),
          scope_(std::move(scope)),
          filter_(std::move(filter)),
          context_(context) {}

    Task<EngineResult<RecoveryResult>> run();

  private:
    using R = EngineResult<RecoveryResult>;

    std::set<std::string> known_ids() const {
        std::set<std::string> out;
        for (const auto& [id, position] : rows_.known)
            out.insert(id);
        return out;
    }
    bool passes_filter(const LabelReplay& replay) const {
        return !filter_ || replay.thread_id == *filter_;
    }
    Task<EngineResult<void>> write(Operation op);
    Task<EngineResult<LabelSets>> later_of(std::size_t i, const std::string& thread_id);
    // Marks a label change recovery can never act on as failed, so it stops holding back the
    // account's other changes.
    Task<EngineResult<void>> give_up(const Operation& op);
    // Stores the change as failed with a waiting recovery record.
    Task<EngineResult<void>> await_directory(Operation op, const LabelReplay& replay);
    Task<R> restart();
    using Step = std::optional<R>;  // none: go on; else the pass's answer
    // Changes waiting for the label directory: the first one found ends the pass.
    Task<Step> waiting_scan();
    Task<Step> recheck_waiting(const Operation& op);
    // Replacement order: a replacement stands right after the change it replaces.
    void order_rows();
    Task<Step> repairs();
    Task<Step> drive_row(std::size_t i);
    bool unsettled_after(std::size_t i) const;

    Engine& engine_;
    Session& session_;
    RecoveryScope scope_;
    std::optional<std::string> filter_;
    std::uint32_t context_;
    std::shared_ptr<GmailClient> gmail_;
    RecoveryRows rows_;
    std::vector<PassRow> order_;
};

Task<EngineResult<void>> RecoveryPass::write(Operation op) {
    auto transaction = parvex_store::co_atomic(
        engine_.store(),
        [op = std::move(op)](Connection& db) { return ops::put_operation(db, op); });
    auto done = co_await std::move(transaction);
    if (!done.ok())
        co_return EngineResult<void>{parvex_base::Err{EngineError(std::move(done).error())}};
    co_return EngineResult<void>{};
}

Task<EngineResult<void>> RecoveryPass::give_up(const Operation& op) {
    kRecoveryLog.warn("invalid_label_operation_failed",
                      {{"account_id", session_.account_id}, {"operation_id", op.id}});
    Operation failed = op;
    failed.state = SendState::Failed;
    auto write_task = write(std::move(failed));
    co_return co_await std::move(write_task);
}

Task<EngineResult<void>> RecoveryPass::await_directory(Operation op, const LabelReplay& replay) {
    const auto known = known_ids();
    LabelRecovery record{true, LabelRow{op.id, op.payload}.original_id(known), replay};
    if (auto st = record.save(op.payload); !st) {
        co_return EngineResult<void>{
            parvex_base::Err{EngineError::user_facing(st.error().to_string())}};
    }
    op.state = SendState::Failed;
    auto write_task_2 = write(std::move(op));
    co_return co_await std::move(write_task_2);
}

Task<EngineResult<LabelSets>> RecoveryPass::later_of(std::size_t i, const std::string& thread_id) {
    const std::string account_id = session_.account_id;
    const std::int64_t last = rows_.last_position;
    auto step_4 =
        parvex_store::co_with(engine_.store(), [account_id, thread_id, last](Connection& db) {
            return recovery_confirmed_of(db, account_id, thread_id, last);
        });
    auto read = co_await std::move(step_4);
    if (!read.ok())
        co_return EngineResult<LabelSets>{parvex_base::Err{EngineError(std::move(read).error())}};
    const auto& here = order_[i];
    LabelSets out;
    for (auto& change : *read) {
        // After position i in replacement order: a larger key, or an equal key stored later.
        const bool after =
            change.key > here.key || (change.key == here.key && change.position > here.position);
        if (!after)
            continue;
        for (auto& [message, labels] : change.touched)
            out[message].insert(labels.begin(), labels.end());
    }
    co_return EngineResult<LabelSets>{std::move(out)};
}

Task<EngineResult<RecoveryResult>> RecoveryPass::restart() {
    RecoveryPass again(engine_, session_, scope_, filter_, context_);
    auto run_task = again.run();
    co_return co_await std::move(run_task);
}

Task<RecoveryPass::Step> RecoveryPass::recheck_waiting(const Operation& op) {
    auto refreshing = refresh_wanted_labels(engine_, session_);
    co_await std::move(refreshing);
    using Fresh = std::optional<std::pair<Operation, std::set<std::string>>>;
    auto reading = parvex_store::co_with(
        engine_.store(),
        [account_id = session_.account_id, id = op.id, last = rows_.last_position,
         known = rows_.known](Connection& db) mutable -> StoreResult<Fresh> {
            PARVEX_TRY(fresh, ops::read_operation(db, account_id, id));
            if (!fresh)
                return Fresh{};
            std::set<std::string> referenced;
            recovery_referenced(fresh->payload, referenced);
            PARVEX_TRY_VOID(recovery_add_known(db, account_id, std::move(referenced), last, known));
            std::set<std::string> ids;
            for (const auto& [k, v] : known)
                ids.insert(k);
            return Fresh{std::pair{std::move(*fresh), std::move(ids)}};
        });
    auto again = co_await std::move(reading);
    if (!again.ok())
        co_return Step{R{parvex_base::Err{EngineError(std::move(again).error())}}};
    if (*again) {
        const auto& [fresh, fresh_known] = **again;
        auto record = LabelRow{fresh.id, fresh.payload}.recovery(fresh_known);
        if (record && !record->waiting) {
            auto restarting = restart();
            co_return Step{co_await std::move(restarting)};
        }
    }
    co_return Step{
        R{parvex_base::Err{EngineError::user_facing(std::string(kWaitingForDirectory))}}};
}

Task<RecoveryPass::Step> RecoveryPass::waiting_scan() {
    const auto known = known_ids();
    for (const auto& row : rows_.rows) {
        const Operation& op = row.operation;
        const auto& p = op.payload;
        const bool awaiting =
            op.state != SendState::Failed && p.is_object() && p.contains("awaitingLabelRefresh") &&
            p["awaitingLabelRefresh"].is_boolean() && p["awaitingLabelRefresh"].get<bool>();
        if (awaiting) {
            auto replay = LabelReplay::decode(p);
            if (!replay)
                continue;
            auto storing = await_directory(op, *replay);
            auto stored = co_await std::move(storing);
            if (!stored.ok())
                co_return Step{R{parvex_base::Err{std::move(stored).error()}}};
            auto restarting = restart();
            co_return Step{co_await std::move(restarting)};
        }
        if (op.state != SendState::Failed)
            continue;
        auto recovery = LabelRow{op.id, p}.recovery(known);
        if (!recovery || !recovery->waiting || !passes_filter(recovery->intent))
            continue;
        auto rechecking = recheck_waiting(op);
        co_return co_await std::move(rechecking);
    }
    co_return Step{};
}

void RecoveryPass::order_rows() {
    order_.reserve(rows_.rows.size());
    for (auto& row : rows_.rows) {
        PassRow r{std::move(row.operation), row.position, row.position, std::nullopt};
        if (const auto& p = r.operation.payload; p.is_object()) {
            auto it = p.find("rejectedOperationId");
            if (it != p.end() && it->is_string()) {
                if (auto k = rows_.known.find(it->get_ref<const std::string&>());
                    k != rows_.known.end())
                    r.key = k->second;
            }
        }
        r.replay = LabelReplay::decode(r.operation.payload);
        order_.push_back(std::move(r));
    }
    std::stable_sort(order_.begin(), order_.end(),
                     [](const PassRow& a, const PassRow& b) { return a.key < b.key; });
}

Task<RecoveryPass::Step> RecoveryPass::repairs() {
    for (const auto& row : order_) {
        if (row.operation.state != SendState::Failed || !row.replay)
            continue;
        if (!LabelProgress::of(row.operation).repair || !passes_filter(*row.replay))
            continue;
        auto repairing = repair(engine_, session_, gmail_, row.operation, *row.replay, context_);
        auto repaired = co_await std::move(repairing);
        if (!repaired.ok())
            co_return Step{R{parvex_base::Err{std::move(repaired).error()}}};
    }
    co_return Step{};
}

Task<RecoveryPass::Step> RecoveryPass::drive_row(std::size_t i) {
    PassRow& row = order_[i];
    const LabelReplay& replay = *row.replay;
    auto finding = later_of(i, replay.thread_id);
    auto later = co_await std::move(finding);
    if (!later.ok())
        co_return Step{R{parvex_base::Err{std::move(later).error()}}};
    auto driving = drive(engine_, session_, gmail_, row.operation, replay, *later, context_,
                         DriveOptions{false, false});
    auto driven = co_await std::move(driving);
    if (!driven.ok())
        co_return Step{R{parvex_base::Err{std::move(driven).error()}}};
    Outcome outcome = std::move(driven).value();
    if (auto* retry = std::get_if<payload::Retry>(&outcome))
        co_return Step{R{parvex_base::Err{EngineError(std::move(retry->error))}}};
    if (auto* unknown = std::get_if<payload::Unknown>(&outcome))
        co_return Step{R{parvex_base::Err{EngineError(std::move(unknown->error))}}};
    auto* refused = std::get_if<payload::Refused>(&outcome);
    if (refused == nullptr)
        co_return Step{};
    if (refused->error.kind == GmailErrorKind::InvalidLabel) {
        // A label Gmail no longer has: wait for the directory, then go on as its replacement.
        auto storing = await_directory(row.operation, replay);
        auto stored = co_await std::move(storing);
        if (!stored.ok())
            co_return Step{R{parvex_base::Err{std::move(stored).error()}}};
        auto refreshing = refresh_wanted_labels(engine_, session_);
        co_await std::move(refreshing);
        auto restarting = restart();
        co_return Step{co_await std::move(restarting)};
    }
    auto refusing = refuse(engine_, session_, gmail_, row.operation, replay, context_);
    auto refusal = co_await std::move(refusing);
    if (!refusal.ok())
        co_return Step{R{parvex_base::Err{std::move(refusal).error()}}};
    co_return Step{};
}

bool RecoveryPass::unsettled_after(std::size_t i) const {
    for (std::size_t j = i + 1; j < order_.size(); ++j) {
        const PassRow& next = order_[j];
        if (recovery_settled(next.operation.state))
            continue;
        if (!filter_ || (next.replay && next.replay->thread_id == *filter_))
            return true;
    }
    return false;
}

Task<EngineResult<RecoveryResult>> RecoveryPass::run() {
    RecoveryResult result;
    gmail_ = session_.gmail();
    if (!gmail_)
        co_return R{std::move(result)};
    auto verifying = gmail_->verify_identity(context_);
    auto verified = co_await std::move(verifying);
    if (!verified.ok())
        co_return R{parvex_base::Err{EngineError(std::move(verified).error())}};

    std::optional<std::string> except_id;
    if (scope_.kind == RecoveryScope::Kind::Except)
        except_id = scope_.except_id;
    auto reading = parvex_store::co_with(
        engine_.store(), [account_id = session_.account_id, except_id](Connection& db) {
            return recovery_read(db, account_id, except_id);
        });
    auto read = co_await std::move(reading);
    if (!read.ok())
        co_return R{parvex_base::Err{EngineError(std::move(read).error())}};
    rows_ = std::move(read).value();

    auto scanning = waiting_scan();
    if (auto answer = co_await std::move(scanning))
        co_return std::move(*answer);
    order_rows();
    auto repairing = repairs();
    if (auto answer = co_await std::move(repairing))
        co_return std::move(*answer);

    const std::int64_t now = engine_.clock().wall();
    std::set<std::string> held_threads;
    for (std::size_t i = 0; i < order_.size(); ++i) {
        PassRow& row = order_[i];
        if (scope_.kind == RecoveryScope::Kind::Except && row.operation.id == scope_.except_id) {
            if (row.replay) {
                auto finding = later_of(i, row.replay->thread_id);
                auto later = co_await std::move(finding);
                if (!later.ok())
                    co_return R{parvex_base::Err{std::move(later).error()}};
                result.later = std::move(later).value();
            }
            break;
        }
        if (recovery_settled(row.operation.state))
            continue;
        if (!row.replay) {
            // Never sendable: it must not hold back the account's other changes.
            auto failing = give_up(row.operation);
            auto failed = co_await std::move(failing);
            if (!failed.ok())
                co_return R{parvex_base::Err{std::move(failed).error()}};
            row.operation.state = SendState::Failed;
            continue;
        }
        if (!passes_filter(*row.replay))
            continue;
        const LabelProgress progress = LabelProgress::of(row.operation);
        if (held_threads.count(row.replay->thread_id) != 0 ||
            (progress.held_until && now < *progress.held_until)) {
            held_threads.insert(row.replay->thread_id);
            result.held = true;
            continue;
        }
        auto driving = drive_row(i);
        if (auto answer = co_await std::move(driving))
            co_return std::move(*answer);
        if (scope_.kind == RecoveryScope::Kind::Step) {
            result.more = unsettled_after(i);
            break;
        }
    }
    co_return R{std::move(result)};
}

}  // namespace

Task<EngineResult<RecoveryResult>> recover_labels_except(Engine& engine, Session& session,
                                                         RecoveryScope scope,
                                                         std::optional<std::string> filter,
                                                         std::uint32_t context) {
    RecoveryPass pass(engine, session, std::move(scope), std::move(filter), context);
    auto running = pass.run();
    co_return co_await std::move(running);
}

}  // namespace parvex_core::triage
