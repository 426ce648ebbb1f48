// The split and search methods: listing and editing inbox splits, choosing, reordering and
// giving them icons, the default icon of a query, and the connection's Gmail search (set, run,
// more, cancel) with its order check.
#include <parvex_core/search/session.hpp>
#include <parvex_core/splits/team.hpp>
#include <parvex_model/split_icons.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_protocol/search.hpp>
#include <parvex_protocol/splits.hpp>
#include <parvex_protocol/wire.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/method_table.hpp"
#include "result_value.hpp"

#include <array>

namespace parvex_rpc::rpc {

namespace {

namespace json = parvex_base::json;
using parvex_model::preferences::MailPreferences;

}  // namespace

// ---- parameter records of the split methods not shared with the client ----

struct SplitShowParams {
    std::string account_id;
    std::string split;
    bool show = false;
};
struct SplitIdParams {
    std::string account_id;
    std::string id;
};
struct SplitOrderParams {
    std::string account_id;
    std::vector<std::string> order;
};
struct SplitIconParams {
    std::string account_id;
    std::string split;
    std::optional<std::string> icon;
};

json::Status read_json(const nlohmann::json& v, SplitShowParams& out) {
    static constexpr std::array<std::string_view, 3> keys = {"accountId", "split", "show"};
    PARVEX_TRY_VOID(parvex_protocol::strict_object(v, keys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("split", out.split);
    r.required("show", out.show);
    return r.finish();
}
json::Status read_json(const nlohmann::json& v, SplitIdParams& out) {
    static constexpr std::array<std::string_view, 2> keys = {"accountId", "id"};
    PARVEX_TRY_VOID(parvex_protocol::strict_object(v, keys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("id", out.id);
    return r.finish();
}
json::Status read_json(const nlohmann::json& v, SplitOrderParams& out) {
    static constexpr std::array<std::string_view, 2> keys = {"accountId", "order"};
    PARVEX_TRY_VOID(parvex_protocol::strict_object(v, keys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("order", out.order);
    return r.finish();
}
json::Status read_json(const nlohmann::json& v, SplitIconParams& out) {
    static constexpr std::array<std::string_view, 3> keys = {"accountId", "split", "icon"};
    PARVEX_TRY_VOID(parvex_protocol::strict_object(v, keys));
    if (!v.contains("icon"))
        return parvex_base::Err{json::make_error(json::ErrorKind::InvalidValue, "missing icon")};
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("split", out.split);
    r.optional("icon", out.icon);
    return r.finish();
}

// ---- splits ----

Task<std::optional<std::string>> MailRpc::team_domain(std::string id) {
    auto finding = account_from(std::move(id), true);
    auto found = co_await std::move(finding);
    if (!found.ok())
        co_return std::nullopt;
    co_return parvex_core::splits::team_domain(found->email);
}

Task<RpcResult<parvex_protocol::replies::SplitList>> MailRpc::split_list(
    const nlohmann::json& params) {
    auto p = co_await settings_params<parvex_protocol::AccountParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::uint64_t revision = shared_->revision();
    parvex_protocol::replies::SplitList out{p->account_id, revision, {}};
    if (p->account_id.empty())
        co_return out;
    auto reading = read_preferences_of(p->account_id);
    auto prefs = co_await std::move(reading);
    if (!prefs.ok())
        co_return parvex_base::Err{std::move(prefs).error()};
    auto domain_reading = team_domain(p->account_id);
    const auto domain = co_await std::move(domain_reading);
    const auto ids = prefs->split_ids();
    for (const auto& id : ids) {
        auto icons = prefs->split_icon(id, domain);
        if (!icons)
            continue;
        parvex_protocol::replies::InboxSplit entry;
        entry.id = id;
        if (id.starts_with("custom:")) {
            const auto own = id.substr(7);
            auto it = std::find_if(prefs->splits.begin(), prefs->splits.end(),
                                   [&](const auto& s) { return s.id == own; });
            if (it == prefs->splits.end())
                continue;
            entry.name = it->name;
            entry.query = it->query;
            entry.hide_empty = it->hide_empty;
        } else {
            entry.name = id;
            entry.built_in = true;
            entry.hidden = std::find(prefs->hidden_splits.begin(), prefs->hidden_splits.end(),
                                     id) != prefs->hidden_splits.end();
        }
        entry.default_icon = icons->default_icon;
        entry.icon = icons->chosen;
        out.splits.push_back(std::move(entry));
    }
    co_return out;
}

Task<RpcResult<parvex_protocol::replies::Stamped>> MailRpc::split_save(
    const nlohmann::json& params) {
    auto p = co_await settings_params<parvex_protocol::splits::SplitSaveParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const auto& saved = p->split;
    for (const auto& [text, max] : {std::pair{&saved.id, 128}, std::pair{&saved.name, 128},
                                    std::pair{&saved.query, 1024}}) {
        if (auto c = actions::checked(*text, static_cast<std::size_t>(max), false); !c.ok())
            co_return parvex_base::Err{std::move(c).error()};
    }
    const bool keep_icon = !saved.icon.has_value();
    parvex_model::preferences::CustomSplit split;
    split.id = saved.id;
    split.name = saved.name;
    split.query = saved.query;
    split.hide_empty = saved.hide_empty;
    if (saved.icon)
        split.icon = actions::chosen_icon(*saved.icon);
    auto saving = engine_->save_split(p->account_id, std::move(split), keep_icon);
    auto done = co_await std::move(saving);
    if (!done.ok())
        co_return parvex_base::Err{RpcError::from(done.error())};
    co_return parvex_protocol::replies::Stamped{p->account_id, shared_->revision()};
}

Task<RpcResult<parvex_protocol::replies::Stamped>> MailRpc::split_show(
    const nlohmann::json& params) {
    auto p = co_await settings_params<SplitShowParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto c = actions::checked(p->split, 128, false); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    auto showing = engine_->show_split(p->account_id, p->split, p->show);
    auto done = co_await std::move(showing);
    if (!done.ok())
        co_return parvex_base::Err{RpcError::from(done.error())};
    co_return parvex_protocol::replies::Stamped{p->account_id, shared_->revision()};
}

Task<RpcResult<parvex_protocol::replies::Stamped>> MailRpc::split_remove(
    const nlohmann::json& params) {
    auto p = co_await settings_params<SplitIdParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto c = actions::checked(p->id, 128, false); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    auto removing = engine_->remove_split(p->account_id, p->id);
    auto done = co_await std::move(removing);
    if (!done.ok())
        co_return parvex_base::Err{RpcError::from(done.error())};
    co_return parvex_protocol::replies::Stamped{p->account_id, shared_->revision()};
}

Task<RpcResult<parvex_protocol::replies::Stamped>> MailRpc::split_select(
    const nlohmann::json& params) {
    auto p = co_await account_params<parvex_protocol::splits::SplitSelectParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto c = actions::checked(p->split, 1024, false); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    const std::string account = account_id();
    if (!account.empty()) {
        auto selecting = engine_->select_split(account, p->split);
        auto selected = co_await std::move(selecting);
        if (!selected.ok())
            co_return parvex_base::Err{RpcError::from(selected.error())};
        if (!*selected)
            co_return parvex_base::Err{RpcError::invalid()};
    } else {
        auto reading = read_preferences_of(account);
        auto prefs = co_await std::move(reading);
        const bool known = prefs.ok() ? prefs->has_split(p->split)
                                      : (p->split == "Important" || p->split == "Other" ||
                                         p->split == "All");
        if (!known)
            co_return parvex_base::Err{RpcError::invalid()};
        auto storing = parvex_store::co_call(engine_->store().set_preference("inbox-split:", p->split));
        auto stored = co_await std::move(storing);
        if (!stored.ok())
            co_return parvex_base::Err{RpcError::internal(stored.error().message())};
    }
    shared_->bump();
    co_return stamped_record();
}

Task<RpcResult<parvex_protocol::replies::Stamped>> MailRpc::split_reorder(
    const nlohmann::json& params) {
    auto p = co_await settings_params<SplitOrderParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (p->order.size() > 128)
        co_return parvex_base::Err{RpcError::invalid()};
    for (const auto& entry : p->order) {
        if (auto c = actions::checked(entry, 256, false); !c.ok())
            co_return parvex_base::Err{std::move(c).error()};
    }
    auto reordering = engine_->reorder_splits(p->account_id, p->order);
    auto done = co_await std::move(reordering);
    if (!done.ok())
        co_return parvex_base::Err{RpcError::from(done.error())};
    co_return parvex_protocol::replies::Stamped{p->account_id, shared_->revision()};
}

Task<RpcResult<parvex_protocol::replies::Stamped>> MailRpc::split_set_icon(
    const nlohmann::json& params) {
    auto p = co_await settings_params<SplitIconParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto c = actions::checked(p->split, 256, false); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    auto setting =
        engine_->set_split_icon(p->account_id, p->split, actions::chosen_icon(p->icon));
    auto done = co_await std::move(setting);
    if (!done.ok())
        co_return parvex_base::Err{RpcError::from(done.error())};
    co_return parvex_protocol::replies::Stamped{p->account_id, shared_->revision()};
}

Task<RpcResult<parvex_protocol::replies::DefaultSplitIcon>> MailRpc::split_default_icon(
    const nlohmann::json& params) {
    auto p = co_await settings_params<parvex_protocol::search::SearchQueryParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto c = actions::checked(p->query, 1024, true); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    auto domain_reading = team_domain(p->account_id);
    const auto domain = co_await std::move(domain_reading);
    co_return parvex_protocol::replies::DefaultSplitIcon{
        p->account_id, shared_->revision(),
        parvex_model::split_icons::default_split_icon(p->query, domain)};
}

Task<RpcResult<parvex_protocol::replies::SplitSuggestions>> MailRpc::split_suggestions(
    const nlohmann::json& params) {
    auto p = co_await settings_params<parvex_protocol::AccountParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::uint64_t revision = shared_->revision();
    parvex_protocol::replies::SplitSuggestions out;
    out.account_id = p->account_id;
    out.revision = revision;
    if (p->account_id.empty())
        co_return out;
    auto computing = engine_->split_suggestions(p->account_id);
    auto computed = co_await std::move(computing);
    if (!computed.ok())
        co_return parvex_base::Err{RpcError::from(computed.error())};
    for (const auto& s : computed->suggestions)
        out.suggestions.push_back({s.id, s.name, s.query, s.count});
    out.partial = computed->partial;
    co_return out;
}

Task<RpcResult<parvex_protocol::replies::Stamped>> MailRpc::split_dismiss_suggestion(
    const nlohmann::json& params) {
    auto p = co_await settings_params<SplitIdParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto c = actions::checked(p->id, 400, false); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    auto dismissing = engine_->dismiss_split_suggestion(p->account_id, p->id);
    auto done = co_await std::move(dismissing);
    if (!done.ok())
        co_return parvex_base::Err{RpcError::from(done.error())};
    co_return parvex_protocol::replies::Stamped{p->account_id, shared_->revision()};
}

// ---- search ----

Task<bool> MailRpc::accept_search(std::optional<std::uint64_t> sequence) {
    if (!sequence)
        co_return true;
    auto locking = search_sequence_lock_.lock();
    auto held = co_await std::move(locking);
    if (*sequence <= search_sequence_)
        co_return false;
    search_sequence_ = *sequence;
    co_return true;
}

Task<std::optional<MailRpc::RemoteResults>> MailRpc::remote_results(std::string text) {
    auto copying = gmail_search_->state();
    auto state = co_await std::move(copying);
    if (state.query != text)
        co_return std::nullopt;
    if (state.status != parvex_core::search::SearchStatus::Ready && state.ids.empty())
        co_return std::nullopt;
    co_return RemoteResults{std::move(state.ids), std::move(state.answers)};
}

Task<parvex_protocol::snapshot::SearchState> MailRpc::search_state() {
    auto copying = gmail_search_->state();
    auto state = co_await std::move(copying);
    parvex_protocol::snapshot::SearchState out;
    out.query = state.query;
    out.status = std::string(parvex_core::search::wire_name(state.status));
    out.ids = state.ids;
    out.next_page_token = state.next_page_token;
    out.message = state.message;
    if (state.message)
        out.user_facing = true;
    co_return out;
}

Task<parvex_protocol::replies::SearchResult> MailRpc::search_result() {
    auto building = search_state();
    auto state = co_await std::move(building);
    auto [id, revision] = stamped();
    co_return parvex_protocol::replies::SearchResult{std::move(id), revision, std::move(state)};
}

Task<RpcResult<parvex_protocol::replies::SearchResult>> MailRpc::search_set(
    const nlohmann::json& params, bool run) {
    auto p = co_await account_params<parvex_protocol::search::SearchSetParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (p->sequence && *p->sequence == 0)
        co_return parvex_base::Err{RpcError::invalid()};
    auto bounded_query = actions::checked(p->query, 1024, true);
    if (!bounded_query.ok())
        co_return parvex_base::Err{std::move(bounded_query).error()};
    const std::string trimmed(parvex_model::unicode_text::trim(*bounded_query));
    std::string text;
    if (!trimmed.empty()) {
        text = trimmed;
        if (p->unread_only.value_or(false))
            text += " is:unread";
        if (p->starred_only.value_or(false))
            text += " is:starred";
        if (p->attachments_only.value_or(false))
            text += " has:attachment";
    }
    auto accepting = accept_search(p->sequence);
    if (co_await std::move(accepting)) {
        auto setting = engine_->set_search_query(gmail_search_, text);
        co_await std::move(setting);
        const std::string account = account_id();
        if (run && !account.empty()) {
            auto searching = engine_->search_gmail(account, gmail_search_, text);
            auto searched = co_await std::move(searching);
            if (!searched.ok())
                co_return parvex_base::Err{RpcError::from(searched.error())};
            if (account_id() != account)
                co_return parvex_base::Err{RpcError::user(
                    std::string(protocol::kAccountChangedText), protocol::kAccountChanged)};
        }
    }
    auto answering = search_result();
    co_return co_await std::move(answering);
}

Task<RpcResult<parvex_protocol::replies::SearchResult>> MailRpc::search_more(
    const nlohmann::json& params) {
    auto p = co_await account_params<parvex_protocol::search::SearchSequenceParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (p->sequence && *p->sequence == 0)
        co_return parvex_base::Err{RpcError::invalid()};
    auto accepting = accept_search(p->sequence);
    if (co_await std::move(accepting)) {
        auto loading = engine_->load_more_search(account_id(), gmail_search_);
        auto loaded = co_await std::move(loading);
        if (!loaded.ok())
            co_return parvex_base::Err{RpcError::from(loaded.error())};
    }
    auto answering = search_result();
    co_return co_await std::move(answering);
}

Task<RpcResult<parvex_protocol::replies::SearchResult>> MailRpc::search_cancel(
    const nlohmann::json& params) {
    auto p = co_await account_params<parvex_protocol::search::SearchSequenceParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (p->sequence && *p->sequence == 0)
        co_return parvex_base::Err{RpcError::invalid()};
    auto accepting = accept_search(p->sequence);
    if (co_await std::move(accepting)) {
        auto cancelling = engine_->cancel_search(gmail_search_);
        co_await std::move(cancelling);
    }
    auto answering = search_result();
    co_return co_await std::move(answering);
}

std::optional<Task<RpcResult<nlohmann::json>>> MailRpc::route_splits_and_search(
    Method method, const nlohmann::json& params) {
    auto self = shared_from_this();
    auto answer = [](std::shared_ptr<MailRpc> rpc, Method m,
                     nlohmann::json p) -> Task<RpcResult<nlohmann::json>> {
        switch (m) {
            case Method::SplitList:
                co_return result_value(co_await rpc->split_list(p));
            case Method::SplitSave:
                co_return result_value(co_await rpc->split_save(p));
            case Method::SplitShow:
                co_return result_value(co_await rpc->split_show(p));
            case Method::SplitRemove:
                co_return result_value(co_await rpc->split_remove(p));
            case Method::SplitSelect:
                co_return result_value(co_await rpc->split_select(p));
            case Method::SplitReorder:
                co_return result_value(co_await rpc->split_reorder(p));
            case Method::SplitSetIcon:
                co_return result_value(co_await rpc->split_set_icon(p));
            case Method::SplitDefaultIcon:
                co_return result_value(co_await rpc->split_default_icon(p));
            case Method::SplitSuggestions:
                co_return result_value(co_await rpc->split_suggestions(p));
            case Method::SplitDismissSuggestion:
                co_return result_value(co_await rpc->split_dismiss_suggestion(p));
            case Method::SearchSet:
                co_return result_value(co_await rpc->search_set(p, false));
            case Method::SearchRun:
                co_return result_value(co_await rpc->search_set(p, true));
            case Method::SearchMore:
                co_return result_value(co_await rpc->search_more(p));
            case Method::SearchCancel:
                co_return result_value(co_await rpc->search_cancel(p));
            case Method::SearchRemember:
                co_return result_value(
                    co_await rpc->recent_searches(p, MailRpc::RecentChange::Remember));
            case Method::SearchClearRecent:
                co_return result_value(
                    co_await rpc->recent_searches(p, MailRpc::RecentChange::Clear));
            case Method::SearchForgetRecent:
                co_return result_value(
                    co_await rpc->recent_searches(p, MailRpc::RecentChange::Forget));
            case Method::ThreadUnsubscribe:
                co_return result_value(co_await rpc->unsubscribe(p));
            case Method::ThreadPrint:
                co_return result_value(co_await rpc->print(p));
            case Method::SettingsPreferences:
                co_return result_value(co_await rpc->settings_preferences(p));
            case Method::CacheLimit:
                co_return result_value(co_await rpc->cache_limit(p));
            case Method::CacheSet:
                co_return result_value(co_await rpc->cache_set(p));
            case Method::SearchPeople:
                co_return result_value(co_await rpc->search_people(p));
            case Method::SearchConversations:
                co_return result_value(co_await rpc->search_conversations(p));
            case Method::ContextRecent:
                co_return result_value(co_await rpc->context_recent(p));
            default:
                co_return parvex_base::Err{RpcError::internal("unrouted method")};
        }
    };
    switch (method) {
        case Method::SplitList:
        case Method::SplitSave:
        case Method::SplitShow:
        case Method::SplitRemove:
        case Method::SplitSelect:
        case Method::SplitReorder:
        case Method::SplitSetIcon:
        case Method::SplitDefaultIcon:
        case Method::SplitSuggestions:
        case Method::SplitDismissSuggestion:
        case Method::SearchSet:
        case Method::SearchRun:
        case Method::SearchMore:
        case Method::SearchCancel:
        case Method::SearchRemember:
        case Method::SearchClearRecent:
        case Method::SearchForgetRecent:
        case Method::ThreadUnsubscribe:
        case Method::ThreadPrint:
        case Method::SettingsPreferences:
        case Method::CacheLimit:
        case Method::CacheSet:
        case Method::SearchPeople:
        case Method::SearchConversations:
        case Method::ContextRecent:
            return answer(std::move(self), method, params);
        default:
            return std::nullopt;
    }
}

}  // namespace parvex_rpc::rpc
