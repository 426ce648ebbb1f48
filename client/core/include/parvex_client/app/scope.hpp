// The identity of one list view, and small helpers that MailApp and its views share.
//
// A `SnapshotScope` names the list the user looks at: folder, split, query, account, the first
// row of the loaded window and the three view filters. Requests record the scope they were made
// for; an answer whose scope is not the one now shown is not applied. Scopes compare by value,
// text byte for byte, the window offset included.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_protocol/reads.hpp"

namespace parvex_client::model {
struct Draft;
}

namespace parvex_client::app {

struct SnapshotScope {
    std::string folder = "Inbox";
    std::string split = "All";
    std::string query;
    std::optional<std::string> account_id;
    std::uint64_t offset = 0;
    bool unread_only = false;
    bool starred_only = false;
    bool attachments_only = false;

    // The params of "selection.ids" for the whole view from its start: folder, split, query and
    // the three flags always present, `includeDrafts` true, no `fromId` or `fromPosition`.
    parvex_protocol::reads::SelectionIdsParams selection_ids(std::string account_id) const;

    friend bool operator==(const SnapshotScope&, const SnapshotScope&) = default;
};

// Whole seconds from now until a deadline (milliseconds since the epoch), rounded up; 0 for a
// deadline now or past, or one that is not a number.
std::uint64_t remaining_seconds(double deadline_ms, std::chrono::system_clock::time_point now);

// "Saved", or "Empty draft · saved after typing" when to, subject and body are all blank.
std::string_view draft_saved_status(const model::Draft& draft);

}  // namespace parvex_client::app
