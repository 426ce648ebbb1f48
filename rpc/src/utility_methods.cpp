// The utility methods: one-click unsubscribe with its optional clean-up, the printable text of a
// conversation, and the account's recent searches.
#include <parvex_core/splits/frames.hpp>
#include <parvex_core/unsubscribe/unsubscribe.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_protocol/extras.hpp>
#include <parvex_protocol/reads.hpp>
#include <parvex_protocol/search.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/utility_methods.hpp"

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
