// The suggestion panel under the search field: its rows for a search phase (recent searches
// while the field is blank; the Search row, people and conversations found for the typed text),
// the highlighted row kept by key across rebuilds, what activating a row does, the four quick
// filters and how they and a picked person rewrite the field's text.
//
// The panel keeps only its own state; the field's text, the search phase and the effective query
// are handed in. It never sends anything: MailApp performs its events.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_protocol/context.hpp"

namespace parvex_client::search {

using SuggestedPerson = parvex_protocol::context::Person;

// A conversation suggestion: the row's thread id and what a row shows of it.
struct ConversationHit {
    std::string id;
    std::string subject;
    std::string from;
    std::int64_t date = 0;  // milliseconds since the epoch
    friend bool operator==(const ConversationHit&, const ConversationHit&) = default;
};

struct RowKey {
    enum class Kind : std::uint8_t { Recent, Search, Person, Conversation };
    Kind kind = Kind::Search;
    std::string text;  // the recent text, the lowercased address, the thread id
    friend bool operator==(const RowKey& a, const RowKey& b) {
        return a.kind == b.kind && (a.kind == Kind::Search || a.text == b.text);
    }
};

struct Chosen {
    enum class Kind : std::uint8_t { Recall, Person, Conversation, Search };
    Kind kind = Kind::Search;
    std::string text;        // Recall: the search; Conversation: the thread id
    SuggestedPerson person;  // Person
    friend bool operator==(const Chosen&, const Chosen&) = default;
};

struct PanelRow {
    RowKey::Kind kind = RowKey::Kind::Search;
    std::string recent;      // Recent
    SuggestedPerson person;  // Person
    ConversationHit conversation;
    RowKey key() const;
    Chosen chosen() const;
    friend bool operator==(const PanelRow&, const PanelRow&) = default;
};

enum class QuickFilter : std::uint8_t { From, Attachments, Unread, NewerThan };
inline constexpr std::array<QuickFilter, 4> kQuickFilters = {
    QuickFilter::From, QuickFilter::Attachments, QuickFilter::Unread, QuickFilter::NewerThan};

// The token the chip adds to the field.
std::string_view filter_token(QuickFilter filter);
// A query token turns the chip on ("-" before it never does).
bool filter_matches(QuickFilter filter, std::string_view token);

struct PanelEvent {
    enum class Kind : std::uint8_t {
        Submit,
        OpenConversation,
        Retry,
        ClearFilter,
        SaveAsSplit,
        ClearRecent
    };
    Kind kind = Kind::Submit;
    bool focus_list = false;                 // Submit
    std::string thread_id;                   // OpenConversation
    bool by_mouse = false;                   // OpenConversation
    QuickFilter filter = QuickFilter::From;  // ClearFilter
    friend bool operator==(const PanelEvent&, const PanelEvent&) = default;
};

// What an operation asks of the field and of MailApp: the field's new text (none: unchanged),
// whether the field takes the keyboard, and the events to perform in order.
struct PanelOutcome {
    std::optional<std::string> field;
    bool focus_field = false;
    std::vector<PanelEvent> events;
    friend bool operator==(const PanelOutcome&, const PanelOutcome&) = default;
};

struct SearchPanel {
    std::optional<RowKey> highlighted;  // none: the first row counts as highlighted
    std::pair<std::string, std::vector<SuggestedPerson>> people;
    std::pair<std::string, std::vector<ConversationHit>> conversations;
    std::map<std::string, std::optional<SuggestedPerson>> known_people;  // by lowercased address

    void reset();
    // `phase` as the search flow computes it; `text` the field's trimmed text.
    std::vector<PanelRow> rows(int phase, std::string_view text,
                               const std::vector<std::string>& recent) const;
    std::size_t highlighted_index(const std::vector<PanelRow>& rows) const;
    // Up (-1) or down (+1), no wrap; false when there are no rows (the key is not used).
    bool move_highlight(const std::vector<PanelRow>& rows, int step);
    Chosen chosen(const std::vector<PanelRow>& rows) const;
    // `field` is the field's whole text.
    PanelOutcome activate(const Chosen& chosen, bool by_mouse, std::string_view field);
    // A chip: `effective` is the effective search query.
    PanelOutcome toggle_filter(QuickFilter filter, std::string_view effective,
                               std::string_view field) const;
    void people_found(std::string text, std::vector<SuggestedPerson> found);
    // The chip's label for the effective query.
    std::string filter_label(QuickFilter filter, std::string_view effective) const;
};

}  // namespace parvex_client::search
