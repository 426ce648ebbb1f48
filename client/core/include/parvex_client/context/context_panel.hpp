// The context panel beside the reader: who the conversation in focus is with, the recent
// conversations with them, and the panel's one "context.recent" request at a time.
//
// `loaded` checks an answer against the account and conversation it was asked for and keeps a
// bounded map (128 conversations) of each conversation's correspondent, so moving back to a
// conversation shows its person at once. `sync` is the debounce through which drawing asks for
// fresh data: 140 ms after the data went stale, `due` says it is time to ask. The view-model
// (`context_view.hpp`) is built from this state and MailApp each frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_protocol/context.hpp"
#include "parvex_protocol/rows.hpp"

namespace parvex_client::context {

// (account id, conversation id), each optional.
using ContextKey = std::pair<std::optional<std::string>, std::optional<std::string>>;

inline constexpr std::size_t kPeopleLimit = 128;
inline constexpr std::chrono::milliseconds kSyncDelay{140};
// How long the copy-address button says "Copied" after the last copy.
inline constexpr std::chrono::milliseconds kCopiedFor{1600};

struct ContextPanel {
    std::optional<std::string> account_id;     // the request in flight was for this account
    std::optional<std::string> thread_id;      // and this conversation
    std::map<std::string, std::string> logos;  // sender -> logo file
    std::uint64_t logo_generation = 0;         // late logo answers of older values are ignored
    bool has_recent = false;                   // an answer was applied
    bool recent_in_flight = false;
    bool show_details = true;  // the user's show/hide choice; open until they hide it
    std::uint64_t redraws = 0;

    std::vector<parvex_protocol::snapshot::ThreadRow> rows;  // recent conversations
    std::optional<parvex_protocol::context::Correspondent> correspondent;
    std::optional<ContextKey> loaded_key;
    std::uint64_t loaded_revision = 0;
    std::optional<std::string> people_account;
    // conversation -> (write sequence, correspondent)
    std::map<std::string, std::pair<std::uint64_t, parvex_protocol::context::Correspondent>> people;
    std::uint64_t people_seq = 0;
    std::optional<std::chrono::steady_clock::time_point> sync_due;  // a debounce is pending
    bool attachments_expanded = false;
    std::optional<ContextKey> shown_key;
    std::optional<std::string> copied;  // the address just copied, while "Copied" shows
    std::optional<std::chrono::steady_clock::time_point> copied_until;

    // Applies an answer (or an error text) asked for `requested`; false when it belongs to
    // another account or conversation than `key`, or is older than `seen` (ask again).
    bool loaded(const std::optional<std::string>& requested, const nlohmann::json* reply,
                const std::optional<std::string>& error, const ContextKey& key, std::uint64_t seen);
    void failed(const std::optional<std::string>& account,
                const std::optional<std::string>& requested, std::uint64_t seen);
    // Starts the debounce unless the data for `key` is current or one is pending.
    void sync(const ContextKey& key, std::uint64_t revision,
              std::chrono::steady_clock::time_point now);
    // Forgets everything about the current account.
    void clear();
    // Starts (or restarts) the "Copied" period of the copy-address button for `address`.
    void mark_email_copied(const std::string& address, std::chrono::steady_clock::time_point now);
    // Ends the "Copied" period once it has run out; true when it did.
    bool expire_copied(std::chrono::steady_clock::time_point now);
    // Forgets every loaded logo and raises the logo generation to at least `generation`.
    void forget_logos(std::uint64_t generation);
    void redraw() { ++redraws; }
};

}  // namespace parvex_client::context
