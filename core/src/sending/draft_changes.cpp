// The steps of a draft sync pass that bring Gmail's side into the store: importing a Gmail draft,
// unlinking (and deleting) a local draft, and a linked Gmail draft that vanished. A local edit
// since the last sync is never overwritten.
#include "parvex_core/sending/draft_sync.hpp"
#include "parvex_core/triage/payload.hpp"

#include <parvex_gmail/drafts.hpp>
#include <parvex_model/send_state.hpp>
#include <parvex_store/attachments.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/draft_sync.hpp>
#include <parvex_store/drafts.hpp>

#include <algorithm>
#include <limits>
#include <span>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::draft_sync {

using parvex_model::draft::DraftAttachment;
using parvex_model::draft_sync::DraftSyncPending;
using parvex_store::Connection;
using parvex_store::StoreResult;

namespace {

constexpr std::uint32_t kImportContext = 0x000000;
constexpr std::string_view kOctetStream = "application/octet-stream";

struct Fetched {
    DraftAttachment attachment;
    std::string bytes;
};

// The attachments of a Gmail draft within the import's byte limit; none means the import is
// skipped for this pass (too large, undecodable, or refused by Gmail as such).
struct FetchedAll {
    std::optional<EngineError> failure;
    std::optional<std::vector<Fetched>> attachments;
};

Task<FetchedAll> fetch_attachments(std::shared_ptr<GmailClient> client, const RemoteDraft& remote) {
    std::vector<Fetched> out;
    std::uint64_t total = 0;
    for (const auto& a : remote.attachments) {
        if (a.size > kImportByteLimit || total + a.size > kImportByteLimit)
            co_return FetchedAll{};
        std::string bytes;
        if (a.inline_data) {
            auto decoded = parvex_gmail::drafts::decode_base64url(*a.inline_data);
            if (!decoded)
                co_return FetchedAll{};
            bytes = std::move(*decoded);
        } else {
            const std::string& message = a.message_id.empty() ? remote.message_id : a.message_id;
            auto fetching = client->attachment_bytes(message, a.id, kImportContext);
            auto fetched = co_await std::move(fetching);
            if (!fetched.ok()) {
                const auto& e = fetched.error();
                if ((e.kind == parvex_gmail::GmailErrorKind::Oversized && !e.status) ||
                    e.status == 400 || e.status == 404)
                    co_return FetchedAll{};
                co_return FetchedAll{EngineError(std::move(fetched).error()), std::nullopt};
            }
            bytes = std::move(fetched).value();
        }
        total += bytes.size();
        if (total > kImportByteLimit)
            co_return FetchedAll{};
        DraftAttachment made;
        made.id = triage::payload::new_operation_id();
        made.name = a.name;
        made.content_type = a.content_type ? *a.content_type : std::string(kOctetStream);
        made.size = bytes.size();
        out.push_back(Fetched{std::move(made), std::move(bytes)});
    }
    co_return FetchedAll{std::nullopt, std::move(out)};
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

StoreResult<void> store_import(Connection& db, const std::string& account_id,
                               const DraftSyncState& state, const std::vector<Fetched>& fetched,
                               const Draft& draft) {
    PARVEX_TRY_VOID(parvex_store::draft_sync::save_draft_sync_state(db, account_id, state));
    for (const auto& f : fetched)
        PARVEX_TRY_VOID(
            parvex_store::attachments::save_attachment(db, account_id, f.attachment, bytes_of(f.bytes)));
    return parvex_store::drafts::save_draft(db, account_id, draft);
}

StoreResult<void> store_removal(Connection& db, const std::string& account_id,
                                const DraftSyncState& state, const std::string& local_id,
                                bool delete_local) {
    if (delete_local)
        PARVEX_TRY_VOID(parvex_store::drafts::delete_draft(db, account_id, local_id));
    return parvex_store::draft_sync::save_draft_sync_state(db, account_id, state);
}

void drop_links_of(DraftSyncState& state, const std::string& local_id) {
    std::erase_if(state.links, [&](const DraftLink& l) { return l.local_id == local_id; });
}

void drop_pending_of(DraftSyncState& state, const std::string& local_id) {
    std::erase_if(state.pending, [&](const DraftSyncPending& p) { return p.local_id == local_id; });
}

}  // namespace

Task<DraftSyncOutcome> DraftSyncRun::import(DraftSyncState& state, RemoteDraft remote,
                                            std::optional<DraftLink> link,
                                            std::optional<std::string> token) {
    auto fetching = fetch_attachments(client_, remote);
    auto fetched = co_await std::move(fetching);
    if (fetched.failure)
        co_return DraftSyncOutcome::failed(std::move(*fetched.failure));
    if (!fetched.attachments) {
        auto skipping = skip_import(state, std::move(link), std::move(token));
        co_return co_await std::move(skipping);
    }
    auto checking = enabled();
    auto on = co_await std::move(checking);
    if (!on.is_done())
        co_return on;

    std::string chosen = link ? link->local_id : remote.draft.id;
    auto reading = local(chosen);
    auto found = co_await std::move(reading);
    if (!found.outcome.is_done())
        co_return found.outcome;
    const std::optional<Draft>& existing = found.draft;
    bool unchanged_local = false;
    if (existing) {
        if (link && parvex_model::send_state::same_draft(*existing, link->baseline)) {
            unchanged_local = true;
        } else {
            // An edited local draft is left alone: the Gmail version becomes a second draft.
            if (link)
                drop_links_of(state, existing->id);
            chosen = "gmail-draft:" + remote.id + ":" + triage::payload::new_operation_id();
        }
    }

    Draft made = remote.draft;
    made.id = chosen;
    if (!fetched.attachments->empty()) {
        std::vector<DraftAttachment> list;
        for (const auto& f : *fetched.attachments)
            list.push_back(f.attachment);
        made.attachments = std::move(list);
    }
    if (existing && existing->id == chosen) {
        if (parvex_model::send_state::same_draft(*existing, made)) {
            made.updated_at = existing->updated_at;
        } else {
            const std::int64_t next =
                existing->updated_at == std::numeric_limits<std::int64_t>::max()
                    ? existing->updated_at
                    : existing->updated_at + 1;
            made.updated_at = std::max(made.updated_at, next);
        }
    }
    if (token)
        std::erase_if(state.pending, [&](const DraftSyncPending& p) { return p.token == *token; });

    if (is_empty_draft(made)) {
        if (link && !existing) {
            auto removing = remove(state, link->local_id, false);
            co_return co_await std::move(removing);
        }
        if (link && unchanged_local) {
            auto removing = remove(state, link->local_id, true);
            co_return co_await std::move(removing);
        }
        auto saving = save(state);
        co_return co_await std::move(saving);
    }

    std::erase_if(state.links, [&](const DraftLink& l) {
        return l.remote_id == remote.id || l.local_id == chosen;
    });
    state.links.push_back(DraftLink{chosen, remote.id, remote.message_id, made});
    auto storing = parvex_store::co_atomic(
        engine_->store(), [a = session_->account_id, st = state,
                           f = std::move(*fetched.attachments), d = made](Connection& db) {
            return store_import(db, a, st, f, d);
        });
    auto stored = co_await std::move(storing);
    if (!stored.ok())
        co_return DraftSyncOutcome::failed(EngineError(std::move(stored).error()));
    co_return DraftSyncOutcome::done();
}

Task<DraftSyncOutcome> DraftSyncRun::remove(DraftSyncState& state, std::string local_id,
                                            bool delete_local) {
    drop_links_of(state, local_id);
    auto removing = parvex_store::co_atomic(
        engine_->store(),
        [a = session_->account_id, st = state, id = local_id, delete_local](Connection& db) {
            return store_removal(db, a, st, id, delete_local);
        });
    auto removed = co_await std::move(removing);
    if (!removed.ok())
        co_return DraftSyncOutcome::failed(EngineError(std::move(removed).error()));
    co_return DraftSyncOutcome::done();
}

Task<DraftSyncOutcome> DraftSyncRun::missing(DraftSyncState& state, DraftLink link) {
    auto asking = reserved(link.local_id);
    auto r = co_await std::move(asking);
    if (!r.outcome.is_done())
        co_return r.outcome;
    if (r.reserved) {
        hold(state, link.local_id);
        co_return DraftSyncOutcome::done();
    }
    std::optional<DraftSyncPending> pending;
    if (auto it = std::find_if(state.pending.begin(), state.pending.end(),
                               [&](const DraftSyncPending& p) { return p.local_id == link.local_id; });
        it != state.pending.end())
        pending = *it;
    if (pending && pending->remote_id != std::optional<std::string>(link.remote_id))
        co_return DraftSyncOutcome::done();  // that upload is about another Gmail draft
    const Draft& reference = pending ? pending->baseline : link.baseline;

    auto reading = local(link.local_id);
    auto found = co_await std::move(reading);
    if (!found.outcome.is_done())
        co_return found.outcome;
    if (found.draft && !parvex_model::send_state::same_draft(*found.draft, reference)) {
        // Edited since: it stays, unlinked.
        drop_pending_of(state, link.local_id);
        drop_links_of(state, found.draft->id);
        auto saving = save(state);
        co_return co_await std::move(saving);
    }
    if (pending && found.draft) {
        auto fetching = client_->get_draft(link.remote_id, kImportContext);
        auto fetched = co_await std::move(fetching);
        if (!fetched.ok())
            co_return DraftSyncOutcome::failed(EngineError(std::move(fetched).error()));
        auto checking = enabled();
        auto on = co_await std::move(checking);
        if (!on.is_done())
            co_return on;
        if (*fetched)
            co_return DraftSyncOutcome::done();
    }
    drop_pending_of(state, link.local_id);
    auto removing = remove(state, link.local_id, found.draft.has_value());
    co_return co_await std::move(removing);
}

}  // namespace parvex_core::draft_sync
