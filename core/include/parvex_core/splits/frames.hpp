// The definitions of the engine's two preference-change frames (declared in engine.hpp). Only
// .cpp files include this header: it pulls in the store's coroutine layer.
#pragma once

#include "parvex_core/engine/engine.hpp"

#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>
#include <parvex_store/preferences.hpp>

namespace parvex_core::engine {

inline std::string inbox_split_key(std::string_view account_id) {
    return "inbox-split:" + std::string(account_id);
}

template <typename T>
Task<EngineResult<T>> Engine::update_preferences(
    std::string account_id,
    std::function<parvex_store::StoreResult<T>(parvex_model::preferences::MailPreferences&)>
        change) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    auto locking = s->preferences_lock.lock();
    auto held = co_await std::move(locking);
    auto job = [a = s->account_id, change](parvex_store::Connection& db)
        -> parvex_store::StoreResult<T> {
        PARVEX_TRY(prefs, parvex_store::preferences::preferences(db, a));
        auto answer = change(prefs);
        if (!answer.ok())
            return answer;
        PARVEX_TRY_VOID(parvex_store::preferences::save_preferences(db, a, prefs));
        return answer;
    };
    auto running = parvex_store::co_atomic(store_, std::move(job));
    auto ran = co_await std::move(running);
    if (!ran.ok())
        co_return parvex_base::Err{EngineError(std::move(ran).error())};
    changed(s->account_id);
    if constexpr (std::is_void_v<T>)
        co_return EngineResult<void>{};
    else
        co_return std::move(ran).value();
}

template <typename T>
Task<EngineResult<T>> Engine::update_splits(
    std::string account_id,
    std::function<parvex_store::StoreResult<T>(parvex_model::preferences::MailPreferences&,
                                               std::optional<std::string>& selection)>
        change) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto job = [a = (*found)->account_id, change](parvex_store::Connection& db)
        -> parvex_store::StoreResult<T> {
        const auto key = inbox_split_key(a);
        PARVEX_TRY(prefs, parvex_store::preferences::preferences(db, a));
        PARVEX_TRY(stored, parvex_store::budget::preference(db, key));
        auto selection = stored;
        auto answer = change(prefs, selection);
        if (!answer.ok())
            return answer;
        PARVEX_TRY_VOID(parvex_store::preferences::save_preferences(db, a, prefs));
        if (selection && selection != stored)
            PARVEX_TRY_VOID(parvex_store::budget::set_preference(db, key, *selection));
        return answer;
    };
    auto running = parvex_store::co_atomic(store_, std::move(job));
    auto ran = co_await std::move(running);
    if (!ran.ok())
        co_return parvex_base::Err{EngineError(std::move(ran).error())};
    if constexpr (std::is_void_v<T>)
        co_return EngineResult<void>{};
    else
        co_return std::move(ran).value();
}

}  // namespace parvex_core::engine
