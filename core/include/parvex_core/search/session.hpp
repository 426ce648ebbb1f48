// The server search of one client connection: the search text, the conversations Gmail found so
// far with their search answers, the token of Gmail's next page, and what the client is shown.
// All of it sits behind the session's own asynchronous lock; `settled` wakes the tasks waiting
// for a page request whenever one ends. The engine sets, pages and cancels it
// (Engine::set_search_query, search_gmail, load_more_search, cancel_search).
//
// A generation counter, raised by every new text and every cancellation, names the search a
// page request belongs to: a request whose generation or text no longer matches drops its result.
#pragma once

#include <parvex_base/async/mutex.hpp>
#include <parvex_base/async/notifier.hpp>
#include <parvex_base/async/task.hpp>
#include <parvex_model/search.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_base::async {
class Runtime;
}  // namespace parvex_base::async

namespace parvex_core::search {

enum class SearchStatus : std::uint8_t {
    Idle = 0,
    Waiting = 1,
    Loading = 2,
    Ready = 3,
    Offline = 4,
    Error = 5,
    Limited = 6,
};

// "idle", "waiting", "loading", "ready", "offline", "error" or "limited".
std::string_view wire_name(SearchStatus status) noexcept;

struct SearchState {
    std::string query;
    std::vector<std::string> ids;  // in the order first found, no repeats
    std::optional<std::string> next_page_token;
    std::optional<std::string> message;
    std::map<std::string, parvex_model::search::SearchAnswer> answers;
    SearchStatus status = SearchStatus::Idle;

    friend bool operator==(const SearchState&, const SearchState&) = default;
};

struct SearchInner {
    std::optional<std::uint64_t> request;  // the generation of the page request in flight
    SearchState state;
    std::vector<std::string> seen_tokens;  // tokens of the stored continuation pages
    std::uint64_t generation = 0;
};

inline constexpr std::size_t kSearchPageLimit = 2500;
inline constexpr std::size_t kLocalSearchLimit = 10001;
inline constexpr std::size_t kLocalSearchBatch = 500;

class SearchSession {
  public:
    SearchSession() = default;
    SearchSession(const SearchSession&) = delete;
    SearchSession& operator=(const SearchSession&) = delete;

    // A copy of what the client is shown, taken under the lock.
    parvex_base::async::Task<SearchState> state();

    // The search lock; `inner` only under it.
    parvex_base::async::Mutex lock;
    SearchInner inner;
    parvex_base::async::Notifier settled;
};

// Turns a page request that ended without a result back to idle (when it is still the request
// in flight) and raises `settled`. Dropped armed, it repairs the session at once when the lock is
// free, else from a detached task; disarmed it does nothing.
class RequestGuard {
  public:
    RequestGuard(std::shared_ptr<SearchSession> session, std::uint64_t generation,
                 parvex_base::async::Runtime* runtime)
        : session_(std::move(session)), generation_(generation), runtime_(runtime) {}
    RequestGuard(const RequestGuard&) = delete;
    RequestGuard& operator=(const RequestGuard&) = delete;
    ~RequestGuard();
    void disarm() noexcept { armed_ = false; }

  private:
    std::shared_ptr<SearchSession> session_;
    std::uint64_t generation_;
    parvex_base::async::Runtime* runtime_;
    bool armed_ = true;
};

// Ends the session's search (a cancellation) without waiting: at once when the search lock is
// free, else from a task on `runtime`. Used where the connection moves to another account.
void end_search_now(std::shared_ptr<SearchSession> session, parvex_base::async::Runtime* runtime);

// The repair of an abandoned request, under the search lock.
void release_request(SearchInner& inner, std::uint64_t generation);

// The user's message for a stored page: "1 Gmail conversation", "23 Gmail conversations · more
// available".
std::string results_message(std::size_t count, bool more);

}  // namespace parvex_core::search
