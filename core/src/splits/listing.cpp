// Custom split lists from the list table, or from the Inbox facts where the table cannot say.
#include "parvex_core/splits/listing.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include <parvex_model/unicode_text.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/sqlite.hpp>

namespace parvex_core::splits {

namespace {

using parvex_model::search::SearchFilter;
using parvex_store::list_rows::ListQuery;

// Whether the list table answers the matcher exactly: a label term holds when some message
// outside Spam and Trash carries the label (the table's active labels), "is:unread" is the
// row's unread flag and "is:starred" the active label STARRED, exactly as the facts decide them.
bool listing_answers_in_sql(const parvex_model::triage::SplitFactMatcher& matcher) {
    if (!matcher.dates.empty())
        return false;
    return std::all_of(matcher.filters.begin(), matcher.filters.end(), [](const SearchFilter& f) {
        return f.kind == SearchFilter::Unread || f.kind == SearchFilter::Starred;
    });
}

}  // namespace

parvex_store::StoreResult<SplitListing> split_listing_by_facts(
    parvex_store::Connection& db, std::string_view account_id,
    const parvex_model::triage::SplitFactMatcher& matcher, const ListQuery& inbox,
    std::uint64_t offset, std::optional<std::int64_t> limit) {
    PARVEX_TRY(facts, parvex_store::mailbox::read_facts(db, account_id));
    std::unordered_set<std::string> kept;
    for (const auto& f : facts) {
        if (matcher.matches(f))
            kept.insert(f.id);
    }
    PARVEX_TRY(all, parvex_store::list_rows::read_listed(db, account_id, inbox, 0, std::nullopt));
    SplitListing out;
    for (auto& row : all) {
        if (!kept.contains(row.thread_id))
            continue;
        const bool in_window =
            out.count >= offset &&
            (!limit || *limit < 0 || out.rows.size() < static_cast<std::size_t>(*limit));
        if (in_window)
            out.rows.push_back(std::move(row));
        ++out.count;
    }
    return out;
}

parvex_store::StoreResult<SplitListing> split_listing(
    parvex_store::Connection& db, std::string_view account_id,
    const parvex_model::triage::SplitFactMatcher& matcher, const ListQuery& inbox,
    std::uint64_t offset, std::optional<std::int64_t> limit) {
    if (!listing_answers_in_sql(matcher))
        return split_listing_by_facts(db, account_id, matcher, inbox, offset, limit);
    ListQuery query = inbox;
    if (!matcher.labels.empty()) {
        // A label term names every label id that lowercases to it (ids keep their case).
        namespace ut = parvex_model::unicode_text;
        PARVEX_TRY(ids, parvex_store::list_rows::active_label_ids(db, account_id));
        std::vector<std::string> lowered;
        lowered.reserve(ids.size());
        for (const auto& id : ids)
            lowered.push_back(ut::lowercase(id));
        for (const auto& wanted : matcher.labels) {
            std::vector<std::string> any;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (lowered[i] == wanted)
                    any.push_back(ids[i]);
            }
            query.active_any.push_back(std::move(any));
        }
    }
    for (const auto& f : matcher.filters) {
        if (f.kind == SearchFilter::Unread)
            query.unread = true;
        else
            query.active_any.push_back({"STARRED"});
    }
    SplitListing out;
    PARVEX_TRY(count, parvex_store::list_rows::count_listed(db, account_id, query));
    out.count = count;
    if (limit && *limit == 0)
        return out;
    PARVEX_TRY(rows, parvex_store::list_rows::read_listed(db, account_id, query, offset, limit));
    out.rows = std::move(rows);
    return out;
}

}  // namespace parvex_core::splits
