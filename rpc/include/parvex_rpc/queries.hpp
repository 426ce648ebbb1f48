// The read queries and mailbox changes of the connection's handler: the snapshot, list windows and
// selections of a list view, a conversation's page, the settings record and its changes with the
// appearance file, triage of conversations and its undo.
//
// A list view is a folder, an Inbox split, a search query and three filter flags. Views without
// a query are answered from the stored list rows (the count, the order and the window in SQL, and
// only the window's conversations loaded); views with a query, and custom splits, load the
// account's conversations and decide in memory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <parvex_base/async/task.hpp>
#include <parvex_model/draft.hpp>
#include <parvex_model/labels.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_model/operation.hpp>
#include <parvex_model/preferences.hpp>
#include <parvex_protocol/replies.hpp>
#include <parvex_protocol/rows.hpp>

#include "parvex_rpc/error.hpp"

namespace parvex_rpc::rpc {
class MailRpc;
}

namespace parvex_rpc::rpc::queries {

using parvex_base::async::Task;
using protocol::RpcError;
using protocol::RpcResult;

// The resolved list view.
struct View {
    std::string folder = "Inbox";  // a built-in folder, "label:" + id, "Drafts" or "Scheduled"
    std::string split = "All";
    std::string query;  // trimmed
    bool unread_only = false;
    bool starred_only = false;
    bool attachments_only = false;
    friend bool operator==(const View&, const View&) = default;
};

// The list parameters as they arrive.
struct Filter {
    std::optional<std::string> folder;
    std::optional<std::string> split;
    std::optional<std::string> query;
    std::optional<bool> unread_only;
    std::optional<bool> starred_only;
    std::optional<bool> attachments_only;
};

// Resolves the folder (label folders by label id among `labels`), the split against the
// preferences' custom splits and the query (at most 1024 characters before trimming).
RpcResult<View> resolve_view(const Filter& filter,
                             const std::vector<parvex_model::labels::MailLabel>& labels,
                             const parvex_model::preferences::MailPreferences& preferences);

// The text the local search runs: the query with the flags' terms, empty without a query.
std::string search_text(const View& view);

// Whether the stored list rows answer the view (no query; no custom split, or a custom Inbox
// split whose query the facts decide, without a flag).
bool fact_path(const View& view, bool has_fact_matcher);

// The drafts that may be listed: not scheduled for sending, not being delivered.
std::vector<parvex_model::draft::Draft> available_drafts_in(
    const std::vector<parvex_model::draft::Draft>& drafts,
    const std::vector<parvex_model::operation::ScheduledSend>& scheduled);

// One conversation as a list row; hidden labels are removed first.
parvex_protocol::snapshot::ThreadRow thread_row(const parvex_model::mail::Thread& thread,
                                                const std::set<std::string>& hidden);
// A standalone draft as a draft-only row.
parvex_protocol::snapshot::ThreadRow draft_row(const parvex_model::draft::Draft& draft);
// The summary of a draft attached to a conversation row.
parvex_protocol::snapshot::RowDraft draft_summary(const parvex_model::draft::Draft& draft);
// The recipients line of a draft: to, cc and bcc joined, or "(No recipients)".
std::string draft_recipients(const std::string& to, const std::optional<std::string>& cc,
                             const std::optional<std::string>& bcc);

// One entry of a list: a conversation or a standalone draft (by index into the read lists).
struct ListEntry {
    bool draft = false;
    std::size_t index = 0;
};

// The window of a view, read on one road or the other.
struct WindowRead {
    std::vector<parvex_model::mail::Thread> threads;
    // When the window was read from the stored row summaries: each conversation's row as no
    // hidden label and no draft shape it, beside a conversation that holds only its id.
    std::vector<parvex_protocol::snapshot::ThreadRow> summary_rows;
    std::vector<parvex_model::draft::Draft> drafts;  // available drafts
    std::vector<ListEntry> entries;                  // the window, in list order
    std::uint64_t total = 0;
    std::uint64_t conversation_total = 0;
};

// With `summaries`, a window the store alone answers may come as row summaries (for callers
// that only build its rows).
Task<RpcResult<WindowRead>> read_window(MailRpc& rpc, View view, bool include_drafts,
                                        std::uint64_t offset, std::uint64_t limit,
                                        bool summaries = false);
Task<RpcResult<std::vector<parvex_protocol::snapshot::ThreadRow>>> rows(MailRpc& rpc,
                                                                        const WindowRead& read,
                                                                        std::string query);

// ---- handlers (each answers the method's JSON result) ----
Task<RpcResult<nlohmann::json>> snapshot(MailRpc& rpc, nlohmann::json params);
// The same snapshot as a record, for answers that carry it inside another (account.switch).
Task<RpcResult<parvex_protocol::snapshot::Snapshot>> snapshot_record(MailRpc& rpc,
                                                                     nlohmann::json params);
Task<RpcResult<nlohmann::json>> list_window(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> selection_ids(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> thread_read(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> settings_set(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> triage(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> undo(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> mark_read(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> set_labels(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> label(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> snooze(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> remind(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> cancel_reminder(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> remove_labels(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> block_sender(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> unblock_sender(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> add_image_sender(MailRpc& rpc, nlohmann::json params);
Task<RpcResult<nlohmann::json>> remove_image_sender(MailRpc& rpc, nlohmann::json params);

// The settings record of an account (app-wide settings, its preferences, and for an account other
// than the connection's its identities and offline-cache settings and status).
Task<RpcResult<parvex_protocol::replies::SettingsResult>> settings_result(MailRpc& rpc,
                                                                          std::string account_id);
Task<RpcResult<parvex_protocol::snapshot::Settings>> settings_with(MailRpc& rpc,
                                                                   std::string signature);

// ---- the appearance file (appearance.json in the data folder) ----
inline constexpr std::string_view kAppearanceFile = "appearance.json";
// The five values by the reading rule: anything unreadable gives the defaults.
std::map<std::string, std::string> read_appearance(const std::string& data_dir);
// The five members as one compact object in byte order of their names.
std::string appearance_text(const std::map<std::string, std::string>& values);
// Writes "appearance.json.partial", flushes it to the disk, renames it over the file and
// flushes the folder, so a power cut leaves the old content or the new, never a torn file.
// Takes no lock: two writers at once must be kept apart by their caller (settings.set holds the
// engine-wide appearance lock from its read of the file to the rename).
parvex_base::Result<void, std::string> write_appearance(
    const std::string& data_dir, const std::map<std::string, std::string>& values);

}  // namespace parvex_rpc::rpc::queries
