// The search session: setting and cancelling the text, claiming page requests, the repair of
// abandoned requests, the first page and further pages, and the local search.
#include "parvex_core/search/session.hpp"

#include "parvex_core/engine/engine.hpp"

#include <parvex_base/async/runtime.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/awaitable.hpp>

namespace parvex_core::search {

std::string_view wire_name(SearchStatus status) noexcept {
    switch (status) {
        case SearchStatus::Idle:
            return "idle";
        case SearchStatus::Waiting:
            return "waiting";
        case SearchStatus::Loading:
            return "loading";
        case SearchStatus::Ready:
            return "ready";
        case SearchStatus::Offline:
            return "offline";
        case SearchStatus::Error:
            return "error";
        case SearchStatus::Limited:
            return "limited";
    }
    return "idle";
}

parvex_base::async::Task<SearchState> SearchSession::state() {
    auto locking = lock.lock();
    auto held = co_await std::move(locking);
    co_return inner.state;
}

void release_request(SearchInner& inner, std::uint64_t generation) {
    if (inner.request != generation)
        return;
    inner.request.reset();
    if (inner.state.status == SearchStatus::Loading) {
        inner.state.status = SearchStatus::Idle;
        inner.state.message.reset();
    }
}

RequestGuard::~RequestGuard() {
    if (!armed_)
        return;
    if (auto held = session_->lock.try_lock()) {
        release_request(session_->inner, generation_);
        held.reset();
        session_->settled.notify_all();
        return;
    }
    if (runtime_ == nullptr)
        return;
    auto repair = [](std::shared_ptr<SearchSession> session,
                     std::uint64_t generation) -> parvex_base::async::Task<void> {
        auto locking = session->lock.lock();
        auto held = co_await std::move(locking);
        release_request(session->inner, generation);
        held.unlock();
        session->settled.notify_all();
    };
    (void)runtime_->spawn(repair(session_, generation_));
}

namespace {

void cancel_locked(SearchInner& inner) {
    ++inner.generation;
    inner.state = {};
    inner.seen_tokens.clear();
    inner.request.reset();
}

}  // namespace

void end_search_now(std::shared_ptr<SearchSession> session, parvex_base::async::Runtime* runtime) {
    if (auto held = session->lock.try_lock()) {
        cancel_locked(session->inner);
        return;
    }
    if (runtime == nullptr)
        return;
    auto ending = [](std::shared_ptr<SearchSession> s) -> parvex_base::async::Task<void> {
        auto locking = s->lock.lock();
        auto held = co_await std::move(locking);
        cancel_locked(s->inner);
    };
    (void)runtime->spawn(ending(std::move(session)));
}

std::string results_message(std::size_t count, bool more) {
    std::string text = std::to_string(count) + " Gmail " +
                       (count == 1 ? "conversation" : "conversations");
    if (more)
        text += " \xC2\xB7 more available";
    return text;
}

}  // namespace parvex_core::search

namespace parvex_core::engine {

using parvex_core::search::SearchInner;
using parvex_core::search::SearchSession;
using parvex_core::search::SearchStatus;

namespace {

// The state of a freshly set text.
void reset_search_text(SearchInner& inner, const std::string& text) {
    ++inner.generation;
    inner.state = {};
    inner.state.query = text;
    inner.state.status = parvex_model::unicode_text::is_blank(text) ? SearchStatus::Idle
                                                                    : SearchStatus::Waiting;
    auto terms = parvex_model::search::search_terms(text);
    if (!terms.ok()) {
        inner.state.status = SearchStatus::Error;
        inner.state.message =
            terms.error() == parvex_model::search::SearchTermsError::TooLong
                ? "Use a shorter search, up to 4,096 characters."
                : "Use a shorter search, up to 100 terms.";
    }
    inner.seen_tokens.clear();
    inner.request.reset();
}

}  // namespace

Task<void> Engine::set_search_query(std::shared_ptr<SearchSession> session, std::string text) {
    auto locking = session->lock.lock();
    auto held = co_await std::move(locking);
    auto& inner = session->inner;
    if (inner.state.query == text && inner.state.status != SearchStatus::Idle)
        co_return;
    reset_search_text(inner, text);
}

Task<void> Engine::cancel_search(std::shared_ptr<SearchSession> session) {
    auto locking = session->lock.lock();
    auto held = co_await std::move(locking);
    auto& inner = session->inner;
    ++inner.generation;
    inner.state = {};
    inner.seen_tokens.clear();
    inner.request.reset();
}

std::pair<std::uint64_t, std::string> Engine::claim_search(
    SearchInner& inner, const std::optional<std::string>& page_token) {
    inner.state.status = SearchStatus::Loading;
    if (page_token) {
        inner.state.message = "Loading more Gmail results\xE2\x80\xA6";
    } else {
        inner.seen_tokens.clear();
        inner.state.message = "Searching Gmail\xE2\x80\xA6";
    }
    inner.request = inner.generation;
    return {inner.generation, inner.state.query};
}

Task<EngineResult<std::vector<std::string>>> Engine::search_gmail(
    std::string account_id, std::shared_ptr<SearchSession> search, std::string text) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    if (s->mode != "gmail" || parvex_model::unicode_text::is_blank(text))
        co_return std::vector<std::string>{};
    bool set_needed = false;
    {
        auto locking = search->lock.lock();
        auto held = co_await std::move(locking);
        set_needed = !(search->inner.state.query == text &&
                       search->inner.state.status != SearchStatus::Idle);
    }
    if (set_needed) {
        auto setting = set_search_query(search, text);
        co_await std::move(setting);
    }
    if (!parvex_model::search::search_terms(text).ok())
        co_return std::vector<std::string>{};
    bool waited = false;
    for (;;) {
        auto woken = search->settled.register_waiter();
        std::optional<std::pair<std::uint64_t, std::string>> claim;
        bool in_flight = false;
        {
            auto locking = search->lock.lock();
            auto held = co_await std::move(locking);
            auto& inner = search->inner;
            if (inner.state.query != text || inner.state.status == SearchStatus::Ready)
                co_return inner.state.ids;
            in_flight = inner.request && *inner.request == inner.generation;
            if (!in_flight && !waited)
                claim = claim_search(inner, std::nullopt);
        }
        if (claim) {
            auto paging = search_page(s, search, std::nullopt, std::move(claim), std::nullopt);
            auto ids = co_await std::move(paging);
            co_return ids.value_or(std::vector<std::string>{});
        }
        if (!in_flight)
            co_return std::vector<std::string>{};
        waited = true;
        co_await woken.wait();
    }
}

Task<EngineResult<void>> Engine::load_more_search(std::string account_id,
                                                  std::shared_ptr<SearchSession> search) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    std::optional<std::string> token;
    std::uint64_t generation = 0;
    {
        auto locking = search->lock.lock();
        auto held = co_await std::move(locking);
        const auto& inner = search->inner;
        const auto status = inner.state.status;
        if (status == SearchStatus::Idle || status == SearchStatus::Waiting ||
            status == SearchStatus::Loading || inner.request)
            co_return EngineResult<void>{};
        token = inner.state.next_page_token;
        generation = inner.generation;
    }
    if (!token)
        co_return EngineResult<void>{};
    auto paging = search_page(std::move(found).value(), search, std::move(token), std::nullopt,
                              generation);
    (void)co_await std::move(paging);
    co_return EngineResult<void>{};
}

Task<EngineResult<std::vector<parvex_model::mail::Thread>>> Engine::local_search(
    std::string account_id, std::string text, std::size_t limit, std::size_t offset) {
    using parvex_model::mail::Thread;
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    if (!parvex_model::search::search_terms(text).ok())
        co_return std::vector<Thread>{};
    limit = std::min(limit, parvex_core::search::kLocalSearchLimit);
    const std::int64_t at = std::max<std::int64_t>(now(), 0);
    std::vector<Thread> collected;
    while (collected.size() < limit) {
        const std::size_t want =
            std::min(limit - collected.size(), parvex_core::search::kLocalSearchBatch);
        auto reading = parvex_store::co_call(store_.search(
            (*found)->account_id, text, static_cast<std::int64_t>(want),
            static_cast<std::int64_t>(offset + collected.size()), at));
        auto batch = co_await std::move(reading);
        if (!batch.ok())
            co_return parvex_base::Err{EngineError(std::move(batch).error())};
        const std::size_t got = batch->size();
        for (auto& t : *batch)
            collected.push_back(std::move(t));
        if (got < want)
            break;
    }
    co_return collected;
}

}  // namespace parvex_core::engine
