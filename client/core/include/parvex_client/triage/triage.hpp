// What a triage remembers of where it happened, so that the list or reader can move on: the
// position of the triaged conversation among the loaded rows, where the list or reader goes next
// (`TriageDestination`), and what a lookup through the engine does with the ids it gets back
// (`AdvanceTarget`, carried by the destination paging request).
//
// A row "remains" after a triage when it is not a draft-only row, not one of the targets and not
// hidden provisionally; successors and destinations only ever land on remaining rows. The rules
// that fill these records live in MailApp (triage_targets.cpp); the answers carry and read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/app/scope.hpp"

namespace parvex_client::triage {

// Where the current conversation stood when it was triaged.
struct ConversationPosition {
    std::uint64_t index = 0;                 // absolute index in the whole view
    std::optional<std::string> previous_id;  // the nearest remaining loaded row above it
    std::optional<std::string> next_id;      // the nearest remaining loaded row below it
    friend bool operator==(const ConversationPosition&, const ConversationPosition&) = default;
};

// What a destination lookup through the engine does with the view's ids.
struct AdvanceTarget {
    enum class Kind : std::uint8_t {
        Nearest,    // open the first remaining conversation at or after the position, else the
                    // first from the top
        List,       // with the reader closed: select the first remaining row at or after the
                    // position, else the nearest before it
        Step,       // a keyboard step past the loaded rows: open the next (`forward`) or the
                    // previous remaining conversation
        Successor,  // the "previous" preference past the loaded rows: the nearest remaining
                    // conversation above, else `successor`, else as Nearest
    };
    Kind kind = Kind::Nearest;
    bool forward = false;                  // Step
    std::optional<std::string> successor;  // Successor

    static AdvanceTarget nearest() { return {}; }
    static AdvanceTarget list() { return {Kind::List, false, std::nullopt}; }
    static AdvanceTarget step(bool forward) { return {Kind::Step, forward, std::nullopt}; }
    static AdvanceTarget successor_or(std::optional<std::string> id) {
        return {Kind::Successor, false, std::move(id)};
    }
    friend bool operator==(const AdvanceTarget&, const AdvanceTarget&) = default;
};

// Where the list or the reader goes after a triage.
struct TriageDestination {
    enum class Kind : std::uint8_t {
        Row,      // reading: open `id` (none: look up the nearest); else select `id` (or none)
        List,     // select `id` (or none) and close the reader
        Resolve,  // ask the engine: `position`, `target`, `reading`
    };
    Kind kind = Kind::Row;
    std::optional<std::string> id;  // Row, List
    ConversationPosition position;  // Resolve
    AdvanceTarget target;           // Resolve
    bool reading = false;           // Resolve: the reader showed the triaged conversation

    static TriageDestination row(std::optional<std::string> id) {
        return {Kind::Row, std::move(id), {}, {}, false};
    }
    static TriageDestination list(std::optional<std::string> id) {
        return {Kind::List, std::move(id), {}, {}, false};
    }
    static TriageDestination resolve(ConversationPosition position, AdvanceTarget target,
                                     bool reading) {
        return {Kind::Resolve, std::nullopt, std::move(position), std::move(target), reading};
    }
    friend bool operator==(const TriageDestination&, const TriageDestination&) = default;
};

// The lookup a list triage asks for once the engine has answered it, stamped with the list's
// move generation at the triage.
struct ListTriageAdvance {
    ConversationPosition position;
    AdvanceTarget target;
    bool reading = false;  // the reader was showing the triaged conversation
    std::uint64_t move_generation = 0;
    friend bool operator==(const ListTriageAdvance&, const ListTriageAdvance&) = default;
};

// The triage of the open conversation (or of list rows when `scope` is present: the reader
// advanced at once and the rows are hidden provisionally).
struct ThreadTriage {
    std::vector<std::string> thread_ids;
    ConversationPosition position;
    std::optional<std::string> successor;
    std::optional<app::SnapshotScope> scope;
    std::uint64_t reader_generation = 0;
    friend bool operator==(const ThreadTriage&, const ThreadTriage&) = default;
};

}  // namespace parvex_client::triage
