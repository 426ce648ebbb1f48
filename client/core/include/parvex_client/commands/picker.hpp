// The label and account picker as the answer handling sees it: its current label query and its
// answer, its status text, and the end of a label creation it asked for.
//
// MailApp holds the open picker as a shared entity; requests hold weak handles, so an answer that
// comes after the picker closed finds nothing to update.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_protocol/labels.hpp"

namespace parvex_client::commands {

struct Picker {
    enum class Mode : std::uint8_t { Label, Move, GoTo, Commands };
    Mode mode = Mode::Label;
    std::string query;
    std::uint64_t query_sequence = 0;  // raised with every new query
    bool loading = false;
    std::optional<std::string> error;
    std::vector<parvex_protocol::snapshot::MailLabel> labels;
    std::string status;
    bool label_state = false;  // a label is being created from the picker
    bool creation_finished = false;
    std::uint64_t redraws = 0;
    // The command palette: its dialog title, the line above the rows ("Commands" or the number of
    // conversations it acts on), the highlighted row's id (none: the first row) and whether the
    // query field still wants the keyboard focus.
    std::string title;
    std::string context_label;
    std::optional<std::string> highlighted;
    bool focus_pending = false;

    // The label pickers (Apply Label, Move To, Browse Labels): the account whose labels are shown,
    // the conversations acted on, and where the engine's label query stands. `labels` answers
    // `results_query` (request `query_sequence`); only while that is the typed query are they
    // shown.
    std::optional<std::string> account_id;
    std::vector<std::string> targets;
    bool targets_from_selection = false;  // the targets are the list's checked rows
    std::string results_query;
    bool loaded = false;
    bool closed = false;    // it acted, or its mailbox changed: every later answer is ignored
    bool creating = false;  // a chosen new label is being created
    bool refresh_pending = false;
    bool engine_stopped = false;
    std::optional<std::chrono::steady_clock::time_point> query_due;  // the query's delay ends
    struct CatalogEntry {
        std::string id;
        std::string name;
        std::string kind;  // "system" or "user"
        friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
    };
    std::vector<CatalogEntry> catalog;  // the snapshot's label directory when last compared

    // Stores the labels of a "label.query" answer when they answer the current query and request.
    void label_query_result(std::string_view for_query, std::uint64_t sequence,
                            std::vector<parvex_protocol::snapshot::MailLabel> result);
    // A failed query of the current query and sequence ends loading and keeps the error: true.
    // A stale one changes nothing: false.
    bool label_query_failed(std::string_view for_query, std::uint64_t sequence,
                            std::string message);
    // With a label state: records that the creation finished and answers whether the picker was
    // still open (its dialog closes then). Without one: no.
    bool finish_creation();
    // The label rows (id "label:<id>" or "create", text) while the results answer the query.
    std::vector<std::pair<std::string, std::string>> label_choices() const;
};

}  // namespace parvex_client::commands
