// The utility methods: one-click unsubscribe with its optional clean-up, the printable text of a
// conversation, and the account's recent searches.
#include <parvex_core/splits/frames.hpp>
#include <parvex_core/unsubscribe/unsubscribe.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_protocol/context.hpp>
#include <parvex_protocol/extras.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/lookups.hpp>
#include <parvex_protocol/reads.hpp>
#include <parvex_protocol/search.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/utility_methods.hpp"
#include "parvex_rpc/wire.hpp"

#include <array>
#include <set>

namespace parvex_rpc::rpc {

namespace actions::schedule {

std::string message_date(const parvex_mime::zone::Zone& zone, std::int64_t ms) {
    if (ms < parvex_mime::zone::kMinMillis || ms > parvex_mime::zone::kMaxMillis)
        return {};
    auto instant = zone.at(ms);
    if (!instant)
        return {};
    const auto t = instant->local();
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d, %d:%02d:%02d %s", t.date.month, t.date.day,
                  t.date.year, hour12, t.minute, t.second, t.hour >= 12 ? "PM" : "AM");
    return buffer;
}

}  // namespace actions::schedule

namespace actions {

std::string print_text(const parvex_model::mail::Thread& thread, const std::string& address,
                       const parvex_mime::zone::Zone& zone) {
    static const std::string kRule = [] {
        std::string rule;
        for (int i = 0; i < 20; ++i)
            rule += "\xE2\x94\x80";
        return rule;
    }();
    std::string blocks;
    for (std::size_t i = 0; i < thread.messages.size(); ++i) {
        const auto& m = thread.messages[i];
        std::vector<std::string> lines;
        std::string sender = m.from + " <" + m.email + ">";
        lines.push_back(std::move(sender));
        if (!m.to.empty())
            lines.push_back("To: " + m.to);
        if (m.cc)
            lines.push_back("Cc: " + *m.cc);
        if (auto date = schedule::message_date(zone, m.date); !date.empty())
            lines.push_back(std::move(date));
        std::string header;
        for (const auto& l : lines) {
            if (l.empty())
                continue;
            if (!header.empty())
                header += "\n";
            header += l;
        }
        std::vector<std::string> parts = {header, m.body};
        if (!m.attachments.empty()) {
            std::string names;
            for (const auto& a : m.attachments) {
                if (!names.empty())
                    names += ", ";
                names += a.name;
            }
            parts.push_back("Attachments: " + names);
        }
        std::string block;
        for (const auto& p : parts) {
            if (p.empty())
                continue;
            if (!block.empty())
                block += "\n\n";
            block += p;
        }
        if (i > 0)
            blocks += "\n\n" + kRule + "\n\n";
        blocks += block;
    }
    return thread.subject + "\n" + address + "\n\n" + blocks;
}

std::vector<std::string> remembered(std::vector<std::string> recent, const std::string& query) {
    namespace text = parvex_model::unicode_text;
    const auto folded = text::lowercase(query);
    std::erase_if(recent, [&](const std::string& r) { return text::lowercase(r) == folded; });
    recent.insert(recent.begin(), query);
    if (recent.size() > 10)
        recent.resize(10);
    return recent;
}

}  // namespace actions

namespace {

std::vector<parvex_protocol::extras::UnsubscribeOption> unsubscribe_routes(
    const std::vector<parvex_mime::unsubscribe::UnsubscribeTarget>& targets) {
    std::vector<parvex_protocol::extras::UnsubscribeOption> out;
    for (const auto& t : targets) {
        if (const auto* mail = std::get_if<parvex_mime::unsubscribe::MailTarget>(&t))
            out.emplace_back(parvex_protocol::extras::MailUnsubscribe{mail->to, mail->subject,
                                                                      mail->body});
        else if (const auto* web = std::get_if<parvex_mime::unsubscribe::WebTarget>(&t))
            out.emplace_back(parvex_protocol::extras::WebUnsubscribe{web->url, web->host});
    }
    return out;
}

}  // namespace

Task<RpcResult<parvex_protocol::extras::Unsubscribed>> MailRpc::unsubscribe(
    const nlohmann::json& params) {
    auto p = co_await account_params<parvex_protocol::reads::UnsubscribeParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    for (const auto* text : {&p->thread_id, &p->message_id}) {
        if (auto c = actions::checked(*text, 1024, false); !c.ok())
            co_return parvex_base::Err{std::move(c).error()};
    }
    auto cleanup = parvex_core::unsubscribe::UnsubscribeCleanup::None;
    if (p->cleanup) {
        auto parsed = parvex_core::unsubscribe::parse_cleanup(*p->cleanup);
        if (!parsed)
            co_return parvex_base::Err{RpcError::invalid_params("Choose an unsubscribe action.")};
        cleanup = *parsed;
    }
    const std::string account = account_id();
    auto running = engine_->unsubscribe(account, p->thread_id, p->message_id, cleanup);
    auto result = co_await std::move(running);
    if (!result.ok())
        co_return parvex_base::Err{RpcError::from(result.error())};
    parvex_protocol::extras::Unsubscribed out;
    out.account_id = account;
    out.revision = shared_->revision();
    out.thread_id = p->thread_id;
    out.message_id = p->message_id;
    out.status = static_cast<parvex_protocol::extras::UnsubscribeStatus>(result->status);
    out.targets = unsubscribe_routes(result->targets);
    out.message = result->message;
    co_return out;
}

Task<RpcResult<parvex_protocol::extras::PrintText>> MailRpc::print(const nlohmann::json& params) {
    auto p = co_await account_params<parvex_protocol::reads::PrintParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto c = actions::checked(p->thread_id, 1024, false); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    auto reading = read_current();
    auto current = co_await std::move(reading);
    if (!current.ok())
        co_return parvex_base::Err{std::move(current).error()};
    auto ensuring = engine_->ensure_thread_content(current->id, p->thread_id, true);
    auto ensured = co_await std::move(ensuring);
    if (!ensured.ok())
        co_return parvex_base::Err{RpcError::from(ensured.error())};
    auto loading = engine_->thread(current->id, p->thread_id);
    auto thread = co_await std::move(loading);
    if (!thread.ok())
        co_return parvex_base::Err{RpcError::from(thread.error())};
    if (!*thread)
        co_return parvex_base::Err{
            RpcError::user("Conversation not found.", protocol::kNotFound)};
    const auto zone = parvex_mime::zone::local();
    co_return parvex_protocol::extras::PrintText{
        current->id, shared_->revision(), actions::print_text(**thread, current->email, zone)};
}

Task<RpcResult<parvex_protocol::replies::Stamped>> MailRpc::recent_searches(
    const nlohmann::json& params, RecentChange kind) {
    using parvex_model::preferences::MailPreferences;
    namespace text = parvex_model::unicode_text;
    std::string query;
    if (kind == RecentChange::Clear) {
        auto p = co_await account_params<parvex_protocol::AccountParams>(params);
        if (!p.ok())
            co_return parvex_base::Err{std::move(p).error()};
    } else {
        auto p = co_await account_params<parvex_protocol::search::SearchQueryParams>(params);
        if (!p.ok())
            co_return parvex_base::Err{std::move(p).error()};
        auto bounded_query = actions::checked(p->query, 1024, true);
        if (!bounded_query.ok())
            co_return parvex_base::Err{std::move(bounded_query).error()};
        query = std::string(text::trim(*bounded_query));
    }
    const std::string account = account_id();
    if (kind == RecentChange::Remember) {
        const auto length = params::char_count(query);
        if (length == 0 || length > 200)
            co_return stamped_record();
    }
    if (account.empty())
        co_return stamped_record();
    std::function<parvex_store::StoreResult<void>(MailPreferences&)> change;
    switch (kind) {
        case RecentChange::Remember:
            change = [query](MailPreferences& prefs) -> parvex_store::StoreResult<void> {
                prefs.recent_searches = actions::remembered(std::move(prefs.recent_searches), query);
                return {};
            };
            break;
        case RecentChange::Clear:
            change = [](MailPreferences& prefs) -> parvex_store::StoreResult<void> {
                prefs.recent_searches.clear();
                return {};
            };
            break;
        case RecentChange::Forget:
            change = [folded = text::lowercase(query)](
                         MailPreferences& prefs) -> parvex_store::StoreResult<void> {
                std::erase_if(prefs.recent_searches, [&](const std::string& r) {
                    return text::lowercase(r) == folded;
                });
                return {};
            };
            break;
    }
    auto updating = engine_->update_preferences<void>(account, std::move(change));
    auto updated = co_await std::move(updating);
    if (!updated.ok())
        co_return parvex_base::Err{RpcError::from(updated.error())};
    co_return stamped_record();
}

}  // namespace parvex_rpc::rpc

namespace parvex_rpc::rpc {

namespace {

constexpr std::array<std::string_view, 19> kPreferenceKeys = {
    "signature",     "signatureReplies", "snippets",        "splits",
    "recentSearches", "blockedSenders",  "imageSenders",    "notifications",
    "notifyFor",     "badge",            "syncDrafts",      "afterTriage",
    "defaultReplyAll", "markRead",       "undoSendSeconds", "splitOrder",
    "hiddenSplits",  "dismissedSuggestions", "splitIcons"};
constexpr std::uint64_t kMaxPreferenceBytes = 262'144;

// A preferences object of the allowed keys, at most 262144 bytes of compact JSON, read as the
// engine's record.
RpcResult<parvex_model::preferences::MailPreferences> preferences_record(const nlohmann::json& v) {
    if (auto keys = params::record(v, kPreferenceKeys); !keys.ok())
        return parvex_base::Err{RpcError::invalid()};
    if (params::value_bytes(v) > kMaxPreferenceBytes)
        return parvex_base::Err{RpcError::invalid()};
    parvex_model::preferences::MailPreferences out;
    if (!read_json(v, out).ok())
        return parvex_base::Err{RpcError::invalid()};
    return out;
}

// The submitted custom splits without an "icon" key: they keep their stored icons.
std::vector<std::string> iconless_split_ids(const nlohmann::json& preferences) {
    std::vector<std::string> ids;
    auto it = preferences.find("splits");
    if (it == preferences.end() || !it->is_array())
        return ids;
    for (const auto& s : *it) {
        if (!s.is_object() || s.contains("icon"))
            continue;
        auto id = s.find("id");
        if (id != s.end() && id->is_string())
            ids.push_back(id->get<std::string>());
    }
    return ids;
}

}  // namespace

namespace actions {

std::optional<bool> merge_preferences(parvex_model::preferences::MailPreferences& stored_then_new,
                                      const parvex_model::preferences::MailPreferences& edit,
                                      const std::optional<parvex_model::preferences::MailPreferences>& base,
                                      const std::set<std::string>& sent_keys,
                                      const std::vector<std::string>& iconless) {
    using parvex_model::preferences::MailPreferences;
    const MailPreferences stored = stored_then_new;
    MailPreferences out = base ? MailPreferences::rebase(*base, edit, stored) : edit;
    out.recent_searches = stored.recent_searches;
    auto sent = [&](const char* key) { return sent_keys.contains(key); };
    if (!sent("hiddenSplits"))
        out.hidden_splits = stored.hidden_splits;
    if (!sent("dismissedSuggestions"))
        out.dismissed_suggestions = stored.dismissed_suggestions;
    if (!sent("splitIcons"))
        out.split_icons = stored.split_icons;
    if (!sent("defaultReplyAll"))
        out.default_reply_all = stored.default_reply_all;
    if (!sent("markRead"))
        out.mark_read = stored.mark_read;
    if (!sent("undoSendSeconds"))
        out.undo_send_seconds = stored.undo_send_seconds;
    if (!sent("splitOrder")) {
        if (stored.split_order.empty()) {
            out.split_order.clear();
        } else {
            std::vector<std::string> order;
            for (const auto& id : stored.split_ids()) {
                if (!id.starts_with("custom:")) {
                    order.push_back(id);
                    continue;
                }
                const auto own = id.substr(7);
                if (std::any_of(out.splits.begin(), out.splits.end(),
                                [&](const auto& s) { return s.id == own; }))
                    order.push_back(id);
            }
            out.split_order = std::move(order);
            out.split_order = out.split_ids();
        }
    }
    for (auto& split : out.splits) {
        if (std::find(iconless.begin(), iconless.end(), split.id) == iconless.end())
            continue;
        auto it = std::find_if(stored.splits.begin(), stored.splits.end(),
                               [&](const auto& s) { return s.id == split.id; });
        split.icon = it == stored.splits.end() ? std::nullopt : it->icon;
    }
    stored_then_new = std::move(out);
    if (stored_then_new.sync_drafts == stored.sync_drafts)
        return std::nullopt;
    return stored_then_new.sync_drafts;
}

}  // namespace actions

Task<RpcResult<parvex_protocol::replies::PreferencesResult>> MailRpc::settings_preferences(
    const nlohmann::json& params) {
    using parvex_model::preferences::MailPreferences;
    auto p = co_await settings_params<parvex_protocol::settings::SettingsPreferencesParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto edit = preferences_record(p->preferences);
    if (!edit.ok())
        co_return parvex_base::Err{std::move(edit).error()};
    if (!edit->is_valid() || edit->snippets.size() > 100 || edit->splits.size() > 100 ||
        edit->blocked_senders.size() > 1000)
        co_return parvex_base::Err{RpcError::invalid()};
    std::optional<MailPreferences> base;
    if (p->base && !p->base->is_null()) {
        auto read = preferences_record(*p->base);
        if (!read.ok())
            co_return parvex_base::Err{std::move(read).error()};
        base = std::move(read).value();
    }
    if (p->account_id.empty()) {
        auto echoed = std::move(edit).value();
        echoed.recent_searches.clear();
        co_return parvex_protocol::replies::PreferencesResult{
            p->account_id, shared_->revision(), wire::preferences(std::move(echoed))};
    }
    std::set<std::string> sent_keys;
    for (const char* key : {"defaultReplyAll", "markRead", "undoSendSeconds", "splitOrder",
                            "hiddenSplits", "dismissedSuggestions", "splitIcons"}) {
        if (p->preferences.contains(key))
            sent_keys.insert(key);
    }
    std::function<parvex_store::StoreResult<std::optional<bool>>(MailPreferences&)> change =
        [edited = std::move(edit).value(), base, sent_keys,
         iconless = iconless_split_ids(p->preferences)](
            MailPreferences& prefs) -> parvex_store::StoreResult<std::optional<bool>> {
        return actions::merge_preferences(prefs, edited, base, sent_keys, iconless);
    };
    auto updating = engine_->update_preferences<std::optional<bool>>(p->account_id,
                                                                     std::move(change));
    auto updated = co_await std::move(updating);
    if (!updated.ok())
        co_return parvex_base::Err{RpcError::from(updated.error())};
    if (*updated)
        engine_->reset_draft_sync(p->account_id, **updated);
    auto repairing = engine_->forget_missing_selection(p->account_id);
    auto repaired = co_await std::move(repairing);
    if (!repaired.ok())
        co_return parvex_base::Err{RpcError::from(repaired.error())};
    auto reading = engine_->preferences(p->account_id);
    auto stored = co_await std::move(reading);
    if (!stored.ok())
        co_return parvex_base::Err{RpcError::from(stored.error())};
    co_return parvex_protocol::replies::PreferencesResult{
        p->account_id, shared_->revision(), wire::preferences(std::move(stored).value())};
}

}  // namespace parvex_rpc::rpc

namespace parvex_rpc::rpc {

Task<RpcResult<parvex_protocol::accounts::CacheStatusResult>> MailRpc::cache_limit(
    const nlohmann::json& params) {
    auto p = co_await settings_params<parvex_protocol::accounts::CacheLimitParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    // A negative count is out of range like any other refused limit: the store refuses it (as 0)
    // before it writes anything, and the revision stays.
    const std::uint64_t bytes = p->bytes < 0 ? 0 : static_cast<std::uint64_t>(p->bytes);
    auto limiting = parvex_store::co_call(engine_->store().set_cache_byte_limit(bytes));
    auto limited = co_await std::move(limiting);
    if (!limited.ok())
        co_return parvex_base::Err{RpcError::internal(limited.error().message())};
    shared_->bump();
    const std::uint64_t revision = shared_->revision();
    auto reading = cache_status_of(p->account_id, std::nullopt);
    auto status = co_await std::move(reading);
    if (!status.ok())
        co_return parvex_base::Err{std::move(status).error()};
    co_return parvex_protocol::accounts::CacheStatusResult{p->account_id, revision,
                                                          std::move(status).value()};
}

Task<RpcResult<parvex_protocol::accounts::CacheSettingsResult>> MailRpc::cache_set(
    const nlohmann::json& params) {
    auto p = co_await settings_params<parvex_protocol::accounts::CacheSetParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    parvex_model::cache::OfflineRange range;
    if (!p->range.is_all()) {
        const auto days = std::get<std::uint32_t>(p->range.value);
        if (days != 30 && days != 90 && days != 365)
            co_return parvex_base::Err{RpcError::invalid()};
        range = parvex_model::cache::OfflineRange::of_days(days);
    }
    if (auto found = engine_->session(p->account_id); !found.ok())
        co_return parvex_base::Err{RpcError::from(found.error())};
    auto setting = engine_->set_cache_settings(p->account_id, range, p->paused);
    auto set = co_await std::move(setting);
    if (!set.ok())
        co_return parvex_base::Err{RpcError::from(set.error())};
    shared_->bump();
    const std::uint64_t revision = shared_->revision();
    auto settings_reading = cache_settings_of(p->account_id);
    auto settings = co_await std::move(settings_reading);
    if (!settings.ok())
        co_return parvex_base::Err{std::move(settings).error()};
    auto status_reading = cache_status_of(p->account_id, std::nullopt);
    auto status = co_await std::move(status_reading);
    if (!status.ok())
        co_return parvex_base::Err{std::move(status).error()};
    co_return parvex_protocol::accounts::CacheSettingsResult{
        p->account_id, revision, std::move(settings).value(), std::move(status).value()};
}

}  // namespace parvex_rpc::rpc

namespace parvex_rpc::rpc {

Task<RpcResult<parvex_protocol::context::SearchPeople>> MailRpc::search_people(
    const nlohmann::json& params) {
    namespace text = parvex_model::unicode_text;
    auto p = co_await account_params<parvex_protocol::search::SearchPeopleParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    std::optional<parvex_store::search::Senders> request;
    std::int64_t limit = 5;
    int lane = 0;
    if (p->emails) {
        if (p->emails->empty() || p->emails->size() > 10 || p->query || p->limit.has_value())
            co_return parvex_base::Err{RpcError::invalid()};
        std::vector<std::string> addresses;
        for (const auto& e : *p->emails) {
            auto c = actions::checked(e, 320, false);
            if (!c.ok())
                co_return parvex_base::Err{std::move(c).error()};
            addresses.push_back(text::lowercase(text::trim(*c)));
        }
        limit = static_cast<std::int64_t>(addresses.size());
        lane = 1;
        request = parvex_store::search::Senders{
            parvex_store::search::Senders::Addresses{std::move(addresses)}};
    } else {
        if (!p->query)
            co_return parvex_base::Err{RpcError::invalid()};
        auto c = actions::checked(*p->query, 1024, true);
        if (!c.ok())
            co_return parvex_base::Err{std::move(c).error()};
        if (p->limit && *p->limit)
            limit = **p->limit;
        if (limit < 1 || limit > 20)
            co_return parvex_base::Err{RpcError::invalid()};
        auto folded = text::lowercase(text::trim(*c));
        if (!folded.empty())
            request = parvex_store::search::Senders{
                parvex_store::search::Senders::Matching{std::move(folded)}};
    }
    auto reading = read_current();
    auto current = co_await std::move(reading);
    if (!current.ok())
        co_return parvex_base::Err{std::move(current).error()};
    parvex_protocol::context::SearchPeople out;
    auto [id, revision] = stamped();
    out.account_id = id;
    out.revision = revision;
    if (!request || current->id.empty())
        co_return out;
    auto looking = parvex_store::co_call(engine_->store().senders(
        lane, current->id, current->email, 320, limit, std::move(*request)));
    auto found = co_await std::move(looking);
    if (!found.ok()) {
        if (found.error().is<parvex_store::StoreError::Stale>())
            co_return parvex_base::Err{RpcError::user(found.error().message(), protocol::kConflict)};
        co_return parvex_base::Err{RpcError::internal(found.error().message())};
    }
    for (const auto& s : *found) {
        std::string name(text::trim(s.name));
        if (text::ascii_lowercase(name) == text::ascii_lowercase(s.email))
            name.clear();
        out.people.push_back({params::clipped(name, 255), s.email, s.conversations});
    }
    co_return out;
}

}  // namespace parvex_rpc::rpc
