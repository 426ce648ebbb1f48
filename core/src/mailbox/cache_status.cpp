// The offline-history settings of an account and the status the client shows for them.
#include "parvex_core/engine/engine.hpp"

#include <parvex_store/awaitable.hpp>
#include <parvex_store/cache.hpp>
#include <parvex_store/cursor.hpp>

namespace parvex_core::engine {

using parvex_model::cache::BackfillCursor;
using parvex_model::cache::BackfillPhase;
using parvex_model::cache::CacheSettings;
using parvex_model::cache::OfflineRange;
using parvex_store::Connection;
using parvex_store::StoreResult;

Task<EngineResult<void>> Engine::set_cache_settings(std::string account_id, OfflineRange range,
                                                    bool paused) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    auto storing = parvex_store::co_atomic(
        store_, [a = account_id, range, paused, s](Connection& db) -> StoreResult<void> {
            PARVEX_TRY(current, parvex_store::cache::cache_settings(db, a));
            const bool range_changes = current.range != range;
            const bool until_sign_in =
                paused && current.paused && current.until_sign_in && range_changes;
            PARVEX_TRY_VOID(parvex_store::cache::set_cache_settings(
                db, a, CacheSettings{range, paused, until_sign_in}));
            if (range_changes)
                PARVEX_TRY_VOID(parvex_store::cache::set_backfill(db, a, std::nullopt));
            // Raised inside the transaction, before the commit: background work that started
            // under the old settings stops.
            s->backfill.cache_generation.fetch_add(1);
            return {};
        });
    auto stored = co_await std::move(storing);
    if (!stored.ok())
        co_return parvex_base::Err{EngineError(std::move(stored).error())};
    s->backfill.downloads_paused->store(paused);
    s->backfill.backfill_error.set(std::nullopt);
    s->backfill.backfill_next_at.set(std::nullopt);
    co_return EngineResult<void>{};
}

Task<EngineResult<CacheStatus>> Engine::cache_status_with_session_flags(
    std::shared_ptr<Session> s, parvex_store::list_rows::CacheFlags flags) {
    const std::int64_t at = now();
    struct Read {
        CacheSettings settings;
        std::optional<BackfillCursor> cursor;
    };
    auto reading = parvex_store::co_read(store_, [a = s->account_id](Connection& db)
                                                     -> StoreResult<Read> {
        PARVEX_TRY(settings, parvex_store::cache::cache_settings(db, a));
        PARVEX_TRY(cursor, parvex_store::cache::backfill(db, a));
        return Read{settings, std::move(cursor)};
    });
    auto read = co_await std::move(reading);
    if (!read.ok())
        co_return parvex_base::Err{EngineError(std::move(read).error())};
    const auto& settings = read->settings;
    const auto& cursor = read->cursor;

    const bool demo = s->mode == "demo";
    const bool history_complete = cursor && cursor->phase == BackfillPhase::Complete;
    const bool inbox_complete =
        demo ? true
             : (!cursor || cursor->phase == BackfillPhase::Inbox ? false
                                                                 : !flags.incomplete_inbox);
    const bool settled = demo || (history_complete && !flags.incomplete);
    const bool ready = settled && !flags.pending_body;
    const std::string range_text =
        settings.range.is_all()
            ? std::string("all mail except Spam and Trash")
            : "Inbox and the last " + std::to_string(*settings.range.days) + " days";
    auto client = s->gmail();
    const auto next_at = s->backfill.backfill_next_at.get();
    const bool retry_wait =
        (next_at && *next_at > at) || (client && client->cooldown_until() > at);
    const bool downloading = s->backfill.backfill_running.load(std::memory_order_acquire);
    const auto problem = s->backfill.backfill_error.get();

    CacheStatus st;
    st.inbox_complete = inbox_complete;
    if (downloading)
        st.state = "downloading";
    else if (retry_wait || settings.paused || problem)
        st.state = "paused";
    else if (ready)
        st.state = "complete";
    else
        st.state = "idle";

    if (settings.paused && settings.until_sign_in)
        st.message = "Downloads paused until you sign in again.";
    else if (problem)
        st.message = *problem;
    else if (settings.paused)
        st.message = "Automatic downloads paused";
    else if (retry_wait)
        st.message = "Older downloads will resume after the retry time";
    else if (history_complete && flags.incomplete)
        st.message = "Offline history has conversations with incomplete content";
    else if (settled && flags.pending_body)
        st.message = "Mail list downloaded \u00b7 downloading message contents";
    else if (ready)
        st.message = demo ? std::string("Demo mailbox") : "Available offline: " + range_text;
    else if (downloading)
        st.message = std::string("Downloading ") + (inbox_complete ? "older mail" : "Inbox");
    else
        st.message = "Offline history incomplete";

    bool busy = downloading;
    if (!busy) {
        if (auto triage = s->triage_lock.try_lock()) {
            triage->unlock();
            if (auto mailbox = s->mailbox_lock.try_lock())
                mailbox->unlock();
            else
                busy = true;
        } else {
            busy = true;
        }
    }
    if (s->is_gmail() && client && !retry_wait && !busy) {
        auto reading_cursor = parvex_store::co_with(store_, [a = s->account_id](Connection& db) {
            return parvex_store::cursor::cursor(db, a);
        });
        auto sync_cursor = co_await std::move(reading_cursor);
        if (!sync_cursor.ok())
            co_return parvex_base::Err{EngineError(std::move(sync_cursor).error())};
        st.can_load_more = !sync_cursor->complete.value_or(false);
    }
    co_return st;
}

}  // namespace parvex_core::engine
