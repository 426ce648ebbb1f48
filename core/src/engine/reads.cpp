// The engine's reads of stored conversations, drafts, preferences and label directories.
#include "parvex_core/engine/engine.hpp"

#include <parvex_store/awaitable.hpp>
#include <parvex_store/cache.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/preferences.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace parvex_core::engine {

using parvex_model::mail::Thread;
using parvex_store::Connection;
using parvex_store::StoreResult;

namespace {

std::int64_t newest_date(const Thread& t) {
    std::int64_t d = 0;
    for (const auto& m : t.messages)
        d = std::max(d, m.date);
    return d;
}

// A labels operation's conversation id, when its payload names one.
std::optional<std::string> operation_thread_id(const parvex_model::operation::Operation& op) {
    if (!op.payload.is_object())
        return std::nullopt;
    auto it = op.payload.find("threadId");
    if (it == op.payload.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::vector<std::pair<std::string, std::set<std::string>>> complete_copies(
    const std::vector<LocalCopy>& copies) {
    std::vector<std::pair<std::string, std::set<std::string>>> out;
    for (const auto& c : copies) {
        if (!c.thread || c.thread->metadata_unavailable.value_or(false) ||
            c.thread->metadata_incomplete.value_or(false))
            continue;
        const auto& ms = c.thread->messages;
        const bool complete = std::all_of(ms.begin(), ms.end(), [](const auto& m) {
            return !m.content_state &&
                   m.content_version == parvex_model::mail::kCurrentContentVersion &&
                   m.list_unsubscribe.has_value();
        });
        if (!complete)
            continue;
        std::set<std::string> ids;
        for (const auto& m : ms)
            ids.insert(m.id);
        out.emplace_back(c.id, std::move(ids));
    }
    return out;
}

Task<EngineResult<std::optional<Thread>>> Engine::thread(std::string account_id,
                                                         std::string thread_id) {
    auto s = session(account_id);
    if (!s.ok())
        co_return parvex_base::Err{std::move(s).error()};
    auto read = parvex_store::co_read(
        store_, [a = std::move(account_id), id = std::move(thread_id)](
                    Connection& db) -> StoreResult<std::optional<Thread>> {
            PARVEX_TRY(found, parvex_store::mailbox::read_threads(
                                  db, a, std::vector<std::string>{id}, false));
            if (found.empty())
                return std::optional<Thread>{};
            return std::optional<Thread>(std::move(found.back()));
        });
    auto r = co_await std::move(read);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return std::move(r).value();
}

Task<EngineResult<std::vector<Thread>>> Engine::threads(std::string account_id) {
    auto s = session(account_id);
    if (!s.ok())
        co_return parvex_base::Err{std::move(s).error()};
    auto read = parvex_store::co_read(store_, [a = std::move(account_id)](Connection& db) {
        return parvex_store::mailbox::read_threads(db, a, std::nullopt, true);
    });
    auto r = co_await std::move(read);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    auto list = std::move(r).value();
    std::stable_sort(list.begin(), list.end(), [](const Thread& a, const Thread& b) {
        return newest_date(a) > newest_date(b);
    });
    co_return list;
}

Task<EngineResult<std::vector<parvex_model::draft::Draft>>> Engine::read_drafts(
    std::string account_id) {
    auto s = session(account_id);
    if (!s.ok())
        co_return parvex_base::Err{std::move(s).error()};
    auto read = parvex_store::co_read(store_, [a = std::move(account_id)](Connection& db) {
        return parvex_store::drafts::read_drafts(db, a);
    });
    auto r = co_await std::move(read);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return std::move(r).value();
}

Task<EngineResult<std::vector<LocalCopy>>> Engine::local_copies(std::string account_id,
                                                                std::vector<std::string> ids) {
    auto s = session(account_id);
    if (!s.ok())
        co_return parvex_base::Err{std::move(s).error()};
    auto job = parvex_store::co_with(
        store_, [a = std::move(account_id),
                 ids = std::move(ids)](Connection& db) -> StoreResult<std::vector<LocalCopy>> {
            PARVEX_TRY(stored, parvex_store::mailbox::read_threads(db, a, ids, false));
            PARVEX_TRY(pending, parvex_store::mailbox::pending_label_operations(db, a));
            std::vector<LocalCopy> out;
            out.reserve(ids.size());
            for (const auto& id : ids) {
                LocalCopy copy{id, std::nullopt, {}};
                for (const auto& t : stored) {
                    if (t.id == id) {
                        copy.thread = t;
                        break;
                    }
                }
                for (const auto& op : pending) {
                    if (operation_thread_id(op) == id)
                        copy.operation_ids.push_back(op.id);
                }
                out.push_back(std::move(copy));
            }
            return out;
        });
    auto r = co_await std::move(job);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return std::move(r).value();
}

Task<EngineResult<parvex_model::preferences::MailPreferences>> Engine::preferences(
    std::string account_id) {
    auto s = session(account_id);
    if (!s.ok())
        co_return parvex_base::Err{std::move(s).error()};
    auto job = parvex_store::co_with(store_, [a = std::move(account_id)](Connection& db) {
        return parvex_store::preferences::preferences(db, a);
    });
    auto r = co_await std::move(job);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return std::move(r).value();
}

Task<EngineResult<parvex_model::preferences::MailPreferences>> Engine::read_preferences(
    std::string account_id) {
    auto s = session(account_id);
    if (!s.ok())
        co_return parvex_base::Err{std::move(s).error()};
    auto job = parvex_store::co_read(store_, [a = std::move(account_id)](Connection& db) {
        return parvex_store::preferences::preferences(db, a);
    });
    auto r = co_await std::move(job);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return std::move(r).value();
}

Task<EngineResult<std::vector<parvex_model::labels::MailLabel>>> Engine::directory(
    std::shared_ptr<Session> s) {
    auto held = s->backfill.labels.get();
    if (!held.empty())
        co_return held;
    auto job = parvex_store::co_with(store_, [a = s->account_id](Connection& db) {
        return parvex_store::cache::mail_labels(db, a);
    });
    auto r = co_await std::move(job);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return std::move(r).value();
}

Task<EngineResult<void>> Engine::verify_identity(std::shared_ptr<GmailClient> client,
                                                 std::uint32_t context) {
    auto check = client->verify_identity(context);
    auto r = co_await std::move(check);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return EngineResult<void>{};
}

}  // namespace parvex_core::engine
