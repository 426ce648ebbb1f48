// Conversation content on demand: the stored copy's missing content is downloaded once however
// many callers ask, merged into the store, and announced. A prefetch gives way as soon as offline
// downloads are paused or the offline settings change; a read the user waits for never does.
#include "parvex_core/engine/engine.hpp"

#include <parvex_gmail/mailbox.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/mailbox.hpp>

#include <algorithm>

namespace parvex_core::engine {

using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;
using parvex_model::mail::ContentState;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using parvex_store::Connection;
using parvex_store::StoreResult;

namespace {

constexpr std::string_view kReadCancelled = "The conversation read was cancelled.";
constexpr std::string_view kSafeLimitBody =
    "This conversation exceeds the safe download limit. Read its full contents in Gmail.";
constexpr std::uint32_t kPrefetchContext = 0x010001;
constexpr std::int64_t kMissingMemoryMs = 600'000;
constexpr std::size_t kMissingLimit = 256;
constexpr std::string_view kOlderThanKept =
    "This conversation is older than the mail kept on this device. Raise Downloaded email limit "
    "in Settings to open it.";

// Cleans up after a leader that stops before publishing its outcome: the entry goes, waiters
// learn that the read was cancelled.
class RefreshGuard {
  public:
    RefreshGuard(std::string id, std::shared_ptr<Session> session, mailbox::ContentRefresh entry)
        : id_(std::move(id)), session_(std::move(session)), entry_(std::move(entry)) {}
    RefreshGuard(const RefreshGuard&) = delete;
    RefreshGuard& operator=(const RefreshGuard&) = delete;
    ~RefreshGuard() {
        if (!armed_)
            return;
        remove_entry();
        entry_.result->with([](std::optional<mailbox::RefreshOutcome>& r) {
            if (!r)
                r = mailbox::RefreshOutcome{false, std::string(kReadCancelled)};
        });
        entry_.notify->notify_all();
    }

    // Publishes the leader's own outcome: entry removed, result stored, waiters woken.
    void finish(const EngineResult<void>& outcome) {
        armed_ = false;
        remove_entry();
        entry_.result->set(outcome.ok()
                               ? mailbox::RefreshOutcome{true, {}}
                               : mailbox::RefreshOutcome{false, outcome.error().message()});
        entry_.notify->notify_all();
    }

  private:
    void remove_entry() {
        session_->backfill.refreshes.with([&](std::map<std::string, mailbox::ContentRefresh>& m) {
            auto it = m.find(id_);
            if (it != m.end() && it->second.result == entry_.result)
                m.erase(it);
        });
    }

    std::string id_;
    std::shared_ptr<Session> session_;
    mailbox::ContentRefresh entry_;
    bool armed_ = true;
};

// Merges the fetched messages into the stored conversation; true when the stored copy changed.
StoreResult<bool> merge_content(Connection& db, std::string_view account_id,
                                std::string_view thread_id, const Thread& fetched) {
    PARVEX_TRY(found, parvex_store::mailbox::read_threads(
                          db, account_id, std::vector<std::string>{std::string(thread_id)}, false));
    if (found.empty())
        return false;
    const Thread stored = found.back();
    if (!needs_content(stored))
        return false;
    const bool cut_down =
        fetched.metadata_unavailable.value_or(false) || fetched.metadata_incomplete.value_or(false);
    Thread merged = stored;
    for (auto& m : merged.messages) {
        auto it = std::find_if(fetched.messages.begin(), fetched.messages.end(),
                               [&](const Message& f) { return f.id == m.id; });
        if (it != fetched.messages.end()) {
            auto labels = m.labels;
            m = *it;
            m.labels = std::move(labels);
        } else if (cut_down) {
            m.body = std::string(kSafeLimitBody);
            m.html.reset();
            m.content_state = ContentState::Oversized;
        }
    }
    merged.body_hydrated = std::none_of(merged.messages.begin(), merged.messages.end(),
                                        [](const Message& m) {
                                            return m.content_state == ContentState::Pending;
                                        });
    PARVEX_TRY_VOID(parvex_store::mailbox::put_thread(db, account_id, merged));
    return merged != stored;
}

}  // namespace

Task<EngineResult<void>> Engine::ensure_thread_content(std::string account_id,
                                                       std::string thread_id, bool urgent) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    auto client = s->gmail();
    if (!client)
        co_return EngineResult<void>{};
    auto reading = thread(account_id, thread_id);
    auto stored = co_await std::move(reading);
    if (!stored.ok())
        co_return parvex_base::Err{std::move(stored).error()};
    if (!*stored || !needs_content(**stored))
        co_return EngineResult<void>{};

    mailbox::ContentRefresh entry;
    const bool leader = s->backfill.refreshes.with(
        [&](std::map<std::string, mailbox::ContentRefresh>& m) {
            auto it = m.find(thread_id);
            if (it != m.end()) {
                if (urgent) {
                    it->second.urgent->store(true);
                    client->promote_read(thread_id);
                }
                entry = it->second;
                return false;
            }
            entry.urgent->store(urgent);
            m.emplace(thread_id, entry);
            return true;
        });

    if (!leader) {
        for (;;) {
            auto registration = entry.notify->register_waiter();
            auto outcome = entry.result->get();
            if (outcome) {
                if (outcome->ok)
                    co_return EngineResult<void>{};
                co_return parvex_base::Err{EngineError::user_facing(outcome->error)};
            }
            auto waiting = registration.wait();
            co_await std::move(waiting);
        }
    }

    RefreshGuard guard(thread_id, s, entry);
    const std::uint64_t generation = s->backfill.cache_generation.load();
    // Asked while the read waits in the request queue: atomic loads only.
    auto cancelled = [urgent_flag = entry.urgent, s, generation] {
        if (urgent_flag->load())
            return false;
        if (s->backfill.cache_generation.load() != generation)
            return true;
        return s->backfill.downloads_paused->load();
    };
    const bool urgent_now = entry.urgent->load();
    auto fetching = client->thread_shared(
        thread_id, urgent_now ? parvex_gmail::requests::kUrgent : kPrefetchContext, cancelled);
    auto fetched = co_await std::move(fetching);
    EngineResult<void> outcome;
    if (!fetched.ok()) {
        outcome = parvex_base::Err{EngineError(std::move(fetched).error())};
    } else if (cancelled()) {
        outcome = parvex_base::Err{EngineError(GmailError::make(GmailErrorKind::Cancelled))};
    } else {
        auto merging = parvex_store::co_atomic(
            store_, [a = account_id, id = thread_id, t = std::move(fetched).value()](
                        Connection& db) { return merge_content(db, a, id, t); });
        auto merged = co_await std::move(merging);
        if (!merged.ok()) {
            outcome = parvex_base::Err{EngineError(std::move(merged).error())};
        } else if (*merged) {
            changed(account_id);
        }
    }
    guard.finish(outcome);
    co_return outcome;
}

Task<EngineResult<std::optional<Thread>>> Engine::fetch_missing_thread(std::string account_id,
                                                                       std::string thread_id) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    auto held = co_await s->missing_lock.lock();
    // Another read may have stored it while this one waited.
    auto rereading = parvex_store::co_read(store_, [account_id, thread_id](Connection& db) {
        return parvex_store::mailbox::read_thread(db, account_id, thread_id);
    });
    auto reread = co_await std::move(rereading);
    if (!reread.ok())
        co_return parvex_base::Err{EngineError(std::move(reread).error())};
    if (*reread)
        co_return std::move(reread).value();
    // Without a Gmail connection (a demo account) there is nothing to fetch it from.
    auto client = s->gmail();
    if (!client)
        co_return std::optional<Thread>{};
    const std::int64_t at = now();
    const bool remembered = s->missing.with([&](std::map<std::string, std::int64_t>& m) {
        std::erase_if(m, [&](const auto& e) { return at - e.second >= kMissingMemoryMs; });
        return m.contains(thread_id);
    });
    if (remembered)
        co_return std::optional<Thread>{};
    auto reading = client->thread_with_ticket(
        thread_id, parvex_gmail::requests::Ticket::make(parvex_gmail::requests::kUrgent));
    auto read = co_await std::move(reading);
    if (!read.ok()) {
        if (read.error().status == 404) {
            s->missing.with([&](std::map<std::string, std::int64_t>& m) {
                if (m.size() < kMissingLimit || m.contains(thread_id))
                    m[thread_id] = at;
            });
            co_return std::optional<Thread>{};
        }
        co_return parvex_base::Err{EngineError(std::move(read).error())};
    }
    if (read->id != thread_id)
        co_return parvex_base::Err{EngineError(GmailError::make(GmailErrorKind::Invalid))};
    auto storing = parvex_store::co_atomic(
        store_, [a = account_id, t = std::move(read).value()](
                    Connection& db) -> StoreResult<std::optional<Thread>> {
            PARVEX_TRY(existing, parvex_store::mailbox::read_threads(
                                     db, a, std::vector<std::string>{t.id}, false));
            if (!existing.empty())
                return std::optional<Thread>(std::move(existing.back()));
            PARVEX_TRY_VOID(parvex_store::mailbox::put_thread(db, a, t));
            PARVEX_TRY(again, parvex_store::mailbox::read_threads(
                                  db, a, std::vector<std::string>{t.id}, false));
            if (again.empty())
                return std::optional<Thread>{};
            return std::optional<Thread>(std::move(again.back()));
        });
    auto stored = co_await std::move(storing);
    if (!stored.ok())
        co_return parvex_base::Err{EngineError(std::move(stored).error())};
    if (!*stored)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kOlderThanKept))};
    co_return std::move(stored).value();
}

}  // namespace parvex_core::engine
