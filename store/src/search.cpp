#include "parvex_store/search.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "parvex_model/search.hpp"
#include "parvex_model/snippet.hpp"
#include "parvex_model/unicode_text.hpp"
#include "parvex_store/mailbox.hpp"

#include "internal.hpp"

namespace parvex_store::search {

using parvex_model::mail::Thread;
using parvex_model::search::SearchFilter;

namespace {

constexpr const char* kNotAllRemoved =
    "EXISTS (SELECT 1 FROM messages m WHERE m.account_id=t.account_id AND m.thread_id=t.id AND "
    "NOT EXISTS (SELECT 1 FROM json_each(COALESCE(json_extract(m.data,'$.labels'),(SELECT "
    "json_group_array(label_id) FROM labels WHERE account_id=t.account_id AND "
    "thread_id=t.id))) WHERE value IN ('TRASH','SPAM')))";
using detail::kMessageOutsideRemoved;
using detail::kSenderAddress;

using Param = std::variant<std::int64_t, std::string>;

// How many of the newest conversations a search first tests without the full-text index.
constexpr std::int64_t kProbeWindow = 400;

StoreError terms_error(parvex_model::search::SearchTermsError e) {
    return StoreError{StoreError::Config{std::string(parvex_model::search::message(e))}};
}

std::string fts_literal(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

StoreResult<std::vector<Thread>> search(Connection& db, std::string_view account_id,
                                        std::string_view query, std::int64_t limit,
                                        std::int64_t offset, std::int64_t now) {
    auto terms = parvex_model::search::search_terms(query);
    if (!terms)
        return parvex_base::Err{terms_error(terms.error())};
    std::vector<SearchFilter> filters;
    filters.reserve(terms->size());
    for (const auto& term : *terms)
        filters.push_back(SearchFilter::classify(term, now));

    std::vector<std::string> conditions;
    std::vector<Param> params;
    // Parameter count before each condition, and which conditions use the full-text index.
    std::vector<std::size_t> first_param;
    std::vector<bool> is_fts;
    auto mark = [&](bool fts) {
        first_param.push_back(params.size());
        is_fts.push_back(fts);
    };
    mark(false);
    conditions.emplace_back("t.account_id=?");
    params.emplace_back(std::string(account_id));
    mark(false);
    conditions.emplace_back(kNotAllRemoved);
    std::vector<std::string> dates;
    if (std::any_of(filters.begin(), filters.end(),
                    [](const SearchFilter& f) { return f.kind == SearchFilter::Date; })) {
        mark(false);
    }
    for (const auto& f : filters) {
        if (f.kind != SearchFilter::Date)
            continue;
        dates.push_back(std::string("json_extract(m.data,'$.date') ") +
                        (f.date.bound == parvex_model::search::DateBound::After ? ">" : "<") +
                        " ?");
        params.emplace_back(f.date.instant);
    }
    if (!dates.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < dates.size(); ++i) {
            if (i > 0)
                joined += " AND ";
            joined += dates[i];
        }
        conditions.push_back(
            "EXISTS (SELECT 1 FROM messages m WHERE m.account_id=t.account_id AND "
            "m.thread_id=t.id AND " +
            joined + ")");
    }
    for (const auto& f : filters) {
        switch (f.kind) {
            case SearchFilter::Date:
                break;
            case SearchFilter::HasAttachment:
                mark(false);
                conditions.emplace_back(
                    "EXISTS (SELECT 1 FROM messages m WHERE m.account_id=t.account_id AND "
                    "m.thread_id=t.id AND EXISTS (SELECT 1 FROM "
                    "json_each(m.content,'$.attachments') "
                    "a WHERE NOT COALESCE(json_extract(a.value,'$.embedded'),0)))");
                break;
            case SearchFilter::Unread:
            case SearchFilter::Starred:
                mark(false);
                conditions.emplace_back(
                    "EXISTS (SELECT 1 FROM messages m WHERE m.account_id=t.account_id AND "
                    "m.thread_id=t.id AND EXISTS (SELECT 1 FROM "
                    "json_each(COALESCE(json_extract(m.data,'$.labels'),(SELECT "
                    "json_group_array(label_id) FROM labels WHERE account_id=t.account_id AND "
                    "thread_id=t.id))) WHERE value=?) AND NOT EXISTS (SELECT 1 FROM "
                    "json_each(COALESCE(json_extract(m.data,'$.labels'),(SELECT "
                    "json_group_array(label_id) FROM labels WHERE account_id=t.account_id AND "
                    "thread_id=t.id))) WHERE value IN ('TRASH','SPAM')))");
                params.emplace_back(
                    std::string(f.kind == SearchFilter::Unread ? "UNREAD" : "STARRED"));
                break;
            case SearchFilter::FromAddress:
                mark(false);
                conditions.push_back(
                    std::string("EXISTS (SELECT 1 FROM messages m WHERE m.account_id=t.account_id "
                                "AND m.thread_id=t.id AND ") +
                    kSenderAddress + "=? AND " + kMessageOutsideRemoved + ")");
                params.emplace_back(f.text);
                break;
            case SearchFilter::From:
                mark(false);
                conditions.emplace_back("instr(t.sender_text,?)>0");
                params.emplace_back(f.text);
                break;
            case SearchFilter::Subject:
                mark(false);
                conditions.emplace_back("instr(t.subject_text,?)>0");
                params.emplace_back(f.text);
                break;
            case SearchFilter::Text:
                if (parvex_model::unicode_text::char_count(f.text) >= 3) {
                    mark(true);
                    conditions.emplace_back(
                        "t.rowid IN (SELECT rowid FROM thread_search WHERE thread_search MATCH ?)");
                    params.emplace_back(fts_literal(f.text));
                }
                mark(false);
                conditions.emplace_back("instr(t.search_text,?)>0");
                params.emplace_back(f.text);
                break;
        }
    }
    const std::int64_t page = std::min<std::int64_t>(std::max<std::int64_t>(limit, 0), kMaxPage);
    const std::int64_t skip = std::max<std::int64_t>(offset, 0);

    // Runs the query; `probe` replaces the full-text conditions with a window of the newest
    // conversations, whose exact substring tests give the same rows when the window already
    // holds the whole page (the order is total, so the page is a prefix of both answers).
    auto run = [&](bool probe) -> StoreResult<std::vector<std::string>> {
        std::string sql = "SELECT t.id FROM threads t WHERE ";
        std::vector<Param> bound;
        bool first = true;
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            if (probe && is_fts[i])
                continue;
            if (!first)
                sql += " AND ";
            first = false;
            sql += conditions[i];
            const std::size_t end = i + 1 < first_param.size() ? first_param[i + 1] : params.size();
            for (std::size_t k = first_param[i]; k < end; ++k)
                bound.push_back(params[k]);
        }
        if (probe) {
            sql +=
                " AND t.rowid IN (SELECT rowid FROM threads WHERE account_id=? ORDER BY "
                "sort_date DESC,rowid DESC LIMIT ?)";
            bound.emplace_back(std::string(account_id));
            bound.emplace_back(kProbeWindow);
        }
        sql += " ORDER BY t.sort_date DESC,t.rowid DESC LIMIT ? OFFSET ?";
        bound.emplace_back(page);
        bound.emplace_back(skip);
        PARVEX_TRY(stmt, db.prepare(sql));
        int index = 0;
        for (const auto& p : bound) {
            ++index;
            if (const auto* i = std::get_if<std::int64_t>(&p)) {
                PARVEX_TRY_VOID(stmt.bind(index, *i));
            } else {
                PARVEX_TRY_VOID(stmt.bind(index, std::get<std::string>(p)));
            }
        }
        std::vector<std::string> found;
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            found.push_back(stmt.text(0));
        }
        return found;
    };
    const bool has_fts = std::find(is_fts.begin(), is_fts.end(), true) != is_fts.end();
    std::vector<std::string> ids;
    bool done = false;
    if (has_fts && page > 0 && page + skip <= kProbeWindow) {
        PARVEX_TRY(probed, run(true));
        if (static_cast<std::int64_t>(probed.size()) == page) {
            ids = std::move(probed);
            done = true;
        }
    }
    if (!done) {
        PARVEX_TRY(full, run(false));
        ids = std::move(full);
    }
    // A conversation that does not read is logged and left out of the page, as in every list.
    std::vector<std::string> skipped;
    PARVEX_TRY(threads, mailbox::read_threads(db, account_id, ids, true, &skipped));
    return order_by_ids(ids, std::move(threads));
}

std::vector<Thread> order_by_ids(const std::vector<std::string>& ids, std::vector<Thread> loaded) {
    struct Slot {
        Thread* thread = nullptr;
        std::size_t uses = 0;  // how many ids still name it
    };
    std::unordered_map<std::string, Slot> by_id;
    by_id.reserve(loaded.size());
    for (auto& t : loaded)
        by_id[t.id].thread = &t;
    for (const auto& id : ids) {
        auto it = by_id.find(id);
        if (it != by_id.end())
            ++it->second.uses;
    }
    std::vector<Thread> out;
    out.reserve(ids.size());
    for (const auto& id : ids) {
        auto it = by_id.find(id);
        if (it == by_id.end())
            continue;
        // Copies for every use but the last, which may take the record.
        if (--it->second.uses == 0)
            out.push_back(std::move(*it->second.thread));
        else
            out.push_back(*it->second.thread);
    }
    return out;
}

std::vector<std::string> ids_without_excerpt(const std::vector<std::string>& ids,
                                             const Excerpts& excerpts) {
    std::vector<std::string> out;
    for (const auto& id : ids) {
        if (excerpts.find(id) == excerpts.end())
            out.push_back(id);
    }
    return out;
}

StoreResult<Excerpts> search_excerpts(Connection& db, std::string_view account_id,
                                      const std::vector<std::string>& ids, std::string_view query) {
    std::vector<std::string> terms;
    if (auto split = parvex_model::search::search_terms(query)) {
        for (auto term : *split) {
            term.erase(std::remove(term.begin(), term.end(), '"'), term.end());
            if (term.find_first_of("():{}") != std::string::npos)
                continue;
            if (!term.empty() && term.front() == '-')
                continue;
            if (term == "or")
                continue;
            terms.push_back(std::move(term));
        }
    }
    std::vector<std::string> chosen;
    std::unordered_set<std::string> seen;
    for (const auto& id : ids) {
        if (chosen.size() >= kMaxExcerptThreads)
            break;
        if (seen.insert(id).second)
            chosen.push_back(id);
    }
    Excerpts out;
    if (terms.empty() || chosen.empty())
        return out;
    {
        PARVEX_TRY(stmt,
                   db.prepare("SELECT id, json_extract(content,'$.body') FROM messages\n"
                              "         WHERE account_id=?1 AND thread_id=?2 AND "
                              "length(json_extract(content,'$.body'))>0\n"
                              "         ORDER BY json_extract(data,'$.date') DESC, rowid DESC"));
        for (const auto& id : chosen) {
            stmt.reset();
            PARVEX_TRY_VOID(stmt.bind_all(account_id, id));
            std::size_t best = terms.size();
            std::pair<std::optional<std::string>, std::string> found;
            for (;;) {
                PARVEX_TRY(row, stmt.step());
                if (!row)
                    break;
                const std::string body = stmt.text(1);
                for (std::size_t i = 0; i < best; ++i) {
                    auto excerpt = parvex_model::search::search_excerpt(body, {terms[i]});
                    if (excerpt) {
                        best = i;
                        found = {stmt.text(0), std::move(*excerpt)};
                        break;
                    }
                }
                if (best == 0)
                    break;
            }
            stmt.reset();
            if (best < terms.size())
                out.emplace(id, std::move(found));
        }
    }
    const std::vector<std::string> missing = ids_without_excerpt(chosen, out);
    if (missing.empty())
        return out;
    std::string missing_json;
    try {
        missing_json = nlohmann::json(missing).dump();
    } catch (const nlohmann::json::exception& e) {
        return parvex_base::Err{StoreError{StoreError::Json{e.what()}}};
    }
    PARVEX_TRY(stmt,
               db.prepare("SELECT id, snippet_decoded, COALESCE(json_extract(data,'$.snippet'),'') "
                          "FROM threads\n             WHERE account_id=?1 AND id IN (SELECT value "
                          "FROM json_each(?2))"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id, missing_json));
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        std::string snippet = stmt.text(2);
        if (stmt.int64(1) == 0)
            snippet = parvex_model::snippet::decode_snippet(snippet);
        auto excerpt = parvex_model::search::search_excerpt(snippet, terms);
        if (excerpt)
            out.emplace(stmt.text(0), std::make_pair(std::nullopt, std::move(*excerpt)));
    }
    return out;
}

}  // namespace parvex_store::search
