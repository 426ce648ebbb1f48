#include "labels_wanted.hpp"

namespace parvex_core::triage {

parvex_base::async::Task<void> refresh_wanted_labels(engine::Engine&, engine::Session& session) {
    session.backfill.labels_wanted.store(true);
    co_return;
}

}  // namespace parvex_core::triage
