// The label directory methods: "label.query" and "label.refresh" read the account's user labels,
// "label.create" and "label.setColor" change the directory through the engine's label functions,
// and "label.rename" and "label.delete" check their parameters and hand the work to
// `Engine::rename_label` and `Engine::delete_label`. None is undoable: answers carry the current
// revision, and the change announcements raise it.
#include <parvex_core/labels/directory.hpp>
#include <parvex_model/snooze.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_protocol/replies.hpp>
#include <parvex_protocol/triage.hpp>

#include "../utility_handlers.hpp"
#include "parvex_rpc/mail_rpc.hpp"

#include <algorithm>
#include <set>

namespace parvex_rpc::rpc::utility {

namespace {

using parvex_model::labels::LabelType;
using parvex_model::labels::MailLabel;
namespace ut = parvex_model::unicode_text;

constexpr std::size_t kLabelQueryChars = 1'024;
constexpr std::size_t kLabelNameChars = 225;
constexpr std::size_t kLabelIdChars = 512;
constexpr std::size_t kLabelAnswerLimit = 1'000;

parvex_protocol::snapshot::MailLabel directory_wire_label(const MailLabel& l) {
    namespace snap = parvex_protocol::snapshot;
    snap::MailLabel out;
    out.id = l.id;
    out.name = l.name;
    out.type = l.type == LabelType::System ? snap::LabelType::System : snap::LabelType::User;
    if (l.color)
        out.color = snap::LabelColor{l.color->background_color, l.color->text_color};
    return out;
}

std::optional<parvex_model::labels::LabelColor> directory_model_color(
    const std::optional<parvex_protocol::snapshot::LabelColor>& c) {
    if (!c)
        return std::nullopt;
    return parvex_model::labels::LabelColor{c->background_color, c->text_color};
}

nlohmann::json directory_labels_result(MailRpc& rpc, const std::vector<MailLabel>& labels) {
    auto [account, revision] = rpc.stamped();
    parvex_protocol::replies::LabelsResult out{std::move(account), revision, {}};
    for (const auto& l : labels)
        out.labels.push_back(directory_wire_label(l));
    return parvex_base::json::to_value(out);
}

nlohmann::json directory_label_result(MailRpc& rpc, const MailLabel& label) {
    auto [account, revision] = rpc.stamped();
    return parvex_base::json::to_value(
        parvex_protocol::replies::LabelResult{std::move(account), revision,
                                              directory_wire_label(label)});
}

// The user labels of the cached directory without those being deleted, in directory order.
Task<RpcResult<std::vector<MailLabel>>> directory_user_labels(MailRpc& rpc) {
    auto reading = rpc.shown_labels();
    auto shown = co_await std::move(reading);
    if (!shown.ok())
        co_return parvex_base::Err{std::move(shown).error()};
    std::vector<MailLabel> out;
    for (auto& l : parvex_model::snooze::visible_labels(*shown)) {
        if (l.type == LabelType::User)
            out.push_back(std::move(l));
    }
    co_return out;
}

// The label ids the kept conversations' messages carry (a message without a list of its own
// carries its conversation's).
std::set<std::string> directory_carried(const std::vector<parvex_model::mail::Thread>& threads,
                                        const std::set<std::string>& wanted) {
    std::set<std::string> carried;
    for (const auto& t : threads) {
        if (!wanted.contains(t.id))
            continue;
        for (const auto& m : t.messages) {
            const auto& list = m.labels ? *m.labels : t.labels;
            carried.insert(list.begin(), list.end());
        }
    }
    return carried;
}

}  // namespace

Task<RpcResult<nlohmann::json>> label_query(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::LabelQueryParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto query = actions::checked(p->query, kLabelQueryChars, true);
    if (!query.ok())
        co_return parvex_base::Err{std::move(query).error()};
    const std::string needle = ut::lowercase(ut::trim(*query));
    std::optional<std::set<std::string>> wanted;
    if (p->thread_ids) {
        auto ids = actions::ids(p->thread_ids);
        if (!ids.ok())
            co_return parvex_base::Err{std::move(ids).error()};
        wanted.emplace(ids->begin(), ids->end());
    }
    const std::string account = rpc.account_id();
    auto& engine = rpc.engine();
    if (p->refresh.value_or(false)) {
        auto refreshing = engine.refresh_labels(account, parvex_core::engine::LabelRefresh::Now);
        auto refreshed = co_await std::move(refreshing);
        if (!refreshed.ok())
            co_return parvex_base::Err{RpcError::from(refreshed.error())};
    }
    std::optional<std::set<std::string>> carried;
    if (wanted) {
        auto loading = engine.threads(account);
        auto threads = co_await std::move(loading);
        if (!threads.ok())
            co_return parvex_base::Err{RpcError::from(threads.error())};
        carried = directory_carried(*threads, *wanted);
    }
    auto reading = directory_user_labels(rpc);
    auto candidates = co_await std::move(reading);
    if (!candidates.ok())
        co_return parvex_base::Err{std::move(candidates).error()};
    std::vector<std::pair<std::string, MailLabel>> kept;
    for (auto& l : *candidates) {
        auto folded = ut::lowercase(l.name);
        if (folded.find(needle) == std::string::npos)
            continue;
        if (carried && !carried->contains(l.id))
            continue;
        kept.emplace_back(std::move(folded), std::move(l));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MailLabel> labels;
    for (auto& [_, l] : kept) {
        if (labels.size() == kLabelAnswerLimit)
            break;
        labels.push_back(std::move(l));
    }
    co_return directory_labels_result(rpc, labels);
}

Task<RpcResult<nlohmann::json>> label_refresh(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::AccountParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::string account = rpc.account_id();
    auto refreshing =
        rpc.engine().refresh_labels(account, parvex_core::engine::LabelRefresh::Now);
    auto refreshed = co_await std::move(refreshing);
    if (!refreshed.ok())
        co_return parvex_base::Err{RpcError::from(refreshed.error())};
    auto reading = directory_user_labels(rpc);
    auto labels = co_await std::move(reading);
    if (!labels.ok())
        co_return parvex_base::Err{std::move(labels).error()};
    co_return directory_labels_result(rpc, *labels);
}

Task<RpcResult<nlohmann::json>> label_create(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::LabelCreateParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto name = actions::checked(p->name, kLabelNameChars, false); !name.ok())
        co_return parvex_base::Err{std::move(name).error()};
    auto creating = parvex_core::labels::create_label(rpc.engine_handle(), rpc.account_id(),
                                                      p->name, directory_model_color(p->color));
    auto created = co_await std::move(creating);
    if (!created.ok())
        co_return parvex_base::Err{RpcError::from(created.error())};
    co_return directory_label_result(rpc, *created);
}

Task<RpcResult<nlohmann::json>> label_set_color(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::LabelColorParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto id = actions::checked(p->label_id, kLabelIdChars, false); !id.ok())
        co_return parvex_base::Err{std::move(id).error()};
    auto setting = parvex_core::labels::set_label_color(
        rpc.engine_handle(), rpc.account_id(), p->label_id, directory_model_color(p->color));
    auto set = co_await std::move(setting);
    if (!set.ok())
        co_return parvex_base::Err{RpcError::from(set.error())};
    co_return directory_label_result(rpc, *set);
}

Task<RpcResult<nlohmann::json>> label_rename(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::LabelRenameParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    for (const auto* text : {&p->name, &p->new_name}) {
        if (auto c = actions::checked(*text, kLabelNameChars, false); !c.ok())
            co_return parvex_base::Err{std::move(c).error()};
    }
    auto ids = actions::label_ids(p->label_ids);
    if (!ids.ok())
        co_return parvex_base::Err{std::move(ids).error()};
    auto renaming = rpc.engine().rename_label(rpc.account_id(), p->name, p->new_name,
                                              std::move(ids).value());
    auto renamed = co_await std::move(renaming);
    if (!renamed.ok())
        co_return parvex_base::Err{RpcError::from(renamed.error())};
    co_return directory_labels_result(rpc, *renamed);
}

Task<RpcResult<nlohmann::json>> label_delete(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::triage::LabelDeleteParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto c = actions::checked(p->name, kLabelNameChars, false); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    auto ids = actions::label_ids(p->label_ids);
    if (!ids.ok())
        co_return parvex_base::Err{std::move(ids).error()};
    auto deleting =
        rpc.engine().delete_label(rpc.account_id(), p->name, std::move(ids).value());
    auto deleted = co_await std::move(deleting);
    if (!deleted.ok())
        co_return parvex_base::Err{RpcError::from(deleted.error())};
    auto [account, revision] = rpc.stamped();
    co_return parvex_base::json::to_value(parvex_protocol::replies::LabelsDeleted{
        std::move(account), revision, std::move(deleted).value()});
}

}  // namespace parvex_rpc::rpc::utility
