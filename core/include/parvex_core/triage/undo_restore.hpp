// Undoing the account's last triage change: the begin step puts the stored conversations back
// (as far as nothing else changed them since) and stores the matching label changes, under the
// account's mailbox lock; the sending step sends them to Gmail, counts what settled and tells the
// user.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parvex_base/async/task.hpp"
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/error.hpp"

namespace parvex_core::actions::undo {

using parvex_base::async::Task;

inline constexpr std::string_view kNothingToUndo = "Nothing to undo.";

// The counts of an undo: done + waiting + failed = total; ok when nothing waits or failed. An
// outcome without counts (nothing was undone) is never ok.
struct UndoCounts {
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::uint64_t waiting = 0;
    std::uint64_t failed = 0;
    friend bool operator==(const UndoCounts&, const UndoCounts&) = default;
};
struct UndoResult {
    bool ok = false;
    std::optional<UndoCounts> counts;
    friend bool operator==(const UndoResult&, const UndoResult&) = default;
};

// What the begin step hands to the sending step.
struct PendingUndo {
    std::string account_id;
    std::string label;
    std::vector<std::string> operation_ids;
    std::uint64_t saved = 0;
    std::uint64_t total = 0;
};

using UndoSending = std::function<Task<EngineResult<UndoResult>>(
    std::shared_ptr<std::atomic<std::uint64_t>> progress)>;

// The begin step: the sending continuation and the number of conversations stored. With an
// expected id that is no longer the account's current one, or with no entry ("Nothing to undo."
// is posted then), the continuation does nothing and yields an outcome without counts.
Task<EngineResult<std::pair<UndoSending, std::uint64_t>>> begin_undo(
    std::shared_ptr<engine::Engine> engine, std::string account_id,
    std::optional<std::uint64_t> expected);

// The sending step.
Task<EngineResult<UndoResult>> send_undo(std::shared_ptr<engine::Engine> engine,
                                         PendingUndo pending,
                                         std::shared_ptr<std::atomic<std::uint64_t>> progress);

// The conversation as stored now with `before`'s labels and timers put back where `after` left
// them unchanged since.
parvex_model::mail::Thread restored_thread(const parvex_model::mail::Thread& stored,
                                           const parvex_model::mail::Thread& before,
                                           const parvex_model::mail::Thread& after);

}  // namespace parvex_core::actions::undo
