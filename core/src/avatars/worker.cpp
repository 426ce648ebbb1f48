// The avatar worker: scheduling, draining, one lookup's finishing, switching sender logos off,
// and the senders of each account's conversations kept between ticks.
#include "parvex_core/avatars/worker.hpp"

#include "parvex_core/engine/engine.hpp"

#include <parvex_base/async/time.hpp>
#include <parvex_gmail/requests.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>
#include <parvex_store/mailbox.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace parvex_core::avatars {

namespace {

using parvex_store::Connection;
using parvex_store::StoreResult;

struct Pair {
    std::string key;
    std::optional<AvatarTarget> target;
};

struct ConversationSenders {
    std::int64_t rowid = 0;
    std::vector<Pair> senders;  // distinct sites, in message order
};

struct AccountSenders {
    bool built = false;
    std::int64_t seq = 0;
    std::unordered_map<std::string, ConversationSenders> conversations;
    std::vector<Pair> ordered;  // every conversation's senders, newest stored first, sites once
    bool stale = true;
};

// What one store job answers for one scheduling.
struct Snapshot {
    bool logos_on = true;
    bool has_full_name = false;
    std::int64_t seq = 0;
    bool all_conversations = false;
    bool read_conversations = false;
    std::vector<std::pair<std::string, std::int64_t>> order;
    std::vector<std::string> gone;
    std::vector<parvex_model::mail::Thread> threads;
    bool all_avatars = false;
    std::map<std::string, std::int64_t> expiries;
    std::vector<std::string> avatar_keys;  // changed keys (re-read into `expiries`)
};

std::vector<Pair> senders_of(const parvex_model::mail::Thread& thread) {
    std::vector<Pair> out;
    for (const auto& m : thread.messages) {
        auto t = target::sender_target(m);
        if (!t)
            continue;
        const bool seen = std::any_of(out.begin(), out.end(), [&](const Pair& p) {
            return p.target && p.target->site == t->site;
        });
        if (!seen)
            out.push_back(Pair{std::string(kSenderPrefix) + t->site, std::move(*t)});
    }
    return out;
}

}  // namespace

// ---- the engine's avatar state ----

class Worker {
  public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        std::map<std::string, parvex_base::async::AbortHandle> running;
        {
            std::lock_guard lock(work->mu);
            auto& st = work->state;
            st.closed = true;
            st.queue.clear();
            st.queued.clear();
            running.swap(st.running);
        }
        for (auto& [key, handle] : running)
            handle.abort();
    }

    const std::shared_ptr<SharedWork> work = std::make_shared<SharedWork>();

    // One refresh of the kept senders at a time.
    parvex_base::async::Mutex index_lock;
    std::map<std::string, AccountSenders> accounts;
    bool avatars_built = false;
    std::int64_t avatar_seq = 0;
    std::unordered_map<std::string, std::int64_t> expiry;
};

std::shared_ptr<Worker> make_worker() {
    return std::make_shared<Worker>();
}

std::shared_ptr<SharedWork> work_of(engine::Engine& engine) {
    return engine.avatar_worker->work;
}

// ---- Context ----

std::int64_t Context::now() const {
    return clock ? clock->wall() : 0;
}

bool Context::current(const Job& job) const {
    std::lock_guard lock(work->mu);
    return work->state.queued.count(job.key) != 0;
}

void Context::retry_after(const std::string& key, std::int64_t until) const {
    std::lock_guard lock(work->mu);
    if (work->state.queued.count(key) != 0)
        work->state.retry_at[key] = until;
}

std::weak_ptr<parvex_gmail::client::GmailClient> Context::connection(
    const std::weak_ptr<engine::Session>& session) {
    if (auto s = session.lock()) {
        if (auto client = s->gmail())
            return client;
    }
    return {};
}

void Context::drain() const {
    std::lock_guard lock(work->mu);
    auto& st = work->state;
    if (st.closed)
        return;
    for (;;) {
        if (limit && !fetch::window_open(*limit))
            return;
        if (st.running.size() >= kConcurrentLookups || st.queue.empty())
            return;
        Job job = std::move(st.queue.front());
        st.queue.pop_front();
        const std::string key = job.key;
        auto task = run_lookup(*this, std::move(job));
        auto handle = runtime->spawn(std::move(task));
        st.running[key] = handle.abort_handle();
        if (st.closed)
            return;
    }
}

namespace {

bool same_client(const std::weak_ptr<parvex_gmail::client::GmailClient>& a,
                 const std::weak_ptr<parvex_gmail::client::GmailClient>& b) {
    auto x = a.lock();
    auto y = b.lock();
    return x && y && x.get() == y.get();
}

// Step 6.1: both saved names exist afterwards (empty when the lookup found none).
Task<void> ensure_names(parvex_store::Store store, std::string account) {
    for (std::string_view prefix : {kFirstNamePrefix, kFullNamePrefix}) {
        std::string key = std::string(prefix) + account;
        auto reading = parvex_store::co_call(store.preference(key));
        auto value = co_await std::move(reading);
        if (!value.ok() || !value->has_value()) {
            auto writing = parvex_store::co_call(store.set_preference(key, ""));
            (void)co_await std::move(writing);
        }
    }
}

Task<void> finish(const Context& ctx, const Job& job, bool changed) {
    {
        std::lock_guard lock(ctx.work->mu);
        ctx.work->state.running.erase(job.key);
        ctx.work->state.queued.erase(job.key);
    }
    if (changed && ctx.changed)
        ctx.changed(job.account);
    ctx.drain();
    co_return;
}

}  // namespace

Task<void> run_lookup(Context ctx, Job job) {
    const auto before = Context::connection(job.session);
    const auto status = std::make_shared<image::DecodeStatus>();
    std::optional<Outcome> outcome;
    {
        auto looking = ctx.lookup(job, status.get());
        auto deadline = ctx.clock->sleep(static_cast<double>(kLookupLimitMs));
        auto raced = co_await parvex_base::async::race(std::move(looking), std::move(deadline));
        if (raced.index() == 0)
            outcome = std::move(std::get<0>(raced));
    }
    const bool waiting = status->waiting.load();
    const bool busy_sender = status->svg_busy.load() && job.target.has_value();
    bool changed = false;

    const bool failed = !outcome || outcome->kind == Outcome::Kind::Failure;
    if (failed) {
        if (!((!outcome && waiting) || busy_sender)) {
            if (!ctx.limit || fetch::window_open(*ctx.limit))
                ctx.retry_after(job.key, ctx.now() + kFailureBackoffMs);
        }
        auto finishing = finish(ctx, job, false);
        co_await std::move(finishing);
        co_return;
    }
    const bool picture = outcome->kind == Outcome::Kind::Picture;
    if (!picture && busy_sender) {
        auto finishing = finish(ctx, job, false);
        co_await std::move(finishing);
        co_return;
    }

    const auto after = Context::connection(job.session);
    auto store = ctx.store.upgrade();
    if (!store || !same_client(before, after) || !ctx.current(job)) {
        auto finishing = finish(ctx, job, false);
        co_await std::move(finishing);
        co_return;
    }
    std::int64_t now = ctx.now();
    if (!job.target) {
        auto naming = ensure_names(*store, job.account);
        co_await std::move(naming);
        if (!picture) {
            auto reading = parvex_store::co_call(store->avatar(job.key, now));
            auto cached = co_await std::move(reading);
            if (cached.ok() && cached->has_value() && (*cached)->png) {
                auto finishing = finish(ctx, job, false);
                co_await std::move(finishing);
                co_return;
            }
        }
    }
    const std::int64_t duration =
        busy_sender ? kShortExpiryMs : (picture ? kPictureExpiryMs : kMissExpiryMs);
    std::optional<image::Bytes> png;
    if (picture)
        png = std::move(outcome->png);
    auto saving = parvex_store::co_call(store->save_avatar_until(job.key, std::move(png), now,
                                                                 now + duration));
    auto saved = co_await std::move(saving);
    if (saved.ok()) {
        if (*saved) {
            changed = picture;
        } else if (!busy_sender) {
            ctx.retry_after(job.key, now + duration);
        }
    }
    store.reset();
    auto finishing = finish(ctx, job, changed);
    co_await std::move(finishing);
}

// ---- the engine's operations ----

Context avatar_context(engine::Engine& engine) {
    Context ctx;
    ctx.work = engine.avatar_worker->work;
    ctx.store = engine.store().downgrade();
    ctx.transport = std::make_shared<Admitted>(engine.config().avatars, engine.work_limit());
    ctx.clock = engine.config().clock;
    ctx.limit = engine.work_limit();
    std::weak_ptr<engine::Engine> weak = engine.weak_from_this();
    ctx.changed = [weak](const std::string& account_id) {
        if (auto e = weak.lock())
            e->changed(account_id);
    };
    ctx.runtime = &engine.runtime();
    return ctx;
}

namespace {

// Steps 5 to 8 of scheduling as one store job: the setting, what changed since the kept copy,
// the changed conversations and avatar rows, and whether the full name was ever saved.
StoreResult<Snapshot> read_snapshot(Connection& db, const std::string& account, bool built,
                                    std::int64_t seq, bool avatars_built, std::int64_t avatar_seq) {
    namespace sa = parvex_store::avatars;
    Snapshot s;
    PARVEX_TRY(on, sa::sender_logos(db));
    s.logos_on = on;
    PARVEX_TRY(marks, sa::changes_since(db, account, seq, avatar_seq));
    s.seq = marks.seq;
    if (marks.seq < seq)
        built = false;  // a new connection: nothing kept can be trusted
    if (marks.seq < avatar_seq)
        avatars_built = false;
    if (on) {
        std::vector<std::string> skipped;
        if (!built) {
            s.all_conversations = true;
            s.read_conversations = true;
            PARVEX_TRY(order, sa::conversation_order(db, account, std::nullopt));
            s.order = std::move(order);
            PARVEX_TRY(threads, parvex_store::mailbox::read_threads(db, account, std::nullopt,
                                                                    true, &skipped));
            s.threads = std::move(threads);
        } else if (!marks.conversations.empty()) {
            s.read_conversations = true;
            PARVEX_TRY(order, sa::conversation_order(db, account, marks.conversations));
            s.order = std::move(order);
            std::vector<std::string> present;
            for (const auto& [id, rowid] : s.order)
                present.push_back(id);
            for (const auto& id : marks.conversations) {
                if (std::find(present.begin(), present.end(), id) == present.end())
                    s.gone.push_back(id);
            }
            PARVEX_TRY(threads, parvex_store::mailbox::read_threads(db, account, present, true,
                                                                    &skipped));
            s.threads = std::move(threads);
        }
    }
    if (!avatars_built) {
        s.all_avatars = true;
        PARVEX_TRY(all, sa::avatar_expiries(db, std::nullopt));
        s.expiries = std::move(all);
    } else if (!marks.avatar_keys.empty()) {
        s.avatar_keys = marks.avatar_keys;
        PARVEX_TRY(some, sa::avatar_expiries(db, marks.avatar_keys));
        s.expiries = std::move(some);
    }
    PARVEX_TRY(full, parvex_store::budget::preference(db, std::string(kFullNamePrefix) + account));
    s.has_full_name = full.has_value();
    return s;
}

void apply_conversations(AccountSenders& kept, Snapshot& s) {
    if (!s.read_conversations)
        return;
    if (s.all_conversations)
        kept.conversations.clear();
    for (const auto& id : s.gone)
        kept.conversations.erase(id);
    std::unordered_map<std::string, std::int64_t> rowids(s.order.begin(), s.order.end());
    // A changed conversation that no longer reads keeps no senders.
    for (const auto& [id, rowid] : s.order)
        kept.conversations[id] = ConversationSenders{rowid, {}};
    for (const auto& thread : s.threads) {
        auto it = kept.conversations.find(thread.id);
        if (it != kept.conversations.end())
            it->second.senders = senders_of(thread);
    }
    kept.stale = true;
}

const std::vector<Pair>& ordered_senders(AccountSenders& kept) {
    if (!kept.stale)
        return kept.ordered;
    std::vector<const std::pair<const std::string, ConversationSenders>*> order;
    order.reserve(kept.conversations.size());
    for (const auto& entry : kept.conversations)
        order.push_back(&entry);
    std::sort(order.begin(), order.end(),
              [](const auto* a, const auto* b) { return a->second.rowid > b->second.rowid; });
    kept.ordered.clear();
    std::unordered_set<std::string> seen;
    for (const auto* entry : order) {
        for (const auto& pair : entry->second.senders) {
            if (seen.insert(pair.key).second)
                kept.ordered.push_back(pair);
        }
    }
    kept.stale = false;
    return kept.ordered;
}

bool has_profile_scope(const std::optional<std::string>& scope) {
    std::string_view text = scope ? std::string_view(*scope) : std::string_view();
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = text.find(' ', start);
        if (text.substr(start, space == std::string_view::npos ? space : space - start) ==
            kProfileScope)
            return true;
        if (space == std::string_view::npos)
            return false;
        start = space + 1;
    }
}

}  // namespace

Task<EngineResult<void>> schedule_avatars(std::shared_ptr<engine::Engine> engine,
                                          std::string account_id) {
    auto found = engine->session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto session = std::move(found).value();
    if (session->mode != "gmail" || !session->connected())
        co_return EngineResult<void>{};
    const std::int64_t now = engine->now();

    std::vector<Pair> pairs;
    if (auto tokens = session->tokens()) {
        auto reading = tokens->auth();
        auto auth = co_await std::move(reading);
        if (has_profile_scope(auth.tokens.scope))
            pairs.push_back(Pair{std::string(kAccountPrefix) + account_id, std::nullopt});
    }

    Worker& worker = *engine->avatar_worker;
    auto locking = worker.index_lock.lock();
    auto index_guard = co_await std::move(locking);
    AccountSenders& kept = worker.accounts[account_id];
    auto job = [account = account_id, built = kept.built, seq = kept.seq,
                avatars_built = worker.avatars_built,
                avatar_seq = worker.avatar_seq](Connection& db) {
        return read_snapshot(db, account, built, seq, avatars_built, avatar_seq);
    };
    auto reading = parvex_store::co_with(engine->store(), std::move(job));
    auto read = co_await std::move(reading);
    if (!read.ok())
        co_return parvex_base::Err{EngineError(std::move(read).error())};
    Snapshot snapshot = std::move(read).value();

    if (snapshot.read_conversations) {
        apply_conversations(kept, snapshot);
        kept.built = true;
        kept.seq = snapshot.seq;
    } else if (kept.built && snapshot.logos_on) {
        kept.seq = snapshot.seq;
    }
    if (snapshot.all_avatars) {
        worker.expiry.clear();
        worker.expiry.insert(snapshot.expiries.begin(), snapshot.expiries.end());
        worker.avatars_built = true;
    } else {
        for (const auto& key : snapshot.avatar_keys) {
            auto it = snapshot.expiries.find(key);
            if (it == snapshot.expiries.end())
                worker.expiry.erase(key);
            else
                worker.expiry[key] = it->second;
        }
    }
    worker.avatar_seq = snapshot.seq;
    const std::vector<Pair>* senders = snapshot.logos_on ? &ordered_senders(kept) : nullptr;
    auto known = [&](const std::string& key) {
        auto it = worker.expiry.find(key);
        return it != worker.expiry.end() && it->second > now;
    };

    {
        std::lock_guard lock(worker.work->mu);
        auto& st = worker.work->state;
        for (auto it = st.retry_at.begin(); it != st.retry_at.end();) {
            if (it->second <= now)
                it = st.retry_at.erase(it);
            else
                ++it;
        }
        auto offer = [&](const Pair& pair) {
            if (st.queued.size() + st.retry_at.size() >= kKeyLimit)
                return false;
            if (st.queued.count(pair.key) != 0 || st.retry_at.count(pair.key) != 0)
                return true;
            if (known(pair.key) && (pair.target || snapshot.has_full_name))
                return true;
            st.queued.insert(pair.key);
            st.queue.push_back(Job{pair.key, account_id, pair.target, session});
            return true;
        };
        bool room = true;
        for (const auto& pair : pairs)
            room = room && offer(pair);
        if (senders != nullptr) {
            for (const auto& pair : *senders) {
                if (!room)
                    break;
                room = offer(pair);
            }
        }
    }
    index_guard.unlock();
    avatar_context(*engine).drain();
    co_return EngineResult<void>{};
}

Task<EngineResult<void>> set_sender_logos(std::shared_ptr<engine::Engine> engine, bool on) {
    auto storing = parvex_store::co_call(engine->store().set_sender_logos(on));
    auto stored = co_await std::move(storing);
    if (!stored.ok())
        co_return parvex_base::Err{EngineError(std::move(stored).error())};
    if (on)
        co_return EngineResult<void>{};
    auto work = engine->avatar_worker->work;
    std::vector<parvex_base::async::AbortHandle> aborted;
    {
        std::lock_guard lock(work->mu);
        auto& st = work->state;
        std::vector<std::string> keys;
        for (const auto& key : st.queued) {
            if (key.starts_with(kSenderPrefix))
                keys.push_back(key);
        }
        st.queue.erase(std::remove_if(st.queue.begin(), st.queue.end(),
                                      [](const Job& j) { return j.target.has_value(); }),
                       st.queue.end());
        for (auto it = st.retry_at.begin(); it != st.retry_at.end();) {
            if (it->first.starts_with(kSenderPrefix))
                it = st.retry_at.erase(it);
            else
                ++it;
        }
        for (const auto& key : keys) {
            st.queued.erase(key);
            if (auto it = st.running.find(key); it != st.running.end()) {
                aborted.push_back(it->second);
                st.running.erase(it);
            }
        }
    }
    for (auto& handle : aborted)
        handle.abort();
    avatar_context(*engine).drain();
    co_return EngineResult<void>{};
}

}  // namespace parvex_core::avatars
