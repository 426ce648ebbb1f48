// The correspondents index: every address that the stored conversations name, folded into one
// entry per lower-cased address (name, address as written, time of last use), so that recipient
// suggestions need not read every conversation on each keystroke.
//
// The fold is the one recipient suggestions define over all occurrences in their gathering order
// (conversations newest first, ties by the later stored row first; messages in stored order;
// sender, then To, then Cc): a newer time takes the occurrence's address and, when it has one,
// its name; an occurrence that is not newer only fills an empty name. That fold is a monoid over
// `Summary` values, so the store keeps one summary per (address, conversation) in
// `contact_threads`, written with the list rows of every conversation write, and a folded entry
// per address in `contact_list`. Writes only mark the addresses they touch as unsettled
// (`contact_dirty`, by triggers, so that cascading deletes count too); `settle` folds them again
// before a reading needs them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_model/mail.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::contacts {

// The fold of a run of occurrences.
struct Summary {
    std::int64_t last_used = 0;  // newest time
    std::string address;         // as written in the first occurrence with that time
    // The newest name-bearing occurrence that raised the time (time, name); none when no
    // occurrence that raised the time had a name.
    std::optional<std::int64_t> named_at;
    std::string named;
    std::string first_name;  // the first non-empty name of the run; empty when none

    // The name the fold ends with.
    const std::string& name() const { return named_at ? named : first_name; }
    friend bool operator==(const Summary&, const Summary&) = default;
};

// One occurrence as a run of its own.
Summary single(std::string_view name, std::string_view address, std::int64_t time);
// The run `before` followed by the run `after`.
Summary then(const Summary& before, const Summary& after);
// Appends one occurrence to an optional run.
void add(std::optional<Summary>& run, std::string_view name, std::string_view address,
         std::int64_t time);

// One folded correspondent.
struct Contact {
    std::string key;  // the lower-cased address
    Summary summary;
    friend bool operator==(const Contact&, const Contact&) = default;
};

// The lower-casing of keys and of the text a query is matched against.
std::string key_of(std::string_view address);
// What a query is looked for in: the lower-cased name, a space and the address.
std::string search_text(std::string_view name, std::string_view address);

// The summaries of one conversation, keyed by lower-cased address.
std::map<std::string, Summary> thread_summaries(const parvex_model::mail::Thread& thread);

// What the conversation's rows hold: its summaries and its newest message date.
struct ThreadContacts {
    std::map<std::string, Summary> summaries;
    std::int64_t date = 0;
};
ThreadContacts thread_contacts(const parvex_model::mail::Thread& thread);

// Replaces the conversation's summaries when they changed (called with its list rows).
StoreResult<void> write_thread_contacts(Connection& db, std::string_view account_id,
                                        const parvex_model::mail::Thread& thread,
                                        std::int64_t thread_rowid);
StoreResult<void> write_thread_contacts(Connection& db, std::string_view account_id,
                                        std::string_view thread_id, const ThreadContacts& fresh,
                                        std::int64_t thread_rowid);

// Whether the account has addresses still to fold.
StoreResult<bool> unsettled(Connection& db, std::string_view account_id);
// Folds every unsettled address of the account again (inside the caller's transaction).
StoreResult<void> settle(Connection& db, std::string_view account_id);

// The folded entries of these keys (those that the index holds).
StoreResult<std::vector<Contact>> folded(Connection& db, std::string_view account_id,
                                         const std::set<std::string>& keys);
// The first `limit` entries, newest first and then by key, whose search text contains `query`
// (already lower-cased; empty matches everything).
StoreResult<std::vector<Contact>> matching(Connection& db, std::string_view account_id,
                                           std::string_view query, std::size_t limit);

}  // namespace parvex_store::contacts
