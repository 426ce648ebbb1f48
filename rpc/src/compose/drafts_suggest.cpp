// composer.suggest: up to five correspondents for the fragment being typed into a recipient
// field, newest first. The conversations' share comes from the store's correspondents index
// (folded exactly as reading every conversation would fold it); the drafts are few and are read
// afresh and folded on top, in the same order the rule gathers them.
#include <algorithm>
#include <map>

#include <parvex_mime/recipients.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_protocol/drafts.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/contacts.hpp>

#include "drafts_internal.hpp"

namespace parvex_rpc::rpc::compose {

namespace {

namespace pd = parvex_protocol::drafts;
namespace contacts = parvex_store::contacts;

constexpr std::size_t kFieldLimit = 16'384;
constexpr std::size_t kSuggestions = 5;

// Drops trailing white space and commas (leading white space does not change what parses).
std::string suggest_head_text(std::string_view head) {
    for (;;) {
        head = parvex_mime::recipients::trim_unicode(head);
        if (head.empty() || head.back() != ',')
            return std::string(head);
        head.remove_suffix(1);
    }
}

struct IndexAnswer {
    std::vector<contacts::Contact> under_drafts;  // thread-folded entries of the drafts' keys
    std::vector<contacts::Contact> matches;
};

parvex_store::StoreResult<IndexAnswer> suggest_read_index(parvex_store::Connection& db,
                                                          const std::string& account,
                                                          const std::set<std::string>& keys,
                                                          const std::string& query,
                                                          std::size_t limit) {
    IndexAnswer out;
    PARVEX_TRY(under, contacts::folded(db, account, keys));
    out.under_drafts = std::move(under);
    PARVEX_TRY(matches, contacts::matching(db, account, query, limit));
    out.matches = std::move(matches);
    return out;
}

}  // namespace

Task<RpcResult<nlohmann::json>> composer_suggest(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.compose_params<pd::ComposerSuggestParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto c = actions::checked(p->value, kFieldLimit, true); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    if (p->other_recipients.size() > 3)
        co_return parvex_base::Err{RpcError::invalid()};
    for (const auto& other : p->other_recipients) {
        if (auto c = actions::checked(other, kFieldLimit, true); !c.ok())
            co_return parvex_base::Err{std::move(c).error()};
    }
    const std::string account_id = p->account_id;
    nlohmann::json out = nlohmann::json::object();
    out["contacts"] = nlohmann::json::array();
    const auto split = actions::suggest::split_field(p->value);
    if (split.fragment.empty() || split.fragment.find('>') != std::string::npos ||
        actions::reply::valid_recipients(split.fragment))
        co_return detail::with_stamp_for(rpc, account_id, std::move(out));

    std::vector<std::string> chosen_texts = p->other_recipients;
    chosen_texts.insert(chosen_texts.begin(), suggest_head_text(split.head));
    const auto chosen = actions::reply::address_set(chosen_texts);
    const auto query = parvex_model::unicode_text::lowercase(split.fragment);

    auto finding = rpc.account_from(account_id, true);
    auto account = co_await std::move(finding);
    if (!account.ok())
        co_return parvex_base::Err{std::move(account).error()};
    if (account->id.empty())
        co_return detail::with_stamp_for(rpc, account_id, std::move(out));
    const auto own = contacts::key_of(account->email);
    auto& engine = rpc.engine();
    if (auto s = engine.session(account_id); !s.ok())
        co_return parvex_base::Err{RpcError::from(s.error())};
    auto reading_drafts = engine.read_drafts(account_id);
    auto drafts = co_await std::move(reading_drafts);
    if (!drafts.ok())
        co_return parvex_base::Err{RpcError::from(drafts.error())};

    // The drafts' occurrences in gathering order: each draft's To, Cc and Bcc.
    std::map<std::string, std::optional<contacts::Summary>> draft_runs;
    for (const auto& d : *drafts) {
        for (const auto* text : {&d.to, d.cc ? &*d.cc : nullptr, d.bcc ? &*d.bcc : nullptr}) {
            if (text == nullptr)
                continue;
            for (const auto& r : parvex_mime::recipients::parse_recipients_lenient(*text)) {
                if (r.address.empty())
                    continue;
                auto key = contacts::key_of(r.address);
                if (key == own)
                    continue;
                contacts::add(draft_runs[key], r.name.value_or(""), r.address, d.updated_at);
            }
        }
    }
    std::set<std::string> draft_keys;
    for (const auto& [key, run] : draft_runs)
        draft_keys.insert(key);
    const std::size_t limit = kSuggestions + chosen.size() + draft_keys.size() + 1;

    // The index is read on the read connection unless a write left addresses to fold, which the
    // writer folds first.
    auto unsettled_job = [a = account_id](parvex_store::Connection& db) {
        return contacts::unsettled(db, a);
    };
    auto checking = parvex_store::co_read(engine.store(), unsettled_job);
    auto pending = co_await std::move(checking);
    if (!pending.ok())
        co_return parvex_base::Err{RpcError::from(parvex_core::EngineError(std::move(pending).error()))};
    parvex_store::StoreResult<IndexAnswer> index = IndexAnswer{};
    if (*pending) {
        auto job = [a = account_id, draft_keys, query, limit](parvex_store::Connection& db)
            -> parvex_store::StoreResult<IndexAnswer> {
            PARVEX_TRY_VOID(contacts::settle(db, a));
            return suggest_read_index(db, a, draft_keys, query, limit);
        };
        auto settling = parvex_store::co_atomic(engine.store(), job);
        index = co_await std::move(settling);
    } else {
        auto job = [a = account_id, draft_keys, query, limit](parvex_store::Connection& db) {
            return suggest_read_index(db, a, draft_keys, query, limit);
        };
        auto reading = parvex_store::co_read(engine.store(), job);
        index = co_await std::move(reading);
    }
    if (!index.ok())
        co_return parvex_base::Err{RpcError::from(parvex_core::EngineError(std::move(index).error()))};

    std::vector<contacts::Contact> candidates;
    for (auto& c : index->matches) {
        if (c.key == own || chosen.contains(c.key) || draft_keys.contains(c.key))
            continue;
        candidates.push_back(std::move(c));
    }
    std::map<std::string, contacts::Summary> under;
    for (auto& c : index->under_drafts)
        under.emplace(c.key, std::move(c.summary));
    for (auto& [key, run] : draft_runs) {
        if (chosen.contains(key))
            continue;
        auto it = under.find(key);
        auto summary = it == under.end() ? *run : contacts::then(it->second, *run);
        if (contacts::search_text(summary.name(), summary.address).find(query) == std::string::npos)
            continue;
        candidates.push_back(contacts::Contact{key, std::move(summary)});
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.summary.last_used != b.summary.last_used)
            return a.summary.last_used > b.summary.last_used;
        return a.key < b.key;
    });
    for (std::size_t i = 0; i < candidates.size() && i < kSuggestions; ++i) {
        const auto& s = candidates[i].summary;
        std::string completed = split.head;
        if (!completed.empty())
            completed += ' ';
        completed += actions::reply::format_recipient(s.name(), s.address);
        out["contacts"].push_back(nlohmann::json{{"name", s.name()},
                                                 {"email", s.address},
                                                 {"lastUsed", s.last_used},
                                                 {"completed", std::move(completed)}});
    }
    co_return detail::with_stamp_for(rpc, account_id, std::move(out));
}

}  // namespace parvex_rpc::rpc::compose
