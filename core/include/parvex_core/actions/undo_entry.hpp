// The undo of an account's last triage action, kept in memory by the engine.
#pragma once

#include <parvex_model/mail.hpp>

#include <string>
#include <utility>
#include <vector>

namespace parvex_core::actions::undo {

struct UndoEntry {
    // For every conversation the action changed: its state before and after.
    std::vector<std::pair<parvex_model::mail::Thread, parvex_model::mail::Thread>> changes;
    std::string label;  // names the action, e.g. "Marked Done"
    std::string detail;  // a second text the action may keep

    friend bool operator==(const UndoEntry&, const UndoEntry&) = default;
};

}  // namespace parvex_core::actions::undo
