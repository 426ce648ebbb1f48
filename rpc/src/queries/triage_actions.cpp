// `thread.triage` (archive, trash, spam, read state, stars, importance, mute, restore, not done)
// through the bulk change flow, and `mail.undo`, which takes back the account's last change.
#include <parvex_core/triage/actions.hpp>
#include <parvex_core/triage/apply.hpp>
#include <parvex_core/triage/bulk.hpp>
#include <parvex_core/triage/sending.hpp>
#include <parvex_core/triage/undo_restore.hpp>
#include <parvex_model/snooze.hpp>
#include <parvex_protocol/changes.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_protocol/triage.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/queries.hpp"

namespace parvex_rpc::rpc::queries {

namespace {

namespace ch = parvex_protocol::changes;
using parvex_core::EngineResult;
using parvex_core::engine::Engine;
using parvex_core::triage::PendingBulk;

constexpr std::string_view kDraftsNotTriaged =
    "Drafts cannot be triaged. Open the draft to edit or discard it.";

enum class TriageStep { Modify, Mute, Unmute, Restore, NotDone, Snooze };

struct TriageAction {
    std::string_view name;
    TriageStep step;
    std::vector<std::string> add;
    std::vector<std::string> remove;
    bool clears;
    std::string_view one;
    std::string_view many;
    std::string_view verb;
    std::int64_t until = 0;  // Snooze
};

const std::vector<TriageAction>& triage_table() {
    using S = TriageStep;
    static const std::vector<TriageAction> table = {
        {"archive", S::Modify, {}, {"INBOX"}, true, "Marked Done", "Marked Done", "marked Done"},
        {"trash", S::Modify, {"TRASH"}, {"INBOX"}, true, "Moved to Trash", "Moved to Trash",
         "moved to Trash"},
        {"spam", S::Modify, {"SPAM"}, {"INBOX"}, true, "Marked as Spam", "Marked as Spam",
         "marked as Spam"},
        {"not-spam", S::Modify, {"INBOX"}, {"SPAM"}, true, "Marked as Not Spam",
         "Marked as Not Spam", "marked as Not Spam"},
        {"read", S::Modify, {}, {"UNREAD"}, false, "Marked as read", "Marked as read",
         "marked as read"},
        {"unread", S::Modify, {"UNREAD"}, {}, false, "Marked as unread", "Marked as unread",
         "marked as unread"},
        {"star", S::Modify, {"STARRED"}, {}, false, "Starred", "Starred", "starred"},
        {"unstar", S::Modify, {}, {"STARRED"}, false, "Unstarred", "Unstarred", "unstarred"},
        {"important", S::Modify, {"IMPORTANT"}, {}, false, "Moved to Important",
         "Moved to Important", "moved to Important"},
        {"other", S::Modify, {}, {"IMPORTANT"}, false, "Moved to Other", "Moved to Other",
         "moved to Other"},
        {"mute", S::Mute, {}, {}, true, "", "", ""},
        {"unmute", S::Unmute, {}, {}, true, "", "", ""},
        {"restore", S::Restore, {}, {}, true, "", "", ""},
        {"not-done", S::NotDone, {}, {}, true, "", "", ""},
    };
    return table;
}

Task<EngineResult<PendingBulk>> triage_local_step(std::shared_ptr<Engine> engine,
                                                  const TriageAction& action,
                                                  std::string account,
                                                  std::vector<std::string> ids) {
    switch (action.step) {
        case TriageStep::Mute:
            return parvex_core::triage::begin_set_muted(engine, account, ids, true);
        case TriageStep::Unmute:
            return parvex_core::triage::begin_set_muted(engine, account, ids, false);
        case TriageStep::Restore:
            return parvex_core::triage::begin_restore_many(engine, account, ids);
        case TriageStep::NotDone:
            return parvex_core::triage::begin_not_done_many(engine, account, ids);
        case TriageStep::Snooze:
            return parvex_core::triage::begin_snooze_many(engine, account, ids, action.until);
        case TriageStep::Modify:
            break;
    }
    return parvex_core::triage::begin_modify_many(
        engine, account, ids, action.add, action.remove, std::string(action.one),
        std::string(action.many), std::string(action.verb), action.clears);
}

// The sending step of a bulk change: the stored changes go to Gmail, then the outcome per
// requested conversation and the notice that tells the user.
Task<EngineResult<ch::JobResult>> triage_send(std::shared_ptr<Engine> engine, PendingBulk pending,
                                              std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                              std::set<std::string> unchanged = {}) {
    std::vector<bool> stands(pending.applied, true);
    if (!pending.operation_ids.empty()) {
        auto session = engine->session(pending.account_id);
        if (!session.ok())
            co_return parvex_base::Err{std::move(session).error()};
        auto shared_progress = std::make_shared<parvex_core::triage::BulkProgress>();
        parvex_core::triage::Batch batch{pending.operation_ids, pending.applied};
        auto sending = parvex_core::triage::send_batch(*engine, *session, std::move(batch),
                                                       shared_progress);
        auto sent = co_await std::move(sending);
        if (!sent.ok())
            co_return parvex_base::Err{std::move(sent).error()};
        stands = std::move(sent).value();
    }
    ch::BulkOutcome outcome;
    for (const auto& target : pending.targets) {
        if (target.index && *target.index < stands.size() && stands[*target.index])
            outcome.succeeded.push_back(target.thread_id);
        else if (!target.index && unchanged.contains(target.thread_id))
            outcome.unchanged.push_back(target.thread_id);
        else
            outcome.failed.push_back(target.thread_id);
    }
    progress->store(pending.targets.size());
    if (const auto* notices = std::get_if<parvex_core::actions::bulk::Notices>(&pending.kind)) {
        if (outcome.failed.empty()) {
            if (!outcome.succeeded.empty())
                engine->tell_undo(pending.account_id,
                                  outcome.succeeded.size() == 1 ? notices->one : notices->many,
                                  pending.undo_id);
        } else {
            engine->tell(pending.account_id, parvex_core::actions::bulk::partial_failure_notice(
                                                 outcome.succeeded.size(), outcome.failed.size(),
                                                 notices->verb));
        }
    } else if (outcome.failed.empty()) {
        engine->tell_undo(pending.account_id,
                          outcome.succeeded.empty() ? "No labels to remove"
                                                    : std::string(parvex_core::actions::bulk::kLabelsRemoved),
                          outcome.succeeded.empty() ? std::nullopt : pending.undo_id);
    } else {
        engine->tell(pending.account_id, parvex_core::actions::bulk::partial_failure_notice(
                                             outcome.succeeded.size(), outcome.failed.size(),
                                             "updated"));
    }
    engine->changed(pending.account_id);
    co_return ch::JobResult{std::move(outcome)};
}

std::optional<std::uint64_t> undo_number(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The answer of a change that keeps no undo entry: the account's stamp and whether it changed.
template <typename Changed>
RpcResult<nlohmann::json> acknowledged_without_undo(MailRpc& rpc, const Changed& changed) {
    if (!changed.ok())
        return parvex_base::Err{RpcError::from(changed.error())};
    auto [account, revision] = rpc.stamped();
    ch::Acknowledged out{std::move(account), revision, *changed, std::nullopt};
    return parvex_base::json::to_value(out);
}

nlohmann::json nothing_undone(MailRpc& rpc) {
    auto [account, revision] = rpc.stamped();
    ch::UndoFinished out{std::move(account), revision, ch::UndoOutcome{}};
    return parvex_base::json::to_value(ch::UndoAnswer{std::move(out)});
}

ch::UndoOutcome undo_wire(const parvex_core::actions::undo::UndoResult& r) {
    ch::UndoOutcome out;
    out.ok = r.ok;
    if (r.counts)
        out.progress = ch::UndoProgress{r.counts->total, r.counts->done, r.counts->waiting,
                                        r.counts->failed};
    return out;
}

Task<EngineResult<ch::JobResult>> undo_job(
    std::shared_ptr<parvex_core::actions::undo::UndoSending> sending,
    std::shared_ptr<std::atomic<std::uint64_t>> progress) {
    auto running = (*sending)(std::move(progress));
    auto result = co_await std::move(running);
    if (!result.ok())
        co_return parvex_base::Err{std::move(result).error()};
    co_return ch::JobResult{undo_wire(*result)};
}

// The bulk change flow of one label change: the local step, then the sending step inside the
// request (at most 50 conversations) or as a job.
Task<RpcResult<nlohmann::json>> triage_run(MailRpc& rpc, std::string kind, TriageAction action,
                                           std::vector<std::string> thread_ids) {
    if (auto stable = co_await rpc.assert_account_stable(); !stable.ok())
        co_return parvex_base::Err{std::move(stable).error()};
    const std::string account = rpc.account_id();
    auto engine = rpc.engine_handle();
    MailRpc::Preparation preparation =
        [engine, action, account, thread_ids]()
        -> Task<EngineResult<std::pair<std::uint64_t, MailRpc::JobWork>>> {
        auto beginning = triage_local_step(engine, action, account, thread_ids);
        auto begun = co_await std::move(beginning);
        if (!begun.ok())
            co_return parvex_base::Err{std::move(begun).error()};
        auto pending = std::make_shared<PendingBulk>(std::move(begun).value());
        const std::uint64_t saved = pending->applied;
        MailRpc::JobWork work = [engine, pending](std::shared_ptr<std::atomic<std::uint64_t>> progress) {
            return triage_send(engine, std::move(*pending), std::move(progress));
        };
        co_return std::pair{saved, std::move(work)};
    };
    auto running = rpc.run_bulk(account, std::move(kind), thread_ids.size(), std::move(preparation));
    auto ran = co_await std::move(running);
    if (!ran.ok())
        co_return parvex_base::Err{std::move(ran).error()};
    if (auto* accepted = std::get_if<ch::Accepted>(&*ran))
        co_return parvex_base::json::to_value(ch::BulkAnswer{ch::BulkAccepted{*accepted, std::nullopt}});
    auto [stamp_account, revision] = rpc.stamped();
    ch::BulkChange change{std::move(stamp_account), revision,
                          std::get<ch::BulkOutcome>(std::move(*ran))};
    co_return parvex_base::json::to_value(ch::BulkAnswer{std::move(change)});
}

// The local step of `thread.removeLabels`: under the mailbox lock, the user labels to take off,
// one change per conversation that carries any of them; the ids left unchanged beside it.
Task<EngineResult<std::pair<PendingBulk, std::set<std::string>>>> remove_labels_local(
    std::shared_ptr<Engine> engine, std::string account, std::vector<std::string> thread_ids,
    std::optional<std::vector<std::string>> label_ids) {
    using parvex_core::triage::payload::BatchChange;
    auto found = engine->session(account);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto session = std::move(found).value();
    auto lock = co_await session->mailbox_lock.lock();
    auto directory_reading = engine->directory(session);
    auto directory = co_await std::move(directory_reading);
    if (!directory.ok())
        co_return parvex_base::Err{std::move(directory).error()};
    std::vector<std::string> candidates;
    for (const auto& l : parvex_model::snooze::visible_labels(*directory)) {
        if (l.type == parvex_model::labels::LabelType::User)
            candidates.push_back(l.id);
    }
    std::vector<std::string> removing;
    if (label_ids) {
        for (const auto& id : *label_ids) {
            if (std::find(candidates.begin(), candidates.end(), id) == candidates.end())
                co_return parvex_base::Err{parvex_core::EngineError::user_facing(
                    "Unknown custom label. Reopen labels and try again.")};
        }
        for (const auto& id : candidates) {
            if (std::find(label_ids->begin(), label_ids->end(), id) != label_ids->end())
                removing.push_back(id);
        }
    } else {
        removing = candidates;
    }
    auto job = [account, thread_ids](parvex_store::Connection& db) {
        return parvex_store::mailbox::read_threads(db, account, thread_ids, false);
    };
    auto reading = parvex_store::co_with(engine->store(), std::move(job));
    auto stored = co_await std::move(reading);
    if (!stored.ok())
        co_return parvex_base::Err{parvex_core::EngineError(std::move(stored).error())};
    std::map<std::string, const parvex_model::mail::Thread*> by_id;
    for (const auto& t : *stored)
        by_id[t.id] = &t;
    std::vector<parvex_core::triage::Target> targets;
    std::vector<BatchChange> changes;
    std::set<std::string> unchanged;
    for (const auto& id : thread_ids) {
        parvex_core::triage::Target target{id, std::nullopt};
        auto it = by_id.find(id);
        if (it != by_id.end()) {
            const auto& t = *it->second;
            std::vector<std::string> carried;
            for (const auto& label : removing) {
                const bool carries = std::any_of(t.messages.begin(), t.messages.end(), [&](const auto& m) {
                    const auto& ls = m.effective_labels(t.labels);
                    return std::find(ls.begin(), ls.end(), label) != ls.end();
                });
                if (carries)
                    carried.push_back(label);
            }
            if (carried.empty()) {
                unchanged.insert(id);
            } else {
                target.index = changes.size();
                BatchChange change;
                change.before = t;
                change.after = parvex_model::labels::change_labels(t, {}, carried);
                change.remove = carried;
                changes.push_back(std::move(change));
            }
        }
        targets.push_back(std::move(target));
    }
    auto beginning = parvex_core::triage::begin_bulk(
        engine, session, std::move(lock), std::move(targets), std::move(changes),
        parvex_core::actions::bulk::RemoveLabels{removing});
    auto begun = co_await std::move(beginning);
    if (!begun.ok())
        co_return parvex_base::Err{std::move(begun).error()};
    co_return std::pair{std::move(begun).value(), std::move(unchanged)};
}

// The ids of the account's own labels: user labels other than the app's.
Task<RpcResult<std::set<std::string>>> triage_user_labels(MailRpc& rpc) {
    auto reading = rpc.read_labels();
    auto labels = co_await std::move(reading);
    if (!labels.ok())
        co_return parvex_base::Err{std::move(labels).error()};
    std::set<std::string> out;
    for (const auto& l : *labels) {
        if (l.type == parvex_model::labels::LabelType::User &&
            !parvex_model::snooze::is_app_label_name(l.name))
            out.insert(l.id);
    }
    co_return out;
}

// A label list of a request: at most 100 checked ids, repeats dropped.
RpcResult<std::vector<std::string>> triage_label_list(const std::optional<std::vector<std::string>>& list) {
    std::vector<std::string> out;
    if (!list)
        return out;
    if (list->size() > 100)
        return parvex_base::Err{RpcError::invalid()};
    for (const auto& id : *list) {
        auto checked = actions::checked(id, 1024, false);
        if (!checked.ok())
            return parvex_base::Err{std::move(checked).error()};
        if (std::find(out.begin(), out.end(), *checked) == out.end())
            out.push_back(*checked);
    }
    return out;
}

constexpr std::string_view kDraftsNotRelabelled = "Drafts cannot be relabelled.";

// The parameters of `thread.setLabels`.
struct SetLabelsRequest {
    std::string account_id;
    std::optional<std::vector<std::string>> thread_ids;
    std::optional<std::vector<std::string>> add;
    std::optional<std::vector<std::string>> remove;
};

RpcResult<std::optional<std::vector<std::string>>> triage_string_list(const nlohmann::json& v,
                                                                      bool lenient) {
    if (!v.is_array()) {
        if (lenient || v.is_null())
            return std::optional<std::vector<std::string>>{};
        return parvex_base::Err{RpcError::invalid()};
    }
    if (lenient && v.size() > 10000)
        return std::optional<std::vector<std::string>>{};
    std::vector<std::string> out;
    for (const auto& e : v) {
        if (!e.is_string())
            return parvex_base::Err{RpcError::invalid()};
        out.push_back(e.get<std::string>());
    }
    return std::optional<std::vector<std::string>>{std::move(out)};
}

RpcResult<SetLabelsRequest> triage_read_set_labels(const nlohmann::json& params) {
    static constexpr std::string_view kKeys[] = {"accountId", "threadIds", "add", "remove"};
    auto object = params::record(params, kKeys);
    if (!object.ok())
        return parvex_base::Err{std::move(object).error()};
    const auto& o = **object;
    SetLabelsRequest out;
    auto account = o.find("accountId");
    if (account == o.end() || !account->is_string())
        return parvex_base::Err{RpcError::invalid()};
    out.account_id = account->get<std::string>();
    if (auto it = o.find("threadIds"); it != o.end()) {
        auto ids = triage_string_list(*it, true);
        if (!ids.ok())
            return parvex_base::Err{std::move(ids).error()};
        out.thread_ids = std::move(ids).value();
    }
    for (auto [key, slot] : {std::pair{"add", &out.add}, std::pair{"remove", &out.remove}}) {
        if (auto it = o.find(key); it != o.end()) {
            auto list = triage_string_list(*it, false);
            if (!list.ok())
                return parvex_base::Err{std::move(list).error()};
            *slot = std::move(list).value();
        }
    }
    return out;
}
constexpr std::string_view kUnknownLabel = "Unknown custom label.";

}  // namespace

Task<RpcResult<nlohmann::json>> triage(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::TriageParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto ids = actions::ids(p->thread_ids);
    if (!ids.ok())
        co_return parvex_base::Err{std::move(ids).error()};
    auto action_text = actions::checked(p->action, 1024, false);
    if (!action_text.ok())
        co_return parvex_base::Err{std::move(action_text).error()};
    for (const auto& id : *ids) {
        if (id.size() >= 6 && id.starts_with("draft:"))
            co_return parvex_base::Err{RpcError::invalid_params(std::string(kDraftsNotTriaged))};
    }
    const auto& table = triage_table();
    auto row = std::find_if(table.begin(), table.end(),
                            [&](const auto& a) { return a.name == *action_text; });
    if (row == table.end())
        co_return parvex_base::Err{RpcError::invalid()};
    auto running = triage_run(rpc, "triage", *row, *ids);
    co_return co_await std::move(running);
}

Task<RpcResult<nlohmann::json>> set_labels(MailRpc& rpc, nlohmann::json params) {
    auto p = triage_read_set_labels(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto same = rpc.same_account(p->account_id); !same.ok())
        co_return parvex_base::Err{std::move(same).error()};
    auto ids = actions::ids(p->thread_ids);
    if (!ids.ok())
        co_return parvex_base::Err{std::move(ids).error()};
    for (const auto& id : *ids) {
        if (id.size() >= 6 && id.starts_with("draft:"))
            co_return parvex_base::Err{RpcError::invalid_params(std::string(kDraftsNotRelabelled))};
    }
    auto add = triage_label_list(p->add);
    if (!add.ok())
        co_return parvex_base::Err{std::move(add).error()};
    auto remove = triage_label_list(p->remove);
    if (!remove.ok())
        co_return parvex_base::Err{std::move(remove).error()};
    if (add->empty() && remove->empty())
        co_return parvex_base::Err{RpcError::invalid()};
    for (const auto& id : *add) {
        if (std::find(remove->begin(), remove->end(), id) != remove->end())
            co_return parvex_base::Err{RpcError::invalid()};
    }
    auto known_reading = triage_user_labels(rpc);
    auto known = co_await std::move(known_reading);
    if (!known.ok())
        co_return parvex_base::Err{std::move(known).error()};
    for (const auto* list : {&*add, &*remove}) {
        for (const auto& id : *list) {
            if (!known->contains(id))
                co_return parvex_base::Err{RpcError::invalid_params(std::string(kUnknownLabel))};
        }
    }
    TriageAction action{"setLabels", TriageStep::Modify, *add, *remove, false,
                        "Labels updated", "Labels updated", "updated"};
    auto running = triage_run(rpc, "label", std::move(action), *ids);
    co_return co_await std::move(running);
}

Task<RpcResult<nlohmann::json>> label(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::ThreadLabelParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto ids = actions::ids(p->thread_ids);
    if (!ids.ok())
        co_return parvex_base::Err{std::move(ids).error()};
    auto label_id = actions::checked(p->label_id, 1024, false);
    if (!label_id.ok())
        co_return parvex_base::Err{std::move(label_id).error()};
    auto known_reading = triage_user_labels(rpc);
    auto known = co_await std::move(known_reading);
    if (!known.ok())
        co_return parvex_base::Err{std::move(known).error()};
    if (!known->contains(*label_id))
        co_return parvex_base::Err{RpcError::invalid_params(std::string(kUnknownLabel))};
    TriageAction action{"label", TriageStep::Modify, {}, {}, false,
                        "Labels updated", "Labels updated", "updated"};
    if (p->action == "apply") {
        action.add = {*label_id};
    } else if (p->action == "remove") {
        action.remove = {*label_id};
    } else if (p->action == "move") {
        action.add = {*label_id};
        action.remove = {"INBOX"};
        action.clears = true;
        action.one = "Conversation moved";
        action.many = "Conversations moved";
        action.verb = "moved";
    } else {
        co_return parvex_base::Err{RpcError::invalid()};
    }
    auto running = triage_run(rpc, "label", std::move(action), *ids);
    co_return co_await std::move(running);
}

Task<RpcResult<nlohmann::json>> snooze(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::SnoozeParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto ids = actions::ids(p->thread_ids);
    if (!ids.ok())
        co_return parvex_base::Err{std::move(ids).error()};
    auto until = actions::future(p->at, rpc.engine().now());
    if (!until.ok())
        co_return parvex_base::Err{std::move(until).error()};
    TriageAction action{"snooze", TriageStep::Snooze, {}, {}, false, "", "", "", *until};
    auto running = triage_run(rpc, "snooze", std::move(action), *ids);
    co_return co_await std::move(running);
}

Task<RpcResult<nlohmann::json>> remove_labels(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::RemoveLabelsParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto ids = actions::ids(p->thread_ids);
    if (!ids.ok())
        co_return parvex_base::Err{std::move(ids).error()};
    std::optional<std::vector<std::string>> label_ids;
    if (p->label_ids) {
        auto checked = actions::ids(p->label_ids);
        if (!checked.ok())
            co_return parvex_base::Err{std::move(checked).error()};
        label_ids = std::move(checked).value();
    }
    for (const auto& id : *ids) {
        if (id.size() >= 6 && id.starts_with("draft:"))
            co_return parvex_base::Err{RpcError::invalid_params(std::string(kDraftsNotRelabelled))};
    }
    if (auto stable = co_await rpc.assert_account_stable(); !stable.ok())
        co_return parvex_base::Err{std::move(stable).error()};
    const std::string account = rpc.account_id();
    auto engine = rpc.engine_handle();
    const auto thread_ids = *ids;
    MailRpc::Preparation preparation =
        [engine, account, thread_ids, label_ids]()
        -> Task<EngineResult<std::pair<std::uint64_t, MailRpc::JobWork>>> {
        auto beginning = remove_labels_local(engine, account, thread_ids, label_ids);
        auto begun = co_await std::move(beginning);
        if (!begun.ok())
            co_return parvex_base::Err{std::move(begun).error()};
        auto pending = std::make_shared<std::pair<PendingBulk, std::set<std::string>>>(
            std::move(begun).value());
        const std::uint64_t saved = pending->first.applied;
        MailRpc::JobWork work = [engine, pending](std::shared_ptr<std::atomic<std::uint64_t>> progress) {
            return triage_send(engine, std::move(pending->first), std::move(progress),
                               std::move(pending->second));
        };
        co_return std::pair{saved, std::move(work)};
    };
    auto running = rpc.run_bulk(account, "label", thread_ids.size(), std::move(preparation));
    auto ran = co_await std::move(running);
    if (!ran.ok())
        co_return parvex_base::Err{std::move(ran).error()};
    if (auto* accepted = std::get_if<ch::Accepted>(&*ran))
        co_return parvex_base::json::to_value(ch::BulkAnswer{ch::BulkAccepted{*accepted, std::nullopt}});
    auto [stamp_account, revision] = rpc.stamped();
    ch::BulkChange change{std::move(stamp_account), revision,
                          std::get<ch::BulkOutcome>(std::move(*ran))};
    co_return parvex_base::json::to_value(ch::BulkAnswer{std::move(change)});
}

Task<RpcResult<nlohmann::json>> mark_read(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::ThreadParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto thread_id = actions::checked(p->thread_id, 1024, false);
    if (!thread_id.ok())
        co_return parvex_base::Err{std::move(thread_id).error()};
    // No undo entry and no notice: opening a conversation marks it read.
    auto marking = parvex_core::triage::modify_for(
        rpc.engine_handle(), rpc.account_id(), *thread_id, {}, {"UNREAD"}, "Marked as read",
        parvex_core::actions::bulk::ThreadMetadata{}, false,
        parvex_core::triage::kInteractiveContext);
    auto changed = co_await std::move(marking);
    co_return acknowledged_without_undo(rpc, changed);
}

Task<RpcResult<nlohmann::json>> remind(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::RemindParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto thread_id = actions::checked(p->thread_id, 1024, false);
    if (!thread_id.ok())
        co_return parvex_base::Err{std::move(thread_id).error()};
    auto at = actions::future(p->at, rpc.engine().now());
    if (!at.ok())
        co_return parvex_base::Err{std::move(at).error()};
    const auto rule = p->rule == parvex_protocol::snapshot::ReminderRule::IfNoReply
                          ? parvex_model::mail::ReminderRule::IfNoReply
                          : parvex_model::mail::ReminderRule::Always;
    auto reminding = parvex_core::reminders::remind(rpc.engine_handle(), rpc.account_id(),
                                                    *thread_id, *at, rule);
    auto changed = co_await std::move(reminding);
    co_return acknowledged_without_undo(rpc, changed);
}

Task<RpcResult<nlohmann::json>> cancel_reminder(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::ThreadParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto thread_id = actions::checked(p->thread_id, 1024, false);
    if (!thread_id.ok())
        co_return parvex_base::Err{std::move(thread_id).error()};
    auto cancelling =
        parvex_core::reminders::cancel_reminder(rpc.engine_handle(), rpc.account_id(), *thread_id);
    auto changed = co_await std::move(cancelling);
    co_return acknowledged_without_undo(rpc, changed);
}

Task<RpcResult<nlohmann::json>> undo(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::UndoParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::string first_account = rpc.account_id();
    std::optional<std::uint64_t> expected;
    if (p->undo_id) {
        auto checked = actions::checked(*p->undo_id, 64, true);
        if (!checked.ok())
            co_return parvex_base::Err{std::move(checked).error()};
        auto number = undo_number(*checked);
        if (!number)
            co_return nothing_undone(rpc);
        expected = *number;
    } else if (p->notice_id && *p->notice_id) {
        auto checked = actions::checked(**p->notice_id, 64, true);
        if (!checked.ok())
            co_return parvex_base::Err{std::move(checked).error()};
        const auto notice = rpc.shared().notice(first_account);
        if (notice.number == 0 || !notice.undo_id || std::to_string(notice.number) != *checked)
            co_return nothing_undone(rpc);
        expected = notice.undo_id;
    }
    const auto entry = rpc.engine().undo_entry(first_account);
    const std::uint64_t count = entry ? entry->changes.size() : 0;
    if (auto stable = co_await rpc.assert_account_stable(); !stable.ok())
        co_return parvex_base::Err{std::move(stable).error()};
    const std::string account = rpc.account_id();
    auto engine = rpc.engine_handle();
    MailRpc::Preparation preparation =
        [engine, account, expected]()
        -> Task<EngineResult<std::pair<std::uint64_t, MailRpc::JobWork>>> {
        auto beginning = parvex_core::actions::undo::begin_undo(engine, account, expected);
        auto begun = co_await std::move(beginning);
        if (!begun.ok())
            co_return parvex_base::Err{std::move(begun).error()};
        auto sending = std::make_shared<parvex_core::actions::undo::UndoSending>(
            std::move(begun->first));
        // Not a coroutine itself: the job task outlives this lambda object.
        MailRpc::JobWork work = [sending](std::shared_ptr<std::atomic<std::uint64_t>> progress) {
            return undo_job(sending, std::move(progress));
        };
        co_return std::pair{begun->second, std::move(work)};
    };
    if (count > 50) {
        auto running = rpc.run_job(account, "undo", count, std::move(preparation));
        auto accepted = co_await std::move(running);
        if (!accepted.ok())
            co_return parvex_base::Err{std::move(accepted).error()};
        co_return parvex_base::json::to_value(ch::UndoAnswer{std::move(accepted).value()});
    }
    auto preparing = preparation();
    auto prepared = co_await std::move(preparing);
    if (!prepared.ok())
        co_return parvex_base::Err{RpcError::from(prepared.error())};
    auto working = prepared->second(std::make_shared<std::atomic<std::uint64_t>>(0));
    auto done = co_await std::move(working);
    if (!done.ok())
        co_return parvex_base::Err{RpcError::from(done.error())};
    if (rpc.account_id() != account)
        co_return parvex_base::Err{
            RpcError::user(std::string(protocol::kAccountChangedText), protocol::kAccountChanged)};
    const auto revision = rpc.shared().bump();
    ch::UndoFinished out{rpc.account_id(), revision, std::get<ch::UndoOutcome>(*done)};
    co_return parvex_base::json::to_value(ch::UndoAnswer{std::move(out)});
}

}  // namespace parvex_rpc::rpc::queries
