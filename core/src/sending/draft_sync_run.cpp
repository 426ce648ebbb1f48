// The draft sync pass: its shared steps, the pass itself and its entry point.
#include "parvex_core/sending/draft_sync.hpp"

#include <parvex_diagnostics/log.hpp>
#include <parvex_gmail/sync.hpp>
#include <parvex_model/send_state.hpp>
#include <parvex_store/awaitable.hpp>

#include <algorithm>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::draft_sync {

using parvex_model::draft_sync::DraftSyncPending;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;

namespace {

constexpr parvex_diagnostics::Logger kDraftSyncLog{"parvex_core::draft_sync"};
// Draft sync is background work: the lowest priority, the default lane.
constexpr std::uint32_t kDraftSyncContext = 0x000000;

DraftSyncOutcome store_failed(parvex_store::StoreError e) {
    return DraftSyncOutcome::failed(EngineError(std::move(e)));
}

bool pending_for(const DraftSyncState& state, const std::string& local_id) {
    return std::any_of(state.pending.begin(), state.pending.end(),
                       [&](const DraftSyncPending& p) { return p.local_id == local_id; });
}

bool linked(const DraftSyncState& state, const std::string& local_id) {
    return std::any_of(state.links.begin(), state.links.end(),
                       [&](const DraftLink& l) { return l.local_id == local_id; });
}

}  // namespace

// ---- shared steps ----

Task<EngineResult<bool>> draft_sync_enabled(Engine& engine, std::string account_id) {
    auto reading = engine.preferences(std::move(account_id));
    auto prefs = co_await std::move(reading);
    if (!prefs.ok())
        co_return parvex_base::Err{std::move(prefs).error()};
    co_return prefs->sync_drafts;
}

Task<DraftSyncOutcome> DraftSyncRun::enabled() {
    auto asking = draft_sync_enabled(*engine_, session_->account_id);
    auto on = co_await std::move(asking);
    if (!on.ok())
        co_return DraftSyncOutcome::failed(std::move(on).error());
    co_return *on ? DraftSyncOutcome::done() : DraftSyncOutcome::disabled();
}

Task<DraftSyncRun::Local> DraftSyncRun::local(std::string id) {
    auto reading = parvex_store::co_call(engine_->store().draft(session_->account_id, std::move(id)));
    auto draft = co_await std::move(reading);
    if (!draft.ok())
        co_return Local{store_failed(std::move(draft).error()), std::nullopt};
    co_return Local{DraftSyncOutcome::done(), std::move(draft).value()};
}

Task<DraftSyncRun::Reserved> DraftSyncRun::reserved(std::string id) {
    auto listing = parvex_store::co_call(engine_->store().scheduled(session_->account_id));
    auto entries = co_await std::move(listing);
    if (!entries.ok())
        co_return Reserved{store_failed(std::move(entries).error()), false};
    if (std::any_of(entries->begin(), entries->end(),
                    [&](const auto& e) { return e.draft_id == id; }))
        co_return Reserved{DraftSyncOutcome::done(), true};
    auto reading = parvex_store::co_call(engine_->store().operations(session_->account_id));
    auto ops = co_await std::move(reading);
    if (!ops.ok())
        co_return Reserved{store_failed(std::move(ops).error()), false};
    const bool sending = std::any_of(ops->begin(), ops->end(), [&](const auto& op) {
        return op.kind == OperationKind::Send && op.draft_id == std::optional<std::string>(id) &&
               (op.state == SendState::Sending || op.state == SendState::OutcomeUnknown);
    });
    co_return Reserved{DraftSyncOutcome::done(), sending};
}

void DraftSyncRun::hold(const DraftSyncState& state, const std::string& local_id) {
    session_->draft_markers.with([&](std::optional<std::set<std::string>>& markers) {
        if (!markers)
            return;
        for (const auto& p : state.pending) {
            if (p.local_id == local_id)
                markers->insert(p.token);
        }
    });
}

Task<DraftSyncOutcome> DraftSyncRun::skip_import(DraftSyncState& state,
                                                 std::optional<DraftLink> link,
                                                 std::optional<std::string> token) {
    if (token)
        std::erase_if(state.pending, [&](const DraftSyncPending& p) { return p.token == *token; });
    if (link) {
        auto reading = local(link->local_id);
        auto found = co_await std::move(reading);
        if (!found.outcome.is_done())
            co_return found.outcome;
        if (found.draft && !parvex_model::send_state::same_draft(*found.draft, link->baseline))
            std::erase_if(state.links,
                          [&](const DraftLink& l) { return l.local_id == link->local_id; });
    }
    auto saving = save(state);
    co_return co_await std::move(saving);
}

Task<DraftSyncOutcome> DraftSyncRun::save(const DraftSyncState& state) {
    auto saving = parvex_store::co_call(
        engine_->store().save_draft_sync_state(session_->account_id, state));
    auto saved = co_await std::move(saving);
    if (!saved.ok())
        co_return store_failed(std::move(saved).error());
    co_return DraftSyncOutcome::done();
}

Task<parvex_gmail::requests::GmailResult<void>> DraftSyncRun::delete_remote(std::string remote_id) {
    using R = parvex_gmail::requests::GmailResult<void>;
    auto deleting = client_->safe_request<parvex_gmail::client::Ignored>(
        "users/me/drafts/" + parvex_gmail::sync::path_segment(remote_id), {}, std::nullopt,
        parvex_gmail::requests::Ticket::make(kDraftSyncContext), "DELETE", 10, 0);
    auto deleted = co_await std::move(deleting);
    if (!deleted.ok() && deleted.error().status != 404)
        co_return R{parvex_base::Err{std::move(deleted).error()}};
    co_return R{};
}

std::set<std::string> ids_under_scan(const DraftSyncState& state) {
    std::set<std::string> out;
    if (!state.scan)
        return out;
    for (const auto& item : state.scan->items)
        out.insert(item.id);
    if (state.scan->missing)
        out.insert(state.scan->missing->begin(), state.scan->missing->end());
    return out;
}

// ---- the pass ----

// Every step below answers an outcome; anything but Done ends the pass with it.
#define PARVEX_DRAFT_STEP(expr)                          \
    do {                                                 \
        auto parvex_step_task_ = (expr);                 \
        auto parvex_step_ = co_await std::move(parvex_step_task_); \
        if (!parvex_step_.is_done())                     \
            co_return parvex_step_;                      \
    } while (0)

Task<DraftSyncOutcome> DraftSyncRun::run() {
    PARVEX_DRAFT_STEP(enabled());
    auto loading = parvex_store::co_call(engine_->store().draft_sync_state(session_->account_id));
    auto loaded = co_await std::move(loading);
    if (!loaded.ok())
        co_return store_failed(std::move(loaded).error());
    DraftSyncState state = std::move(loaded).value();

    PARVEX_DRAFT_STEP(start_scan(state));
    PARVEX_DRAFT_STEP(inventory(state));
    if (!state.scan || !state.scan->complete)
        co_return DraftSyncOutcome::done();

    PARVEX_DRAFT_STEP(settle_vanished(state));
    PARVEX_DRAFT_STEP(settle_listed(state));
    const auto under_scan = ids_under_scan(state);
    std::size_t actions = 0;
    PARVEX_DRAFT_STEP(walk_links(state, actions, under_scan));
    PARVEX_DRAFT_STEP(walk_unlinked(state, actions));
    PARVEX_DRAFT_STEP(settle_pending(state));
    auto saving = save(state);
    co_return co_await std::move(saving);
}

// Linked Gmail drafts the scan no longer lists.
Task<DraftSyncOutcome> DraftSyncRun::settle_vanished(DraftSyncState& state) {
    PARVEX_DRAFT_STEP(enabled());
    const auto vanished = state.scan->missing.value_or(std::vector<std::string>{});
    const std::vector<std::string> ids(
        vanished.begin(), vanished.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min(vanished.size(), kVanishedPerPass)));
    for (const auto& id : ids) {
        auto link = std::find_if(state.links.begin(), state.links.end(),
                                 [&](const DraftLink& l) { return l.remote_id == id; });
        if (link != state.links.end())
            PARVEX_DRAFT_STEP(missing(state, *link));
        if (state.scan && state.scan->missing)
            std::erase(*state.scan->missing, id);
        PARVEX_DRAFT_STEP(save(state));
    }
    co_return DraftSyncOutcome::done();
}

// Listed Gmail drafts that may need work, each fetched once.
Task<DraftSyncOutcome> DraftSyncRun::settle_listed(DraftSyncState& state) {
    std::vector<std::string> ids;
    for (const auto& item : state.scan->items) {
        if (ids.size() == kListedPerPass)
            break;
        ids.push_back(item.id);
    }
    for (const auto& id : ids) {
        auto step = listed_step(state, id);
        auto outcome = co_await std::move(step);
        if (!outcome.is_done())
            co_return outcome;
        if (state.scan)
            std::erase_if(state.scan->items, [&](const auto& item) { return item.id == id; });
        PARVEX_DRAFT_STEP(save(state));
    }
    co_return DraftSyncOutcome::done();
}

Task<DraftSyncOutcome> DraftSyncRun::listed_step(DraftSyncState& state, std::string id) {
    PARVEX_DRAFT_STEP(enabled());
    std::optional<DraftLink> link;
    if (auto it = std::find_if(state.links.begin(), state.links.end(),
                               [&](const DraftLink& l) { return l.remote_id == id; });
        it != state.links.end())
        link = *it;
    if (link) {
        auto asking = reserved(link->local_id);
        auto r = co_await std::move(asking);
        if (!r.outcome.is_done())
            co_return r.outcome;
        if (r.reserved) {
            hold(state, link->local_id);
            co_return DraftSyncOutcome::done();
        }
    }
    auto fetching = client_->get_draft(id, kDraftSyncContext);
    auto fetched = co_await std::move(fetching);
    if (!fetched.ok()) {
        if (fetched.error().kind == parvex_gmail::GmailErrorKind::Oversized &&
            !fetched.error().status) {
            auto skipping = skip_import(state, link, std::nullopt);
            co_return co_await std::move(skipping);
        }
        co_return DraftSyncOutcome::failed(EngineError(std::move(fetched).error()));
    }
    PARVEX_DRAFT_STEP(enabled());
    if (!*fetched) {
        if (link) {
            auto handling = missing(state, *link);
            co_return co_await std::move(handling);
        }
        co_return DraftSyncOutcome::done();
    }
    RemoteDraft remote = std::move(**fetched);
    if (remote.local_id) {
        auto pending = std::find_if(state.pending.begin(), state.pending.end(),
                                    [&](const DraftSyncPending& p) { return p.token == *remote.local_id; });
        if (pending != state.pending.end()) {
            const DraftSyncPending held = *pending;
            auto asking = reserved(held.local_id);
            auto r = co_await std::move(asking);
            if (!r.outcome.is_done())
                co_return r.outcome;
            if (r.reserved) {
                hold(state, held.local_id);
                co_return DraftSyncOutcome::done();
            }
            DraftLink made{held.local_id, remote.id, remote.message_id, held.baseline};
            std::string token = held.token;
            auto importing = import(state, std::move(remote), std::move(made), std::move(token));
            co_return co_await std::move(importing);
        }
    }
    const bool upload_pending =
        std::any_of(state.pending.begin(), state.pending.end(),
                    [&](const DraftSyncPending& p) { return p.remote_id == std::optional(id); });
    if (upload_pending)
        co_return DraftSyncOutcome::done();
    if (link && link->remote_message_id == remote.message_id)
        co_return DraftSyncOutcome::done();
    auto importing = import(state, std::move(remote), link, std::nullopt);
    co_return co_await std::move(importing);
}

// Linked local drafts: local edits uploaded, local deletions carried to Gmail.
Task<DraftSyncOutcome> DraftSyncRun::walk_links(DraftSyncState& state, std::size_t& actions,
                                                const std::set<std::string>& under_scan) {
    const std::vector<DraftLink> links = state.links;
    for (const auto& link : links) {
        PARVEX_DRAFT_STEP(enabled());
        if (actions >= kActionsPerPass)
            break;
        if (under_scan.count(link.remote_id) != 0 || pending_for(state, link.local_id))
            continue;
        auto asking = reserved(link.local_id);
        auto r = co_await std::move(asking);
        if (!r.outcome.is_done())
            co_return r.outcome;
        if (r.reserved)
            continue;
        auto reading = local(link.local_id);
        auto found = co_await std::move(reading);
        if (!found.outcome.is_done())
            co_return found.outcome;
        if (found.draft) {
            if (parvex_model::send_state::same_draft(*found.draft, link.baseline) ||
                !addressable(*found.draft))
                continue;
            ++actions;
            PARVEX_DRAFT_STEP(upload(state, std::move(*found.draft), link));
            continue;
        }
        ++actions;
        auto fetching = client_->get_draft(link.remote_id, kDraftSyncContext);
        auto fetched = co_await std::move(fetching);
        if (!fetched.ok())
            co_return DraftSyncOutcome::failed(EngineError(std::move(fetched).error()));
        PARVEX_DRAFT_STEP(enabled());
        if (*fetched && (*fetched)->message_id != link.remote_message_id) {
            // Edited in Gmail after the local deletion: the Gmail version comes back.
            PARVEX_DRAFT_STEP(import(state, std::move(**fetched), link, std::nullopt));
            continue;
        }
        if (*fetched) {
            auto deleting = delete_remote(link.remote_id);
            auto deleted = co_await std::move(deleting);
            if (!deleted.ok())
                co_return DraftSyncOutcome::failed(EngineError(std::move(deleted).error()));
        }
        PARVEX_DRAFT_STEP(remove(state, link.local_id, false));
    }
    co_return DraftSyncOutcome::done();
}

// Local drafts without a Gmail draft yet.
Task<DraftSyncOutcome> DraftSyncRun::walk_unlinked(DraftSyncState& state, std::size_t& actions) {
    auto reading = parvex_store::co_call(engine_->store().drafts(session_->account_id));
    auto drafts = co_await std::move(reading);
    if (!drafts.ok())
        co_return store_failed(std::move(drafts).error());
    for (auto& draft : *drafts) {
        PARVEX_DRAFT_STEP(enabled());
        if (actions >= kActionsPerPass)
            break;
        if (is_empty_draft(draft) || !addressable(draft) || linked(state, draft.id) ||
            pending_for(state, draft.id))
            continue;
        const bool unedited = session_->unedited_drafts.with(
            [&](const std::set<std::string>& ids) { return ids.count(draft.id) != 0; });
        if (unedited)
            continue;
        auto asking = reserved(draft.id);
        auto r = co_await std::move(asking);
        if (!r.outcome.is_done())
            co_return r.outcome;
        if (r.reserved)
            continue;
        ++actions;
        PARVEX_DRAFT_STEP(upload(state, std::move(draft), std::nullopt));
    }
    co_return DraftSyncOutcome::done();
}

// Once a whole scan went by: pending uploads whose Gmail draft never turned up are dropped,
// unless their token was seen or their draft is held, and the next pass starts a new scan.
Task<DraftSyncOutcome> DraftSyncRun::settle_pending(DraftSyncState& state) {
    if (!state.scan || !state.scan->items.empty() ||
        (state.scan->missing && !state.scan->missing->empty()))
        co_return DraftSyncOutcome::done();
    const auto markers = session_->draft_markers.get().value_or(std::set<std::string>{});
    std::vector<DraftSyncPending> kept;
    for (const auto& p : state.pending) {
        bool keep = markers.count(p.token) != 0;
        if (!keep) {
            auto asking = reserved(p.local_id);
            auto r = co_await std::move(asking);
            if (!r.outcome.is_done())
                co_return r.outcome;
            keep = r.reserved;
        }
        if (keep)
            kept.push_back(p);
    }
    state.pending = std::move(kept);
    state.scan.reset();
    co_return DraftSyncOutcome::done();
}

#undef PARVEX_DRAFT_STEP

// ---- the entry point ----

Task<EngineResult<std::optional<std::string>>> sync_drafts(std::shared_ptr<Engine> engine,
                                                           std::string account_id) {
    using R = EngineResult<std::optional<std::string>>;
    auto found = engine->session(account_id);
    if (!found.ok())
        co_return R{parvex_base::Err{std::move(found).error()}};
    auto s = std::move(found).value();
    bool on = false;
    if (s->is_gmail()) {
        auto asking = draft_sync_enabled(*engine, s->account_id);
        auto enabled = co_await std::move(asking);
        if (!enabled.ok())
            co_return R{parvex_base::Err{std::move(enabled).error()}};
        on = *enabled;
    }
    if (!on) {
        const bool had = s->sync.with([](background::SyncStatus& st) {
            return std::exchange(st.draft_error, std::nullopt).has_value();
        });
        if (had)
            engine->changed(s->account_id);
        co_return std::optional<std::string>{};
    }

    auto locking = s->mailbox_lock.lock();
    auto lock = co_await std::move(locking);
    auto asking = draft_sync_enabled(*engine, s->account_id);
    auto enabled = co_await std::move(asking);
    if (!enabled.ok())
        co_return R{parvex_base::Err{std::move(enabled).error()}};
    if (!*enabled)
        co_return std::optional<std::string>{};
    const auto generation = s->sync_status().draft_generation;
    auto client = s->gmail();
    if (!client)
        co_return std::optional<std::string>{};
    auto verifying = engine->verify_identity(client, kDraftSyncContext);
    auto verified = co_await std::move(verifying);
    if (!verified.ok())
        co_return R{parvex_base::Err{std::move(verified).error()}};

    DraftSyncRun pass(engine, s, client);
    auto running = pass.run();
    auto outcome = co_await std::move(running);
    std::optional<std::string> message;
    if (const auto* e = outcome.error()) {
        message = e->message();
        kDraftSyncLog.warn("draft_sync_failed", {{"category", "sync"},
                                                 {"account_id", s->account_id},
                                                 {"error_kind", e->error_kind()}});
    }
    bool announce = false;
    const bool current = s->sync.with([&](background::SyncStatus& st) {
        if (st.draft_generation != generation)
            return false;
        announce = st.draft_error != message;
        st.draft_error = message;
        return true;
    });
    lock.unlock();
    if (announce)
        engine->changed(s->account_id);
    if (!current)
        co_return std::optional<std::string>{};
    co_return message;
}

}  // namespace parvex_core::draft_sync
