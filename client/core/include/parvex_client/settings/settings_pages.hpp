// The settings pages' rules that do not depend on how they are drawn: the Accounts page's rows,
// hints and lock, the offline-mail values, the inbox splits and blocked senders lists as the
// pages edit them, and the About page's version text. Pure functions over the panel's records.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_client/model/preferences.hpp"

namespace parvex_protocol::snapshot {
struct Snapshot;
}

namespace parvex_client::settings {

// ---- Accounts ----

// One row of the Mailboxes card when the mailbox has more than one account.
struct MailboxRow {
    std::string account_id;
    std::string label;  // "Demo mailbox" for a demo account among others, else the address
    bool current = false;
    bool settings_button = false;  // the row's "Settings" button is offered
    friend bool operator==(const MailboxRow&, const MailboxRow&) = default;
};
std::vector<MailboxRow> mailbox_rows(const parvex_protocol::snapshot::Snapshot& snapshot);

// The account actions are disabled while the engine is busy, a sign-in runs, the account changes
// or an engine operation runs.
bool accounts_locked(const parvex_protocol::snapshot::Snapshot& snapshot, bool switching_account,
                     bool operation_busy);
// The sign-in button waits for Google while the engine is busy or a sign-in runs.
bool sign_in_waiting(const parvex_protocol::snapshot::Snapshot& snapshot);
// Google needs the account to sign in again (a Gmail mailbox not connected, or one whose sync
// failed with an error only the user can clear).
bool needs_sign_in_again(const parvex_protocol::snapshot::Snapshot& snapshot);
// The summary row's hint (none for a connected account with its photo).
std::optional<std::string> summary_hint(const parvex_protocol::snapshot::Snapshot& snapshot);
// The "Sign in to Google again" row's hint.
std::string sign_in_again_hint(const parvex_protocol::snapshot::Snapshot& snapshot);
// The accounts whose settings the panel can show, the open one first: (id, address).
std::vector<std::pair<std::string, std::string>> account_choices(
    const parvex_protocol::snapshot::Snapshot& snapshot);

// ---- Advanced: offline mail ----

struct StorageLimit {
    std::uint64_t mebibytes;
    const char* label;
};
inline constexpr StorageLimit kStorageLimits[] = {
    {64, "64 MiB"}, {128, "128 MiB"}, {256, "256 MiB"}, {512, "512 MiB"}, {1024, "1 GiB"}};
inline constexpr std::uint64_t kMebibyte = 1'048'576;

struct AttachmentLimit {
    std::uint64_t bytes;
    const char* label;
};
inline constexpr AttachmentLimit kAttachmentLimits[] = {
    {1'000'000, "1 MB"}, {5'000'000, "5 MB"}, {8'000'000, "8 MB"}};

// "Older mail downloads" detail: the status message without its trailing full stops, then the
// space used in MiB with one decimal ("Downloads paused · 12.5 MiB saved").
std::string offline_detail(std::string_view message, std::uint64_t used_bytes);
// The element id of a range's segment: "cache-range-90", "cache-range-\"all\"".
std::string range_id(const parvex_protocol::OfflineRange& range);

// ---- Inbox Splits ----

// "query" or "query · Hidden when empty".
std::string split_detail(const parvex_protocol::snapshot::CustomSplit& split);
// Swaps the split with its neighbour (up: -1, down: +1); false when there is none.
bool move_split(model::MailPreferences& preferences, std::string_view id, int step);
// Removes every split of that id; notifications set to it fall back to "all".
void remove_split(model::MailPreferences& preferences, std::string_view id);
// A new split's id: "native-" and the nanoseconds since the epoch (0 before it).
std::string new_split_id(std::chrono::system_clock::time_point now);

// ---- Blocked Senders ----

// The text a sender field keeps when Domain is chosen: everything after the first "@".
std::string domain_part(std::string_view text);
// "Block Sender" acts on text that is not only white space, while the engine is not busy.
bool can_block(std::string_view text, bool engine_busy);
// Removes every rule of that kind and value.
void unblock(model::MailPreferences& preferences,
             const parvex_protocol::snapshot::SenderRule& rule);

// ---- About ----

// "Version 1.2" or "Version 1.2 (345)"; an empty version falls back to the program's own.
std::string version_text(std::string_view short_version, std::string_view build_number);

}  // namespace parvex_client::settings
