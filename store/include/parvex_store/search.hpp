// Local full-text search over stored mail: result pages through the trigram index with exact
// substring checks, and excerpts under the results.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_model/mail.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::search {

inline constexpr std::int64_t kMaxPage = 500;
inline constexpr std::size_t kMaxExcerptThreads = 50;

// One page of the account's conversations matching the query, newest first, without content.
StoreResult<std::vector<parvex_model::mail::Thread>> search(Connection& db,
                                                            std::string_view account_id,
                                                            std::string_view query,
                                                            std::int64_t limit, std::int64_t offset,
                                                            std::int64_t now);

// conversation id -> (message id when cut from a body, excerpt).
using Excerpts = std::map<std::string, std::pair<std::optional<std::string>, std::string>>;
StoreResult<Excerpts> search_excerpts(Connection& db, std::string_view account_id,
                                      const std::vector<std::string>& ids, std::string_view query);

// The loaded conversations in the order of the ids the query found. An id without a loaded
// conversation is left out, an id that occurs twice gives its conversation twice, and of two
// loaded records with one id the later counts.
std::vector<parvex_model::mail::Thread> order_by_ids(
    const std::vector<std::string>& ids, std::vector<parvex_model::mail::Thread> loaded);

// The ids, in order and with repeats, that have no entry in `excerpts`.
std::vector<std::string> ids_without_excerpt(const std::vector<std::string>& ids,
                                             const Excerpts& excerpts);

}  // namespace parvex_store::search
