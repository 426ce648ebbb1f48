#include "labels_wanted.hpp"

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::triage {

parvex_base::async::Task<void> refresh_wanted_labels(engine::Engine& engine,
                                                     engine::Session& session) {
    session.backfill.labels_wanted.store(true);
    auto refreshing = engine.refresh_labels(session.account_id, engine::LabelRefresh::Wanted);
    auto refreshed = co_await std::move(refreshing);
    (void)refreshed;  // a failed or skipped refresh leaves the wish for the next sync turn
}

}  // namespace parvex_core::triage
