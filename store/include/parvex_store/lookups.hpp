// Type-ahead people lookups: the senders an account corresponds with, newest first, and the
// addresses the account itself sends from.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::search {

// One sender of stored mail: name and address as written in the newest message from that
// address, and the number of distinct conversations with a message from it.
struct Sender {
    std::string name;
    std::string email;
    std::uint32_t conversations = 0;
    bool operator==(const Sender&) const = default;
};

// What a sender lookup looks for: a typed text, or a list of addresses.
struct Senders {
    struct Matching {
        std::string text;
    };
    struct Addresses {
        std::vector<std::string> addresses;
    };
    std::variant<Matching, Addresses> what;
};

// One row of the people query: column 0 the name (kept as it is), column 1 the address (trimmed
// of white space), column 3 the count of distinct conversations (an integer that fits 32 bits
// unsigned); column 2, the newest date, only orders the rows. Anything else is store.sqlite.
StoreResult<Sender> read_sender(const Statement& row);

// Senders other than `own_address` whose messages lie outside Trash and Spam, most recent first.
// Fast with the indexes of install_sender_indexes; without them the answers are the same.
StoreResult<std::vector<Sender>> senders(Connection& db, std::string_view account_id,
                                         std::string_view own_address,
                                         std::int64_t max_address_length, std::int64_t limit,
                                         const Senders& what);

// Creates (if missing) the indexes the sender lookup walks: conversations newest first with
// their sender text, and messages by the address they come from. Run at open.
StoreResult<void> install_sender_indexes(Connection& db);

}  // namespace parvex_store::search

namespace parvex_store::list_rows {

// The distinct (lowercased) addresses the account's own sent messages came from.
StoreResult<std::set<std::string>> read_sent_from_addresses(Connection& db,
                                                            std::string_view account_id);

}  // namespace parvex_store::list_rows
