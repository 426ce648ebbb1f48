// The conversation list's state in MailApp: the folder and split shown, the loaded window's
// position, the checked rows with the counts of their fields, and the rows hidden by an
// optimistic triage until the engine's answer settles them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace parvex_protocol::snapshot {
struct ThreadRow;
}

namespace parvex_client::list {

// Counts over the checked rows, corrected as their rows change (saturating at zero).
struct CheckedSummary {
    std::uint64_t unread = 0;
    std::uint64_t starred = 0;
    std::uint64_t important = 0;
    std::uint64_t muted = 0;
    std::uint64_t spam = 0;
    std::map<std::string, std::uint64_t> labels;  // by label id, over `activeLabels`

    // Takes the old row's contribution out (not below zero) and puts the new row's in.
    void replace(const parvex_protocol::snapshot::ThreadRow& old_row,
                 const parvex_protocol::snapshot::ThreadRow& new_row);
    void add(const parvex_protocol::snapshot::ThreadRow& row);
    void remove(const parvex_protocol::snapshot::ThreadRow& row);
    friend bool operator==(const CheckedSummary&, const CheckedSummary&) = default;
};

struct MailList {
    std::string folder = "Inbox";
    std::string split = "All";
    std::uint64_t window_start = 0;  // first row of the loaded window
    bool window_refetch = false;     // the window must be fetched again for a new position
    std::set<std::string> checked;
    bool check_mode = false;
    std::optional<std::uint8_t> bulk_menu;  // the open menu of the bulk-selection bar
    CheckedSummary checked_summary;
    std::set<std::string> provisional;  // rows hidden by an optimistic triage
    std::uint64_t selection_generation = 0;
    std::optional<std::string> hovered;

    // Empties the checked set, ends check mode, closes the bar's menu, raises the selection
    // generation.
    void clear_checked();
    // Keeps only the given checked ids; a set emptied by it ends check mode as `clear_checked`,
    // while an empty set changes nothing.
    void retain_checked(const std::set<std::string>& ids);
};

}  // namespace parvex_client::list
