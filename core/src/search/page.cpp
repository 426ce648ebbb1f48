// One Gmail search page: listed under the account's mailbox lock, read from Gmail without it,
// then stored in one transaction (leaving conversations that changed locally meanwhile alone)
// and merged into the search session, all while the request still belongs to the search.
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/search/session.hpp"
#include "parvex_core/triage/payload.hpp"

#include <parvex_gmail/search.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/cache.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/operations.hpp>

#include <set>

namespace parvex_core::engine {

using parvex_core::search::SearchInner;
using parvex_core::search::SearchSession;
using parvex_core::search::SearchStatus;
using parvex_model::mail::Thread;
using parvex_model::search::SearchAnswer;

namespace {

constexpr std::uint32_t kSearchPageContext = 0;

using PageAnswers = std::vector<std::pair<std::string, std::optional<SearchAnswer>>>;

bool same_search(const SearchInner& inner, std::uint64_t generation, const std::string& text) {
    return inner.generation == generation && inner.state.query == text;
}

// The listed conversations that changed in the store between the two local copies, or were
// deleted while the page was read.
std::set<std::string> changed_meanwhile(const std::vector<LocalCopy>& first,
                                        const std::vector<LocalCopy>& second,
                                        const Session& session) {
    std::set<std::string> changed;
    for (std::size_t i = 0; i < first.size() && i < second.size(); ++i) {
        const auto& a = first[i];
        const auto& b = second[i];
        if (a.thread != b.thread || a.operation_ids != b.operation_ids ||
            session.deleted_while_read(a.id))
            changed.insert(a.id);
    }
    return changed;
}

// The page's write: every fetched conversation merged over its stored copy (pending label
// changes on top) with its search answer; a conversation that changed meanwhile is answered
// without a search answer and left as stored.
parvex_store::StoreResult<PageAnswers> store_search_page(parvex_store::Connection& db,
                                                        const std::string& account_id,
                                                        const std::vector<Thread>& threads,
                                                        const std::set<std::string>& changed,
                                                        const std::string& text) {
    PARVEX_TRY(labels, parvex_store::cache::mail_labels(db, account_id));
    PARVEX_TRY(pending, parvex_store::operations::query_operations(
                            db, account_id, parvex_store::operations::kUnsettledLabels,
                            std::nullopt));
    PageAnswers answered;
    for (const auto& fetched : threads) {
        PARVEX_TRY(stored, parvex_store::mailbox::read_thread(db, account_id, fetched.id));
        if (changed.contains(fetched.id)) {
            if (stored)
                answered.emplace_back(fetched.id, std::nullopt);
            continue;
        }
        Thread incoming = fetched;
        mark_bodies_pending(incoming);
        PARVEX_TRY(written,
                   parvex_store::mailbox::put_remote_thread(
                       db, account_id, incoming, stored, pending,
                       [](const std::vector<parvex_model::operation::Operation>& ops,
                          const Thread& t) { return triage::payload::pending_on_top(ops, t); }));
        answered.emplace_back(written.id,
                              parvex_model::search::search_answer(written, text, labels));
    }
    return answered;
}

// The merge of a stored page into the session (under the search lock).
std::vector<std::string> merge_search_page(SearchInner& inner, const std::string& text,
                                           const std::optional<std::string>& page_token,
                                           const std::optional<std::string>& next_token,
                                           PageAnswers answered) {
    std::vector<std::string> ids;
    std::map<std::string, SearchAnswer> answers;
    if (page_token) {
        inner.seen_tokens.push_back(*page_token);
        ids = inner.state.ids;
        answers = inner.state.answers;
    }
    for (auto& [id, answer] : answered) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
        if (answer)
            answers[id] = std::move(*answer);
        else
            answers.erase(id);
    }
    inner.state.query = text;
    inner.state.ids = ids;
    inner.state.next_page_token = next_token;
    inner.state.message = search::results_message(ids.size(), next_token.has_value());
    inner.state.answers = std::move(answers);
    inner.state.status = SearchStatus::Ready;
    return ids;
}

}  // namespace

Task<std::optional<std::vector<std::string>>> Engine::search_page(
    std::shared_ptr<Session> s, std::shared_ptr<SearchSession> search,
    std::optional<std::string> page_token,
    std::optional<std::pair<std::uint64_t, std::string>> claim,
    std::optional<std::uint64_t> expected_generation) {
    using Ids = std::optional<std::vector<std::string>>;
    if (!claim) {
        auto locking = search->lock.lock();
        auto held = co_await std::move(locking);
        if (expected_generation && *expected_generation != search->inner.generation)
            co_return Ids{};
        claim = claim_search(search->inner, page_token);
    }
    const std::uint64_t generation = claim->first;
    const std::string text = claim->second;
    search::RequestGuard guard(search, generation, &runtime_);

    auto mailbox_locking = s->mailbox_lock.lock();
    auto mailbox = co_await std::move(mailbox_locking);
    {
        auto locking = search->lock.lock();
        auto held = co_await std::move(locking);
        if (!same_search(search->inner, generation, text))
            co_return Ids{};
    }
    auto client = s->gmail();
    if (!client)
        co_return Ids{};

    // Fetch, store and merge; none when discarded.
    std::optional<EngineError> failure;
    Ids stored;
    do {
        auto verifying = verify_identity(client, kSearchPageContext);
        auto verified = co_await std::move(verifying);
        if (!verified.ok()) {
            failure = std::move(verified).error();
            break;
        }
        auto listing = client->search_list(text, page_token, kSearchPageContext);
        auto listed = co_await std::move(listing);
        if (!listed.ok()) {
            failure = EngineError(std::move(listed).error());
            break;
        }
        auto reading_mark = s->reading(listed->ids);
        auto copying = local_copies(s->account_id, listed->ids);
        auto first = co_await std::move(copying);
        if (!first.ok()) {
            failure = std::move(first).error();
            break;
        }
        mailbox.unlock();

        auto fetching = client->search_read(*listed, kSearchPageContext);
        auto page = co_await std::move(fetching);
        if (!page.ok()) {
            failure = EngineError(std::move(page).error());
            break;
        }
        {
            auto locking = search->lock.lock();
            auto held = co_await std::move(locking);
            if (!same_search(search->inner, generation, text))
                break;
        }
        auto relocking = s->mailbox_lock.lock();
        mailbox = co_await std::move(relocking);
        if (s->gmail() != client) {
            auto locking = search->lock.lock();
            auto held = co_await std::move(locking);
            search::release_request(search->inner, generation);
            break;
        }
        auto recopying = local_copies(s->account_id, listed->ids);
        auto second = co_await std::move(recopying);
        if (!second.ok()) {
            failure = std::move(second).error();
            break;
        }
        auto changed = changed_meanwhile(*first, *second, *s);

        auto locking = search->lock.lock();
        auto held = co_await std::move(locking);
        if (!same_search(search->inner, generation, text))
            break;
        const auto& seen = search->inner.seen_tokens;
        if (seen.size() >= search::kSearchPageLimit) {
            failure = EngineError::user_facing(
                "This search reached the safe page limit. Refine the query to continue.");
            break;
        }
        if (page->next_page_token &&
            (page->next_page_token == page_token ||
             std::find(seen.begin(), seen.end(), *page->next_page_token) != seen.end())) {
            failure = EngineError::user_facing(
                "Gmail repeated a search page. Refine the search or try again.");
            break;
        }
        auto write = [a = s->account_id, threads = page->threads, changed,
                      text](parvex_store::Connection& db) {
            return store_search_page(db, a, threads, changed, text);
        };
        auto writing = parvex_store::co_atomic(store_, std::move(write));
        auto written = co_await std::move(writing);
        if (!written.ok()) {
            failure = EngineError(std::move(written).error());
            break;
        }
        reading_mark.release();
        if (!same_search(search->inner, generation, text))
            break;
        stored = merge_search_page(search->inner, text, page_token, page->next_page_token,
                                   std::move(written).value());
    } while (false);
    mailbox.unlock();

    auto locking = search->lock.lock();
    auto held = co_await std::move(locking);
    guard.disarm();
    auto& inner = search->inner;
    if (inner.request == generation)
        inner.request.reset();
    if (failure && same_search(inner, generation, text) &&
        !failure->is_gmail(parvex_gmail::GmailErrorKind::Cancelled)) {
        SearchStatus status = SearchStatus::Error;
        if (const auto* g = failure->gmail()) {
            using Kind = parvex_gmail::GmailErrorKind;
            if (g->kind == Kind::Quota || g->kind == Kind::Capacity)
                status = SearchStatus::Limited;
            else if (g->kind == Kind::Authentication || g->kind == Kind::Offline)
                status = SearchStatus::Offline;
        }
        inner.state.status = status;
        inner.state.message =
            std::string(inner.state.ids.empty() ? "Searching downloaded mail. "
                                                : "Gmail search paused. ") +
            failure->message();
    }
    held.unlock();
    search->settled.notify_all();
    co_return stored;
}

}  // namespace parvex_core::engine
