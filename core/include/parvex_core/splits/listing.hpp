// The conversations of a custom Inbox split whose query the stored list facts decide: how many
// there are and one window of them, in Inbox order. Runs on the store's read connection inside
// the caller's read transaction.
//
// A query of labels, "is:unread" and "is:starred" alone is answered by the list table and its
// label index: the count in SQL and the window read only as far as it reaches. Any other query
// (dates, attachments) reads the Inbox's facts and matches each one. Both give the same answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <parvex_model/triage.hpp>
#include <parvex_store/error.hpp>
#include <parvex_store/list_rows.hpp>

namespace parvex_store {
class Connection;
}  // namespace parvex_store

namespace parvex_core::splits {

struct SplitListing {
    std::vector<parvex_store::list_rows::Listed> rows;  // the window, in Inbox order
    std::uint64_t count = 0;                            // conversations of the whole split
};

// `inbox` is the Inbox list query (with any list flags); `limit` none reads to the end.
parvex_store::StoreResult<SplitListing> split_listing(
    parvex_store::Connection& db, std::string_view account_id,
    const parvex_model::triage::SplitFactMatcher& matcher,
    const parvex_store::list_rows::ListQuery& inbox, std::uint64_t offset,
    std::optional<std::int64_t> limit);

// The same by the plain rule: every Inbox fact matched, then the Inbox rows kept whose fact was.
parvex_store::StoreResult<SplitListing> split_listing_by_facts(
    parvex_store::Connection& db, std::string_view account_id,
    const parvex_model::triage::SplitFactMatcher& matcher,
    const parvex_store::list_rows::ListQuery& inbox, std::uint64_t offset,
    std::optional<std::int64_t> limit);

}  // namespace parvex_core::splits
