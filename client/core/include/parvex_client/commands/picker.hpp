// The label and account picker as the answer handling sees it: its current label query and its
// answer, its status text, and the end of a label creation it asked for.
//
// MailApp holds the open picker as a shared entity; requests hold weak handles, so an answer that
// comes after the picker closed finds nothing to update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

    // Stores the labels of a "label.query" answer when they answer the current query.
    void label_query_result(std::string_view for_query,
                            std::vector<parvex_protocol::snapshot::MailLabel> result);
    // A failed query of the current query and sequence ends loading and keeps the error: true.
    // A stale one changes nothing: false.
    bool label_query_failed(std::string_view for_query, std::uint64_t sequence,
                            std::string message);
    // With a label state: records that the creation finished and answers whether the dialog may
    // close (it may). Without one: no.
    bool finish_creation();
};

}  // namespace parvex_client::commands
