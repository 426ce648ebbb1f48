// The offline-history backfill: one bounded step per call, driven by the background tick. Pages
// of conversations are listed and stored with the cursor (inbox first, then the offline range),
// then the content of stored conversations kept without it is downloaded five at a time.
#include "parvex_core/engine/engine.hpp"

#include <parvex_gmail/sync.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/cache.hpp>
#include <parvex_store/mailbox.hpp>

#include <algorithm>

namespace parvex_core::engine {

using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;
using parvex_model::cache::BackfillCursor;
using parvex_model::cache::BackfillPhase;
using parvex_model::cache::CacheSettings;
using parvex_store::Connection;
using parvex_store::StoreResult;

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kPageRetryMs = 60'000;
constexpr std::int64_t kContentRetryMs = 30'000;
constexpr std::size_t kContentBatch = 5;
// The backfill's Gmail requests: background work below the sync turn's.
constexpr std::uint32_t kBackfillContext = 0x000001;
// A conversation whose content download failed waits this long (doubling per failure, at most
// six hours) before the background content step tries it again.
constexpr std::int64_t kContentBackoffMs = 300'000;
constexpr std::int64_t kContentBackoffCapMs = 21'600'000;

template <typename T>
Task<EngineResult<T>> in_store(parvex_store::Store store, auto job) {
    auto running = parvex_store::co_with(std::move(store), std::move(job));
    auto r = co_await std::move(running);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    if constexpr (std::is_void_v<T>)
        co_return EngineResult<void>{};
    else
        co_return std::move(r).value();
}

template <typename T>
Task<EngineResult<T>> in_transaction(parvex_store::Store store, auto job) {
    auto running = parvex_store::co_atomic(std::move(store), std::move(job));
    auto r = co_await std::move(running);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    if constexpr (std::is_void_v<T>)
        co_return EngineResult<void>{};
    else
        co_return std::move(r).value();
}

// The stored cursor while it still fits the settings, else a fresh one; none while paused.
StoreResult<std::optional<BackfillCursor>> prepare_cursor(Connection& db,
                                                          std::string_view account_id,
                                                          std::int64_t now) {
    PARVEX_TRY(settings, parvex_store::cache::cache_settings(db, account_id));
    if (settings.paused)
        return std::optional<BackfillCursor>{};
    PARVEX_TRY(stored, parvex_store::cache::backfill(db, account_id));
    if (stored && (stored->phase == BackfillPhase::Complete || stored->range == settings.range))
        return stored;
    BackfillCursor fresh;
    fresh.range = settings.range;
    fresh.cutoff = settings.range.is_all()
                       ? 0
                       : std::max<std::int64_t>(0, now - static_cast<std::int64_t>(
                                                             *settings.range.days) * kDayMs);
    fresh.phase = BackfillPhase::Inbox;
    PARVEX_TRY_VOID(parvex_store::cache::set_backfill(db, account_id, fresh));
    return std::optional<BackfillCursor>(fresh);
}

// The search text of one listing page.
std::string page_query(const BackfillCursor& c) {
    if (c.phase == BackfillPhase::Inbox)
        return "in:inbox";
    if (c.range.is_all())
        return "-in:spam -in:trash";
    return "after:" + std::to_string(c.cutoff / 1000) + " -in:spam -in:trash";
}

struct Page {
    std::vector<std::string> ids;
    BackfillCursor after;
};

Task<EngineResult<Page>> list_page(std::shared_ptr<GmailClient> client, const BackfillCursor& c,
                                   const std::set<std::string>& stored) {
    if (c.phase == BackfillPhase::Complete)
        co_return Page{{}, c};
    if (c.cutoff < 0) {
        co_return parvex_base::Err{EngineError(GmailError::with_message(
            GmailErrorKind::Invalid, "Invalid offline history cutoff."))};
    }
    parvex_gmail::client::Query q = {
        {"maxResults", "5"}, {"q", page_query(c)}, {"includeSpamTrash", "false"}};
    if (c.page_token)
        q.emplace_back("pageToken", *c.page_token);
    auto listing = client->get<parvex_gmail::sync::ThreadList>("users/me/threads", std::move(q),
                                                               10, kBackfillContext);
    auto list = co_await std::move(listing);
    if (!list.ok())
        co_return parvex_base::Err{EngineError(std::move(list).error())};
    auto next = parvex_gmail::sync::next_token(
        list->next_page_token,
        c.page_token ? std::optional<std::string_view>(*c.page_token) : std::nullopt,
        c.previous_tokens);
    if (!next.ok())
        co_return parvex_base::Err{EngineError(std::move(next).error())};
    Page page;
    for (auto& id : parvex_gmail::sync::thread_ids(list->threads)) {
        if (!stored.contains(id) && std::find(page.ids.begin(), page.ids.end(), id) == page.ids.end())
            page.ids.push_back(std::move(id));
    }
    page.after = c;
    if (*next) {
        auto previous = c.previous_tokens.value_or(std::vector<std::string>{});
        if (c.page_token)
            previous.push_back(*c.page_token);
        page.after.page_token = *next;
        page.after.previous_tokens = std::move(previous);
    } else {
        page.after.phase =
            c.phase == BackfillPhase::Inbox ? BackfillPhase::Range : BackfillPhase::Complete;
        page.after.page_token.reset();
        page.after.previous_tokens.reset();
    }
    co_return page;
}

bool session_still(const std::shared_ptr<Session>& s, const std::shared_ptr<GmailClient>& client,
                   std::uint64_t generation) {
    return s->backfill.cache_generation.load() == generation && s->gmail() == client;
}

// Whether a failed content download says something about this conversation alone (and so
// should not hold the others back), rather than about the account or the network.
bool blames_conversation(const EngineError& e) {
    const auto* g = e.gmail();
    if (g == nullptr)
        return e.get<parvex_store::StoreError>() != nullptr || e.is<parvex_mime::MimeError>() ||
               e.is<parvex_model::ModelError>();
    switch (g->kind) {
        case GmailErrorKind::Cancelled:
        case GmailErrorKind::Quota:
        case GmailErrorKind::Offline:
        case GmailErrorKind::Stopped:
        case GmailErrorKind::Authentication:
        case GmailErrorKind::Permission:
            return false;
        default:
            return true;
    }
}

StoreResult<std::vector<std::string>> pending_content_ids(Connection& db,
                                                          std::string_view account_id,
                                                          std::int64_t limit) {
    PARVEX_TRY(stmt, db.prepare("SELECT id FROM threads WHERE account_id = ?1 AND body_hydrated = "
                                "0 ORDER BY sort_date DESC LIMIT ?2"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id, limit));
    std::vector<std::string> ids;
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        ids.push_back(stmt.text(0));
    }
    return ids;
}

}  // namespace

// The page step: one listing page, then its conversations one by one, each stored with the
// cursor so that the cursor moves on only with the page's last one. Takes over the held lock.
Task<EngineResult<bool>> Engine::backfill_page(std::shared_ptr<Session> s,
                                               std::shared_ptr<GmailClient> client,
                                               BackfillCursor cursor,
                                               parvex_base::async::Mutex::Guard held,
                                               std::uint64_t generation) {
    auto verifying = verify_identity(client, kBackfillContext);
    auto verified = co_await std::move(verifying);
    if (!verified.ok())
        co_return parvex_base::Err{std::move(verified).error()};
    auto reading_known = in_store<std::pair<std::vector<std::string>, std::set<std::string>>>(
        store_, [a = s->account_id](Connection& db) {
            return parvex_store::mailbox::known_ids(db, a);
        });
    auto known = co_await std::move(reading_known);
    if (!known.ok())
        co_return parvex_base::Err{std::move(known).error()};
    const std::set<std::string> stored(known->first.begin(), known->first.end());
    auto listing = list_page(client, cursor, stored);
    auto listed = co_await std::move(listing);
    if (!listed.ok())
        co_return parvex_base::Err{std::move(listed).error()};
    held.unlock();

    std::vector<std::optional<std::string>> items(listed->ids.begin(), listed->ids.end());
    if (items.empty())
        items.emplace_back();
    bool stored_any = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto lock_locking = s->mailbox_lock.lock();
        auto lock = co_await std::move(lock_locking);
        if (!session_still(s, client, generation))
            co_return stored_any;
        parvex_model::cache::BackfillResult page;
        page.cursor = i + 1 == items.size() ? listed->after : cursor;
        if (const auto& id = items[i]) {
            auto reading = in_store<std::optional<parvex_model::mail::Thread>>(
                store_, [a = s->account_id, id = *id](Connection& db) {
                    return parvex_store::mailbox::read_thread(db, a, id);
                });
            auto present = co_await std::move(reading);
            if (!present.ok())
                co_return parvex_base::Err{std::move(present).error()};
            if (!*present) {
                std::optional<std::set<std::string>> inbox;
                if (cursor.phase == BackfillPhase::Inbox)
                    inbox = std::set<std::string>{*id};
                auto fetching = client->fetch_metadata({*id}, std::move(inbox), kBackfillContext);
                auto fetched = co_await std::move(fetching);
                if (!fetched.ok())
                    co_return parvex_base::Err{EngineError(std::move(fetched).error())};
                page.threads = std::move(fetched->threads);
                for (auto& t : page.threads)
                    mark_bodies_pending(t);
                page.removed = std::move(fetched->gone);
            }
            if (!session_still(s, client, generation))
                co_return stored_any;
        }
        auto applying = in_transaction<std::optional<std::vector<parvex_model::mail::Thread>>>(
            store_, [a = s->account_id, page = std::move(page), overlay = store_.overlay()](
                        Connection& db) {
                return parvex_store::mailbox::apply_backfill(db, a, page, overlay);
            });
        auto applied = co_await std::move(applying);
        if (!applied.ok())
            co_return parvex_base::Err{std::move(applied).error()};
        if (*applied && !(*applied)->empty())
            stored_any = true;
    }
    co_return stored_any;
}

Task<EngineResult<bool>> Engine::load_history(std::string account_id) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    auto client = s->gmail();
    if (!client)
        co_return false;
    auto settings_read = in_store<CacheSettings>(store_, [a = account_id](Connection& db) {
        return parvex_store::cache::cache_settings(db, a);
    });
    auto settings = co_await std::move(settings_read);
    if (!settings.ok())
        co_return parvex_base::Err{std::move(settings).error()};
    if (settings->paused)
        co_return false;
    const std::int64_t at = now();
    if (auto next = s->backfill.backfill_next_at.get(); next && at < *next)
        co_return false;
    if (client->cooldown_until() > at)
        co_return false;
    const std::uint64_t generation = s->backfill.cache_generation.load();
    auto preparing = in_transaction<std::optional<BackfillCursor>>(
        store_, [a = account_id, at](Connection& db) { return prepare_cursor(db, a, at); });
    auto prepared = co_await std::move(preparing);
    if (!prepared.ok())
        co_return parvex_base::Err{std::move(prepared).error()};
    if (!*prepared)
        co_return false;
    if ((*prepared)->phase == BackfillPhase::Complete) {
        auto hydrating = hydrate_pending_bodies(s);
        co_return co_await std::move(hydrating);
    }

    auto held_locking = s->mailbox_lock.lock();

    auto held = co_await std::move(held_locking);
    auto again = in_store<CacheSettings>(store_, [a = account_id](Connection& db) {
        return parvex_store::cache::cache_settings(db, a);
    });
    settings = co_await std::move(again);
    if (!settings.ok())
        co_return parvex_base::Err{std::move(settings).error()};
    auto current = s->gmail();
    if (settings->paused || s->backfill.cache_generation.load() != generation || !current)
        co_return false;
    s->backfill.backfill_running.store(true, std::memory_order_release);
    auto stepping = backfill_page(s, current, **prepared, std::move(held), generation);
    auto stepped = co_await std::move(stepping);
    s->backfill.backfill_running.store(false, std::memory_order_release);
    if (stepped.ok()) {
        s->backfill.backfill_next_at.set(std::nullopt);
        s->backfill.backfill_error.set(std::nullopt);
        co_return stepped;
    }

    // A failed page step.
    auto failure = std::move(stepped).error();
    if (s->backfill.cache_generation.load() != generation)
        co_return false;
    const auto* g = failure.gmail();
    if (g != nullptr && (g->kind == GmailErrorKind::Authentication ||
                         g->kind == GmailErrorKind::Permission ||
                         g->kind == GmailErrorKind::Invalid)) {
        const bool until_sign_in = g->kind != GmailErrorKind::Invalid;
        auto pausing = in_transaction<bool>(
            store_, [a = account_id, s, current, generation, until_sign_in](
                        Connection& db) -> StoreResult<bool> {
                PARVEX_TRY(now_settings, parvex_store::cache::cache_settings(db, a));
                if (s->backfill.cache_generation.load() != generation)
                    return false;
                if (s->gmail() != current)
                    return false;
                if (now_settings.paused)
                    return true;
                CacheSettings paused{now_settings.range, true, until_sign_in};
                PARVEX_TRY_VOID(parvex_store::cache::set_cache_settings(db, a, paused));
                return true;
            });
        auto paused = co_await std::move(pausing);
        if (!paused.ok())
            co_return parvex_base::Err{std::move(paused).error()};
        if (!*paused)
            co_return false;
        s->backfill.downloads_paused->store(true);
        s->backfill.backfill_error.set(failure.message());
        s->backfill.backfill_next_at.set(std::nullopt);
        co_return parvex_base::Err{std::move(failure)};
    }
    s->backfill.backfill_error.set(failure.message());
    if (g != nullptr && g->kind == GmailErrorKind::Quota) {
        s->backfill.backfill_next_at.set(std::nullopt);
    } else {
        std::int64_t next = at + kPageRetryMs;
        if (g != nullptr && g->retry_at)
            next = std::max(next, *g->retry_at);
        s->backfill.backfill_next_at.set(next);
    }
    co_return parvex_base::Err{std::move(failure)};
}

Task<EngineResult<bool>> Engine::hydrate_pending_bodies(std::shared_ptr<Session> s) {
    const std::uint64_t generation = s->backfill.cache_generation.load();
    const std::int64_t at = now();
    // Conversations whose download failed lately wait for their back-off; the others go first,
    // so that one that always fails never holds back the rest.
    auto waiting = s->backfill.content_failures.with(
        [&](std::map<std::string, mailbox::ContentFailure>& failures) {
            std::erase_if(failures, [&](const auto& f) { return f.second.until <= at; });
            std::set<std::string> ids;
            for (const auto& [id, f] : failures)
                ids.insert(id);
            return ids;
        });
    auto listing = in_store<std::vector<std::string>>(
        store_, [a = s->account_id, limit = static_cast<std::int64_t>(kContentBatch + waiting.size())](
                    Connection& db) { return pending_content_ids(db, a, limit); });
    auto listed = co_await std::move(listing);
    if (!listed.ok())
        co_return parvex_base::Err{std::move(listed).error()};
    std::vector<std::string> ids;
    for (auto& id : *listed) {
        if (!waiting.contains(id) && ids.size() < kContentBatch)
            ids.push_back(std::move(id));
    }
    bool did = false;
    for (const auto& id : ids) {
        if (s->backfill.cache_generation.load() != generation)
            break;
        auto ensuring = ensure_thread_content(s->account_id, id, false);
        auto ensured = co_await std::move(ensuring);
        if (ensured.ok()) {
            did = true;
            s->backfill.content_failures.with(
                [&](std::map<std::string, mailbox::ContentFailure>& f) { f.erase(id); });
            continue;
        }
        auto e = std::move(ensured).error();
        if (e.is_gmail(GmailErrorKind::Cancelled))
            break;
        if (blames_conversation(e)) {
            s->backfill.content_failures.with(
                [&](std::map<std::string, mailbox::ContentFailure>& failures) {
                    auto& f = failures[id];
                    ++f.count;
                    std::int64_t wait = kContentBackoffMs;
                    for (std::uint32_t k = 1; k < f.count && wait < kContentBackoffCapMs; ++k)
                        wait *= 2;
                    f.until = at + std::min(wait, kContentBackoffCapMs);
                });
        }
        const auto* g = e.gmail();
        if (g != nullptr && g->kind == GmailErrorKind::Quota)
            s->backfill.backfill_next_at.set(std::nullopt);
        else if (g != nullptr && g->retry_at)
            s->backfill.backfill_next_at.set(*g->retry_at);
        else
            s->backfill.backfill_next_at.set(now() + kContentRetryMs);
        co_return parvex_base::Err{std::move(e)};
    }
    co_return did;
}

Task<EngineResult<bool>> Engine::resume_after_sign_in(std::string account_id) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    auto resuming = in_transaction<bool>(
        store_, [a = account_id, s](Connection& db) -> StoreResult<bool> {
            PARVEX_TRY(settings, parvex_store::cache::cache_settings(db, a));
            if (!settings.until_sign_in)
                return false;
            PARVEX_TRY_VOID(parvex_store::cache::set_cache_settings(
                db, a, CacheSettings{settings.range, false, false}));
            return true;
        });
    auto resumed = co_await std::move(resuming);
    if (!resumed.ok())
        co_return parvex_base::Err{std::move(resumed).error()};
    if (*resumed) {
        s->backfill.downloads_paused->store(false);
        s->backfill.cache_generation.fetch_add(1);
        s->backfill.backfill_error.set(std::nullopt);
        s->backfill.backfill_next_at.set(std::nullopt);
    }
    co_return *resumed;
}

}  // namespace parvex_core::engine
