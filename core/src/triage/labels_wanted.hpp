// Asking for a fresh label directory when a label change met a label Gmail no longer has.
#pragma once

#include "parvex_base/async/task.hpp"
#include "parvex_core/engine/engine.hpp"

namespace parvex_core::triage {

// Sets the session's `labels_wanted` and runs a wanted refresh of the account's label directory;
// its outcome, errors included, is left to the directory's own bookkeeping.
parvex_base::async::Task<void> refresh_wanted_labels(engine::Engine& engine,
                                                     engine::Session& session);

}  // namespace parvex_core::triage
