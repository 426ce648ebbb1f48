// The undo of each account's last triage action, kept in memory (never in the store): one entry
// per account, named by an undo id from one engine-wide counter. The tables are shared by every
// task of the engine; each operation holds its locks only for its own duration, never across a
// wait, and takes them in one order (entries, then ids).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_model/mail.hpp"

namespace parvex_core::actions::undo {

using UndoId = std::uint64_t;

struct UndoEntry {
    // For every conversation the action changed: its state before and after.
    std::vector<std::pair<parvex_model::mail::Thread, parvex_model::mail::Thread>> changes;
    std::string label;   // names the action for the user ("Marked Done")
    std::string notice;  // the second text the action keeps beside it

    friend bool operator==(const UndoEntry&, const UndoEntry&) = default;
};

class UndoTables {
  public:
    UndoTables() = default;
    UndoTables(const UndoTables&) = delete;
    UndoTables& operator=(const UndoTables&) = delete;

    // With an entry: replaces the account's entry and answers its new id. Without: removes the
    // account's entry and answers none. Either answer is also recorded in the calling task's
    // recording scope, when it runs in one.
    std::optional<UndoId> set(std::string_view account_id, std::optional<UndoEntry> entry);
    // A copy of the account's entry.
    std::optional<UndoEntry> entry(std::string_view account_id) const;
    // The id of the account's entry; none without an entry, whatever id was handed out last.
    std::optional<UndoId> id(std::string_view account_id) const;
    // Takes the labels out of every conversation of the account's entry, so that an undo never
    // brings back a label that no longer exists.
    void prune_labels(std::string_view account_id, const std::set<std::string>& label_ids);

  private:
    mutable std::mutex undos_mu_;
    std::map<std::string, UndoEntry, std::less<>> undos_;
    mutable std::mutex ids_mu_;  // taken only while undos_mu_ is held
    std::map<std::string, UndoId, std::less<>> undo_ids_;
    std::atomic<UndoId> counter_{1};
};

// Records the result of an undo-table change in the innermost recording scope of the calling
// task, if it runs inside one (see recording.hpp).
void record_in_scope(std::optional<UndoId> id);

}  // namespace parvex_core::actions::undo
