// Each account's label directory: refreshed from Gmail within its time gates, reconciled with
// the stored directory and conversations in one transaction, and read from memory or the store.
#include "parvex_core/engine/engine.hpp"

#include <parvex_store/awaitable.hpp>
#include <parvex_store/cache.hpp>

namespace parvex_core::engine {

using parvex_model::labels::MailLabel;
using parvex_store::Connection;

namespace {

constexpr std::int64_t kRoutineSpacingMs = 1'800'000;
constexpr std::int64_t kWantedSpacingMs = 60'000;
constexpr std::uint32_t kLabelsContext = 0;

std::vector<MailLabel> without_ids(std::vector<MailLabel> labels, const std::set<std::string>& ids) {
    std::erase_if(labels, [&](const MailLabel& l) { return ids.contains(l.id); });
    return labels;
}

}  // namespace

Task<EngineResult<std::optional<std::set<std::string>>>> Engine::refresh_labels(
    std::string account_id, LabelRefresh mode) {
    using Answer = std::optional<std::set<std::string>>;
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    auto client = s->gmail();
    if (!client || !s->is_gmail())
        co_return Answer{};
    const std::int64_t at = now();
    if (client->cooldown_until() > at)
        co_return Answer{};

    auto& state = s->backfill;
    const bool wanted = state.labels_wanted.load();
    auto within = [at](const Locked<std::optional<std::int64_t>>& stamp, std::int64_t spacing) {
        auto t = stamp.get();
        return t && at - *t < spacing;
    };
    bool serve_wanted = false;
    if (mode == LabelRefresh::Now) {
        serve_wanted = wanted;
    } else if (mode == LabelRefresh::Routine && !wanted) {
        if (within(state.labels_refreshed_at, kRoutineSpacingMs))
            co_return Answer{};
    } else {
        if (within(state.labels_wanted_at, kWantedSpacingMs))
            co_return Answer{};
        serve_wanted = true;
    }
    if (serve_wanted) {
        state.labels_wanted_at.set(at);
        state.labels_wanted.store(false);
    }
    state.labels_refreshed_at.set(at);

    auto serialised_locking = s->labels_refresh_lock.lock();

    auto serialised = co_await std::move(serialised_locking);
    const std::size_t mark = s->labels_deleted();
    auto fetching = client->labels(kLabelsContext);
    auto fetched = co_await std::move(fetching);
    if (!fetched.ok()) {
        if (mode == LabelRefresh::Now)
            co_return parvex_base::Err{EngineError(std::move(fetched).error())};
        co_return Answer{};
    }
    auto listed = std::move(fetched).value();
    if (listed.empty() || s->gmail() != client)
        co_return Answer{};

    auto reconciling = parvex_store::co_atomic(
        store_, [a = s->account_id, copy = listed, s, mark](Connection& db) mutable {
            copy = without_ids(std::move(copy), s->labels_deleted_since(mark));
            return parvex_store::cache::reconcile_mail_labels(db, a, copy);
        });
    auto reconciled = co_await std::move(reconciling);
    if (!reconciled.ok())
        co_return parvex_base::Err{EngineError(std::move(reconciled).error())};
    auto removed = std::move(reconciled).value();
    state.labels.set(without_ids(std::move(listed), s->labels_deleted_since(mark)));
    prune_undo_labels(s->account_id, removed);
    co_return Answer{std::move(removed)};
}

Task<EngineResult<std::vector<MailLabel>>> Engine::read_labels(std::string account_id) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto held = (*found)->backfill.labels.get();
    if (!held.empty())
        co_return held;
    auto reading = parvex_store::co_read(store_, [a = std::move(account_id)](Connection& db) {
        return parvex_store::cache::mail_labels(db, a);
    });
    auto r = co_await std::move(reading);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return std::move(r).value();
}

Task<EngineResult<std::vector<MailLabel>>> Engine::labels(std::string account_id) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto reading = directory(std::move(found).value());
    co_return co_await std::move(reading);
}

}  // namespace parvex_core::engine
