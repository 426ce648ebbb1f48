// What a triage remembers of where it happened, so that the list or reader can move on after the
// engine's answer: the position of the triaged conversation, the advance a list triage asks for,
// and the triage of the open conversation.
//
// The triage targets and successor rules that fill these records are built with the navigation
// of the mailbox; the answer handling only carries and reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/app/scope.hpp"

namespace parvex_client::triage {

// Where a conversation stood in its list when it was triaged.
struct ConversationPosition {
    std::optional<std::uint64_t> index;      // absolute list position
    std::optional<std::string> previous_id;  // the remaining row above it
    std::optional<std::string> next_id;      // the remaining row below it
    friend bool operator==(const ConversationPosition&, const ConversationPosition&) = default;
};

// What a destination lookup through the engine does with the ids it gets back.
struct AdvanceTarget {
    enum class Kind : std::uint8_t {
        Nearest,    // open the first remaining row at or after the position, else from the top
        List,       // select the first remaining row at or after it, else the nearest before
        Step,       // open the next (forward) or previous remaining row
        Successor,  // the nearest remaining row before it, else `successor`, else as Nearest
    };
    Kind kind = Kind::Nearest;
    bool forward = true;                   // Step
    std::optional<std::string> successor;  // Successor
    friend bool operator==(const AdvanceTarget&, const AdvanceTarget&) = default;
};

// Where the view goes after a list triage, stamped with the move generation when it was made.
struct ListTriageAdvance {
    ConversationPosition position;
    AdvanceTarget target;
    bool reading = false;  // the reader was showing the triaged conversation
    std::uint64_t move_generation = 0;
    friend bool operator==(const ListTriageAdvance&, const ListTriageAdvance&) = default;
};

// The triage of the open conversation (or of list rows when `scope` is present).
struct ThreadTriage {
    std::vector<std::string> thread_ids;
    ConversationPosition position;
    std::optional<std::string> successor;
    std::optional<app::SnapshotScope> scope;
    std::uint64_t reader_generation = 0;
    friend bool operator==(const ThreadTriage&, const ThreadTriage&) = default;
};

}  // namespace parvex_client::triage
