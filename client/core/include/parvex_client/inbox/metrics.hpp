// The thread list column's geometry and titles: the row metrics every row of the list is drawn
// with (heights by density, the date column, the text budget, the two-line layout of narrow
// windows), the view's title and count beside it, and which views are draft views.
//
// Pure functions of what the caller hands in; the column derives them once per frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_protocol::snapshot {
struct MailLabel;
struct Snapshot;
}  // namespace parvex_protocol::snapshot

namespace parvex_client::inbox {

// Below this width (the window, less the sidebar's share) rows take two lines.
inline constexpr double kNarrowWidth = 900;

struct RowMetrics {
    float row_height = 36;       // one-line rows; 30 compact
    float tall_row_height = 52;  // two-line rows; 44 compact
    float heading_height = 30;   // day headings; 24 compact
    float date_width = 128;      // the sender column of one-line rows
    float text_width = 0;        // the budget label chips are sized from
    bool narrow = false;         // two-line rows
    bool inbox = false;          // the Inbox outside a search: rows date by their return time

    // The height a row is drawn at.
    float item_height() const noexcept { return narrow ? tall_row_height : row_height; }
    friend bool operator==(const RowMetrics&, const RowMetrics&) = default;
};

// The sidebar's share of the width the list gives up: 0 in windows narrower than 900 px, else the
// docked sidebar's openness (0 folded, 1 shown, in between while it slides).
double sidebar_fraction(double viewport_width, double docked_openness);
// Two-line rows: the viewport less the sidebar's share is narrower than 900 px.
bool narrow_layout(double viewport_width, double sidebar_width, double fraction);
// The compact density applies when the snapshot's settings name it.
bool compact_density(const parvex_protocol::snapshot::Snapshot* main);
RowMetrics row_metrics(bool compact, double column_width, bool narrow, bool inbox);

// Drafts and Scheduled: short lists of draft rows, paged by their footer.
bool is_draft_view(std::string_view folder);
// A non-blank search query.
bool search_active(std::string_view query);

// The view's title: "Search" while a search is active (never while a view switch is pending), a
// label view's label name ("Label" when the label is not in the directory), "Done" for the
// Archive, else the folder's own name.
std::string view_title(std::string_view folder, std::string_view query, bool switch_pending,
                       const std::vector<parvex_protocol::snapshot::MailLabel>* labels);
// The count beside the title: the number, or "{} downloaded" in All Mail outside a search.
std::string count_text(std::string_view folder, std::uint64_t count, bool searching);

}  // namespace parvex_client::inbox
