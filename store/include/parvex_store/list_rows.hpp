// The narrow derived rows kept per stored conversation (thread_list, thread_active_labels,
// sent_addresses): what lists, counts, badges and timers read instead of whole conversations.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "parvex_model/mail.hpp"
#include "parvex_model/preferences.hpp"
#include "parvex_model/triage.hpp"
#include "parvex_store/contacts.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::list_rows {

// Version of the derivation below; stored under "list-rules-version" once every row follows it.
inline constexpr unsigned kListRulesVersion = 3;

// What a list row shows of a conversation, taken from the conversation alone (no label is
// hidden, no text is shortened): kept beside each stored conversation so that a list window
// reads one short row per conversation instead of every message of it.
struct RowSummary {
    std::string thread_id;
    std::string subject;
    std::string snippet;
    std::string from;   // the newest message's
    std::string email;  // the newest message's
    std::int64_t date = 0;
    std::uint64_t message_count = 0;
    bool has_attachments = false;
    bool unread = false;
    bool starred = false;
    bool important = false;
    bool has_active_messages = false;
    bool has_received_messages = false;
    bool muted = false;
    bool metadata_unavailable = false;
    bool metadata_incomplete = false;
    std::vector<std::string> labels;
    std::vector<std::string> active_labels;
    std::optional<std::int64_t> snoozed_until;
    std::optional<std::int64_t> reminded_at;
    std::optional<parvex_model::mail::Reminder> reminder;
    bool operator==(const RowSummary&) const = default;
};

RowSummary derive_row_summary(const parvex_model::mail::Thread& thread);

// The list facts of one conversation.
struct ListRow {
    std::uint64_t folders = 0;
    std::int64_t inbox_date = 0;
    std::int64_t list_date = 0;
    bool unread = false;
    bool important = false;
    bool has_attachment = false;
    bool inbox_label = false;
    bool incomplete = false;
    bool pending_body = false;
    std::optional<std::int64_t> timer_at;
    std::vector<std::string> active_labels;
    std::vector<std::pair<std::string, std::string>> sent;  // (message id, lowercased address)
    RowSummary summary;
    bool operator==(const ListRow&) const = default;
};

ListRow derive_list_row(const parvex_model::mail::Thread& thread);

// Everything the list rows of a conversation take from the conversation alone, so that it can
// be derived before the write.
struct ListRowsInput {
    ListRow row;
    contacts::ThreadContacts contacts;
};
ListRowsInput derive_list_rows(const parvex_model::mail::Thread& thread);

StoreResult<void> write_list_rows(Connection& db, std::string_view account_id,
                                  const parvex_model::mail::Thread& thread);
// The same from rows derived before (`derive_list_rows` of `thread`).
StoreResult<void> write_list_rows(Connection& db, std::string_view account_id,
                                  const parvex_model::mail::Thread& thread,
                                  const ListRowsInput& input);
// Rewrites the rows of the named conversations; answers how many unreadable ones lost theirs.
StoreResult<std::int64_t> refresh_list_rows(Connection& db, std::string_view account_id,
                                            const std::vector<std::string>& ids);
StoreResult<void> rebuild_if_rules_changed(Connection& db);

struct ListCounts {
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>>
        by_bit;  // bit -> (total, unread)
    // Inbox conversations marked important: (total, unread).
    std::pair<std::uint64_t, std::uint64_t> important{0, 0};
    std::pair<std::uint64_t, std::uint64_t> of(const parvex_model::triage::Folder& folder) const;
};
StoreResult<ListCounts> list_counts(Connection& db, std::string_view account_id);

// What a conversation list asks for: a built-in folder or a label, and the list filters.
struct ListQuery {
    std::variant<parvex_model::triage::Folder::Kind, std::string> list =
        parvex_model::triage::Folder::Inbox;
    std::optional<bool> important;
    bool unread = false;
    bool starred = false;
    bool has_attachment = false;
    // Each entry: the conversation carries one of these labels on a message outside Spam and
    // Trash (its `thread_active_labels`); an empty entry matches nothing.
    std::vector<std::vector<std::string>> active_any;
};

// One listed row in display order.
struct Listed {
    std::string thread_id;
    std::int64_t date = 0;
    std::int64_t folders = 0;
    bool unread = false;
    bool important = false;
    bool operator==(const Listed&) const = default;
};

using SqlParam = std::variant<std::int64_t, std::string>;
// The WHERE clause over thread_list (alias l) and its positional parameters.
std::pair<std::string, std::vector<SqlParam>> list_where(std::string_view account_id,
                                                         const ListQuery& query);
StoreResult<std::vector<Listed>> read_listed(Connection& db, std::string_view account_id,
                                             const ListQuery& query, std::uint64_t offset,
                                             std::optional<std::int64_t> limit);
// The number of rows of the list.
StoreResult<std::uint64_t> count_listed(Connection& db, std::string_view account_id,
                                        const ListQuery& query);
// Every label id that some conversation of the account carries on a message outside Spam and
// Trash, in byte order (one index seek per label).
StoreResult<std::vector<std::string>> active_label_ids(Connection& db, std::string_view account_id);

// The stored summaries of the named conversations, in the order asked; none for a conversation
// without one (not stored, or its rows could not be read when they were last derived).
StoreResult<std::vector<std::optional<RowSummary>>> read_row_summaries(
    Connection& db, std::string_view account_id, const std::vector<std::string>& ids);

struct CacheFlags {
    bool incomplete = false;
    bool pending_body = false;
    bool incomplete_inbox = false;
    bool operator==(const CacheFlags&) const = default;
};
StoreResult<CacheFlags> read_cache_flags(Connection& db, std::string_view account_id);
StoreResult<std::uint64_t> badge_count(Connection& db, std::string_view account_id, bool count_all);
StoreResult<std::vector<std::string>> set_badge_everywhere(
    Connection& db, parvex_model::preferences::BadgeCount badge);

}  // namespace parvex_store::list_rows
