// The mailbox snapshot: the engine's answer to `state.snapshot`, everything the client shows for
// one account and one list view at one revision, with every record nested in it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/activity.hpp"
#include "parvex_protocol/labels.hpp"
#include "parvex_protocol/people.hpp"
#include "parvex_protocol/preferences.hpp"
#include "parvex_protocol/rows.hpp"
#include "parvex_protocol/schedule.hpp"
#include "parvex_protocol/search.hpp"
#include "parvex_protocol/settings.hpp"
#include "parvex_protocol/splits.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::snapshot {

// Entries (or unread entries) per built-in folder; the snapshot always carries the 12 folders of
// kFolderNames.
using FolderCounts = std::map<std::string, std::uint64_t>;

inline constexpr std::string_view kFolderNames[] = {
    "Inbox",    "Starred", "Sent",    "Archive",   "Spam",   "Trash",
    "All Mail", "Muted",   "Snoozed", "Reminders", "Drafts", "Scheduled"};

// The 12 folders with every count at 0.
FolderCounts empty_folder_counts();

// A snapshot's labels list stops after this many labels.
inline constexpr std::size_t kSnapshotLabelLimit = 1000;
// A snapshot's `scheduled` list holds at most this many sends.
inline constexpr std::size_t kSnapshotScheduledLimit = 100;

// 52 fields. Optional fields written as null: engineVersion, accountAvatarPng, pendingSend,
// draftSyncError, undoLabel, currentUndoId, operation, noticeDetails, noticeCount. Optional
// fields left out when empty: undoSend, sendingInFlight, nextUndoSendAt, deliveryProblem. All
// others are required.
struct Snapshot {
    std::string account_id;
    std::uint64_t revision = 0;
    std::uint32_t protocol_version = 1;
    std::optional<std::string> engine_version;
    bool profile_photo_reconnect = false;
    std::optional<std::string> account_avatar_png;
    Capabilities capabilities;
    std::vector<MailNotification> notifications;
    std::string mode;
    std::string address;
    bool connected = false;
    bool busy = false;
    std::vector<BulkSummary> bulk_operations;
    std::uint64_t unread_count = 0;
    std::uint64_t badge_count = 0;
    bool badge_counts_account = false;
    SyncStatus sync_status;
    SearchState search_state;
    CacheSettings cache_settings;
    CacheStatus cache_status;
    MailPreferences preferences;
    std::vector<MailLabel> labels;
    std::vector<SendIdentity> identities;
    std::vector<std::string> own_addresses;
    std::vector<Contact> contacts;
    std::vector<ScheduledSend> scheduled;
    std::optional<ScheduledSend> pending_send;
    std::optional<ScheduledSend> undo_send;
    std::optional<bool> sending_in_flight;
    std::optional<std::int64_t> next_undo_send_at;
    std::optional<DeliveryProblem> delivery_problem;
    std::optional<std::string> draft_sync_error;
    std::optional<std::string> undo_label;
    bool notice_can_undo = false;
    std::optional<std::string> current_undo_id;
    std::string inbox_split;
    std::optional<ConnectOperation> operation;
    std::vector<SplitOption> split_options;
    std::vector<AccountSummary> accounts;
    std::vector<ThreadRow> rows;
    std::vector<DraftRow> drafts;
    std::uint64_t total = 0;
    std::uint64_t conversation_total = 0;
    bool has_more = false;
    FolderCounts counts;
    FolderCounts unread_counts;
    std::string notice;
    std::optional<std::string> notice_details;
    std::optional<std::uint64_t> notice_count;
    std::string notice_id;
    bool error = false;
    Settings settings;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

json::Status read_json(const nlohmann::json& v, Snapshot& out);
void write_json(json::Writer& w, const Snapshot& snapshot);

}  // namespace parvex_protocol::snapshot
