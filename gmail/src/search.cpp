#include "parvex_gmail/search.hpp"

#include "parvex_gmail/mailbox.hpp"
#include "parvex_gmail/sync.hpp"

#include <parvex_base/async/scope_guard.hpp>
#include <parvex_base/async/task.hpp>

#include <boost/asio/this_coro.hpp>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_gmail::client {

using parvex_base::Err;

Task<GmailResult<search::SearchList>> GmailClient::search_list(
    std::string query, std::optional<std::string> page_token, std::uint32_t context) {
    auto self = shared_from_this();
    Query pairs{{"maxResults", std::to_string(search::kPageSize)},
                {"q", std::move(query)},
                {"includeSpamTrash", "true"}};
    if (page_token)
        pairs.emplace_back("pageToken", *page_token);
    auto listing = get<sync::ThreadList>("users/me/threads", std::move(pairs), 10, context);
    auto listed = co_await std::move(listing);
    if (!listed.ok())
        co_return Err{std::move(listed).error()};
    if (listed->threads.size() > search::kPageSize) {
        co_return Err{GmailError::with_message(GmailErrorKind::Invalid,
                                               std::string(search::kPageTooLargeMessage))};
    }
    std::optional<std::string_view> current;
    if (page_token)
        current = *page_token;
    auto next = sync::next_token(std::move(listed->next_page_token), current, std::nullopt);
    if (!next.ok())
        co_return Err{std::move(next).error()};
    co_return search::SearchList{sync::thread_ids(listed->threads), std::move(next).value()};
}

Task<GmailResult<search::SearchPage>> GmailClient::search_read(search::SearchList list,
                                                               std::uint32_t context) {
    auto self = shared_from_this();
    auto executor = co_await boost::asio::this_coro::executor;
    const auto ids = mailbox::unique(list.ids);
    // All reads at once; the queue decides how many reach Gmail together.
    std::vector<parvex_base::async::JoinHandle<GmailResult<std::optional<Thread>>>> reads;
    reads.reserve(ids.size());
    for (const auto& id : ids)
        reads.push_back(parvex_base::async::spawn(executor, metadata_or_deleted(id, context)));
    // Whatever is still running when this ends early (a failure, or the caller going away) is
    // abandoned.
    parvex_base::async::ScopeGuard abandon([&reads] {
        for (auto& r : reads)
            r.abort();
    });
    sync::Fetched fetched;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto joining = reads[i].join();
        auto joined = co_await std::move(joining);
        if (!joined.ok()) {
            co_return Err{GmailError::with_message(GmailErrorKind::Cancelled,
                                                   std::string(default_message(
                                                       GmailErrorKind::Cancelled)))};
        }
        if (!joined->ok())
            co_return Err{std::move(*joined).error()};
        fetched.add(ids[i], std::move(*joined).value());
    }
    co_return search::SearchPage{std::move(fetched.threads), std::move(fetched.other),
                                 std::move(list.next_page_token)};
}

}  // namespace parvex_gmail::client
