// The scan of the account's Gmail draft list: read page by page over passes, then worked out
// into the Gmail drafts that vanished and those that may need work.
#include "parvex_core/sending/draft_sync.hpp"

#include <algorithm>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::draft_sync {

using parvex_model::draft_sync::DraftScan;
using parvex_model::draft_sync::DraftScanItem;
using parvex_model::draft_sync::DraftSyncPending;

namespace {

constexpr std::uint32_t kScanContext = 0x000000;

// Works out a scan read to its end: the linked Gmail drafts not listed, and the listed drafts
// that changed since they were last in step (or have an upload into them under way).
void complete_scan(DraftSyncState& state) {
    DraftScan& scan = *state.scan;
    std::vector<std::string> missing;
    for (const auto& link : state.links) {
        const bool listed = std::any_of(scan.items.begin(), scan.items.end(),
                                        [&](const DraftScanItem& i) { return i.id == link.remote_id; });
        if (!listed)
            missing.push_back(link.remote_id);
    }
    std::erase_if(scan.items, [&](const DraftScanItem& item) {
        auto link = std::find_if(state.links.begin(), state.links.end(),
                                 [&](const DraftLink& l) { return l.remote_id == item.id; });
        if (link == state.links.end() || !item.message_id ||
            *item.message_id != link->remote_message_id)
            return false;
        return std::none_of(state.pending.begin(), state.pending.end(),
                            [&](const DraftSyncPending& p) { return p.remote_id == item.id; });
    });
    scan.missing = std::move(missing);
}

}  // namespace

Task<DraftSyncOutcome> DraftSyncRun::start_scan(DraftSyncState& state) {
    const bool no_markers = !session_->draft_markers.get().has_value();
    // The tokens held during that scan were lost with a restart: read the list again.
    if (no_markers && !state.pending.empty() && state.scan) {
        state.scan.reset();
        auto saving = save(state);
        auto saved = co_await std::move(saving);
        if (!saved.is_done())
            co_return saved;
    }
    if (no_markers || !state.scan)
        session_->draft_markers.set(std::set<std::string>{});
    co_return DraftSyncOutcome::done();
}

Task<DraftSyncOutcome> DraftSyncRun::inventory(DraftSyncState& state) {
    for (std::size_t page = 0; page < kPagesPerPass; ++page) {
        if (!state.scan)
            state.scan = DraftScan{};
        if (state.scan->complete)
            break;
        auto checking = enabled();
        auto on = co_await std::move(checking);
        if (!on.is_done())
            co_return on;
        const auto token = state.scan->page_token;
        auto listing = client_->list_drafts(token, kScanContext);
        auto listed = co_await std::move(listing);
        if (!listed.ok()) {
            auto error = std::move(listed).error();
            // Gmail no longer takes the page token: the next pass reads the list from the start.
            if (token && error.status == 400) {
                state.scan.reset();
                auto saving = save(state);
                auto saved = co_await std::move(saving);
                if (!saved.is_done())
                    co_return saved;
            }
            co_return DraftSyncOutcome::failed(EngineError(std::move(error)));
        }
        auto receiving = receive(state, std::move(listed).value());
        auto received = co_await std::move(receiving);
        if (!received.is_done())
            co_return received;
    }
    if (state.scan && state.scan->complete && !state.scan->missing) {
        complete_scan(state);
        auto saving = save(state);
        co_return co_await std::move(saving);
    }
    co_return DraftSyncOutcome::done();
}

Task<DraftSyncOutcome> DraftSyncRun::receive(DraftSyncState& state,
                                             parvex_gmail::drafts::DraftListing listing) {
    auto checking = enabled();
    auto on = co_await std::move(checking);
    if (!on.is_done())
        co_return on;
    if (!state.scan)
        state.scan = DraftScan{};
    DraftScan& scan = *state.scan;
    for (auto& [id, message_id] : listing.drafts) {
        auto item = std::find_if(scan.items.begin(), scan.items.end(),
                                 [&](const DraftScanItem& i) { return i.id == id; });
        if (item != scan.items.end())
            item->message_id = message_id;
        else
            scan.items.push_back(DraftScanItem{id, message_id});
    }
    if (listing.next_page_token) {
        const auto& next = *listing.next_page_token;
        if (std::find(scan.tokens.begin(), scan.tokens.end(), next) != scan.tokens.end()) {
            // A looping list must not keep a scan open.
            state.scan.reset();
            auto saving = save(state);
            auto saved = co_await std::move(saving);
            if (!saved.is_done())
                co_return saved;
            co_return DraftSyncOutcome::failed(
                EngineError::user_facing(std::string(kRepeatedCursorText)));
        }
        scan.page_token = next;
        scan.tokens.push_back(next);
    } else {
        scan.page_token.reset();
    }
    scan.complete = !listing.next_page_token;
    auto saving = save(state);
    co_return co_await std::move(saving);
}

}  // namespace parvex_core::draft_sync
