// Each session's label-directory, history-backfill and content-refresh state. Every field has
// its own lock or is atomic and is held only for one short read or write, never two at once and
// never across a wait.
#pragma once

#include "parvex_core/locked.hpp"

#include <parvex_base/async/notifier.hpp>
#include <parvex_model/labels.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parvex_core::mailbox {

// The outcome of one content refresh as its waiters see it: success, or the leader's error text.
struct RefreshOutcome {
    bool ok = true;
    std::string error;
};

// One running content refresh of one conversation, shared by the leader that performs it and
// every caller that waits for it.
struct ContentRefresh {
    std::shared_ptr<std::atomic<bool>> urgent = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<parvex_base::async::Notifier> notify =
        std::make_shared<parvex_base::async::Notifier>();
    std::shared_ptr<Locked<std::optional<RefreshOutcome>>> result =
        std::make_shared<Locked<std::optional<RefreshOutcome>>>();
};

// A conversation whose content download keeps failing: skipped by the background content step
// until `until`.
struct ContentFailure {
    std::int64_t until = 0;
    std::uint32_t count = 0;
};

struct BackfillState {
    Locked<std::map<std::string, ContentRefresh>> refreshes;
    Locked<std::optional<std::int64_t>> backfill_next_at;
    Locked<std::optional<std::int64_t>> labels_refreshed_at;
    Locked<std::optional<std::int64_t>> labels_wanted_at;
    std::atomic<std::uint64_t> cache_generation{0};
    Locked<std::optional<std::string>> backfill_error;
    Locked<std::vector<parvex_model::labels::MailLabel>> labels;
    std::atomic<bool> backfill_running{false};
    std::atomic<bool> labels_wanted{false};
    // Conversations whose background content download failed, with their back-off.
    Locked<std::map<std::string, ContentFailure>> content_failures;
    // Set while `cache_generation` moves, so a prefetch waiting in the request queue can be
    // called off with one atomic load.
    std::shared_ptr<std::atomic<bool>> downloads_paused = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace parvex_core::mailbox
