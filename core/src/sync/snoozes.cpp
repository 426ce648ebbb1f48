// After a sync turn: the local snooze of a conversation ends when Gmail shows it is no longer
// snoozed (back in the inbox, the snooze label taken off, or the label deleted altogether).
#include "parvex_core/engine/engine.hpp"

#include <parvex_model/snooze.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>
#include <parvex_store/mailbox.hpp>

#include <algorithm>

namespace parvex_core::engine {

using parvex_model::mail::Thread;
using parvex_store::Connection;

namespace {

constexpr std::uint32_t kSnoozeContext = 0;

bool in_inbox_outside_spam_and_trash(const Thread& t) {
    return std::any_of(t.messages.begin(), t.messages.end(), [&](const auto& m) {
        const auto& l = m.effective_labels(t.labels);
        auto has = [&](std::string_view id) { return std::find(l.begin(), l.end(), id) != l.end(); };
        return has("INBOX") && !has("SPAM") && !has("TRASH");
    });
}

}  // namespace

Task<EngineResult<void>> Engine::reconcile_snoozes(std::shared_ptr<Session> s,
                                                   std::vector<std::string> written,
                                                   std::map<std::string, Thread> before) {
    auto self = shared_from_this();
    auto reading_dir = directory(s);
    auto dir = co_await std::move(reading_dir);
    if (!dir.ok())
        co_return parvex_base::Err{std::move(dir).error()};
    const auto label = parvex_model::snooze::snooze_label_id(*dir);
    const std::string flag_key = "snooze-label-deleted:" + s->account_id;
    auto reading_flag = parvex_store::co_with(store_, [flag_key](Connection& db) {
        return parvex_store::budget::preference(db, flag_key);
    });
    auto flag = co_await std::move(reading_flag);
    if (!flag.ok())
        co_return parvex_base::Err{EngineError(std::move(flag).error())};
    const bool label_deleted = *flag == std::optional<std::string>("true");

    auto timed = [this, a = s->account_id]() {
        return parvex_store::co_with(store_, [a](Connection& db) {
            return parvex_store::mailbox::timed_threads(db, a, std::nullopt);
        });
    };
    std::vector<std::string> candidates = std::move(written);
    if (label_deleted) {
        auto listing = timed();
        auto snoozed = co_await std::move(listing);
        if (!snoozed.ok())
            co_return parvex_base::Err{EngineError(std::move(snoozed).error())};
        for (const auto& t : *snoozed) {
            if (t.snoozed_until &&
                std::find(candidates.begin(), candidates.end(), t.id) == candidates.end())
                candidates.push_back(t.id);
        }
    }

    for (const auto& id : candidates) {
        auto reading = parvex_store::co_with(store_, [a = s->account_id, id](Connection& db) {
            return parvex_store::mailbox::read_thread(db, a, id);
        });
        auto stored = co_await std::move(reading);
        if (!stored.ok())
            co_return parvex_base::Err{EngineError(std::move(stored).error())};
        if (!*stored)
            continue;
        const Thread& t = **stored;
        if (!t.snoozed_until || t.metadata_unavailable.value_or(false) ||
            t.metadata_incomplete.value_or(false))
            continue;
        const bool carries = label && parvex_model::snooze::carries_label(t, *label);
        bool ends = in_inbox_outside_spam_and_trash(t);
        if (!ends && label_deleted && !carries)
            ends = true;
        if (!ends && label) {
            auto b = before.find(id);
            ends = b != before.end() && parvex_model::snooze::carries_label(b->second, *label) &&
                   !carries;
        }
        if (!ends)
            continue;
        Thread cleared = t;
        cleared.snoozed_until.reset();
        cleared.reminder.reset();
        if (carries) {
            auto changing = hooks_->apply_change_with_metadata(self, s, t, std::move(cleared),
                                                               kSnoozeContext);
            auto changed_ok = co_await std::move(changing);
            if (!changed_ok.ok())
                co_return parvex_base::Err{std::move(changed_ok).error()};
        } else {
            auto writing = parvex_store::co_atomic(
                store_, [a = s->account_id, c = std::move(cleared)](Connection& db) {
                    return parvex_store::mailbox::merge_threads(db, a, std::vector<Thread>{c});
                });
            auto written_ok = co_await std::move(writing);
            if (!written_ok.ok())
                co_return parvex_base::Err{EngineError(std::move(written_ok).error())};
        }
    }

    if (label_deleted) {
        auto listing = timed();
        auto snoozed = co_await std::move(listing);
        if (!snoozed.ok())
            co_return parvex_base::Err{EngineError(std::move(snoozed).error())};
        const bool left = std::any_of(snoozed->begin(), snoozed->end(), [&](const Thread& t) {
            return t.snoozed_until && !(label && parvex_model::snooze::carries_label(t, *label));
        });
        if (!left) {
            auto writing = parvex_store::co_atomic(store_, [flag_key](Connection& db) {
                return parvex_store::budget::set_preference(db, flag_key, "false");
            });
            auto written_ok = co_await std::move(writing);
            if (!written_ok.ok())
                co_return parvex_base::Err{EngineError(std::move(written_ok).error())};
        }
    }
    co_return EngineResult<void>{};
}

}  // namespace parvex_core::engine
