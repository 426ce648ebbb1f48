// The Gmail REST client of one mailbox: layered entry points (identity check, work window,
// retry loop), answer reading under a byte limit, the serialised token refresh, and the
// one-shot writes that must never reach Gmail twice.
//
// The Gmail operations are members too; their records live in their modules' headers, which
// callers include for the types:
//   sync.hpp      history_page, profile(context); SyncPlan, Fetched, the page-token guard
//   mailbox.hpp   read_thread, thread_with_ticket, thread_metadata, metadata_or_deleted,
//                 fetch_metadata, hydrate_bodies, thread_shared, promote_read; placeholders
//   labels.hpp    labels, create_label, modify_marked
//   drafts.hpp    get_draft, list_drafts, send_identities, attachment_bytes
//   search.hpp    search_list, search_read
//   send.hpp      recent_sent (send_gated and post_once_method are below)
#pragma once

#include "parvex_gmail/error.hpp"
#include "parvex_gmail/limit.hpp"
#include "parvex_gmail/requests.hpp"

#include <parvex_base/async/clock.hpp>
#include <parvex_base/async/mutex.hpp>
#include <parvex_base/async/task.hpp>
#include <parvex_base/http/client.hpp>

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvex_model::mail {
struct Thread;
}
namespace parvex_model::labels {
enum class LabelType : std::uint8_t;
struct LabelColor;
struct MailLabel;
}  // namespace parvex_model::labels
namespace parvex_model::sync {
struct PendingSync;
}
namespace parvex_mime::gmail {
struct GmailThread;
struct GmailMessage;
}  // namespace parvex_mime::gmail
namespace parvex_gmail::sync {
struct Fetched;
}
namespace parvex_gmail::mailbox {
class BodyReads;
}
namespace parvex_gmail::drafts {
struct RemoteDraft;
struct DraftListing;
struct SendIdentity;
}  // namespace parvex_gmail::drafts
namespace parvex_gmail::search {
struct SearchList;
struct SearchPage;
}  // namespace parvex_gmail::search
namespace parvex_gmail::send {
struct SentCopy;
}

namespace parvex_gmail::client {

using parvex_base::async::Task;
using requests::GmailResult;
using requests::Ticket;

inline constexpr std::uint64_t kDefaultLimit = 16'777'216;
inline constexpr std::string_view kProfilePath = "users/me/profile";
inline constexpr std::string_view kMismatchMessage =
    "Gmail account does not match this mailbox. Sign in again with this mailbox's Google account.";
inline constexpr std::string_view kReadOnlyMessage = "This read-only session cannot change mail.";
inline constexpr std::string_view kUnreadableMessage = "Gmail returned an unreadable response.";

// Supplies the Authorization header value of a signed-in mailbox.
class TokenSource {
  public:
    virtual ~TokenSource() = default;
    // "Bearer " and the access token; the same text on every call until a refresh.
    virtual Task<GmailResult<std::string>> authorization() = 0;
    virtual Task<GmailResult<void>> refresh() = 0;
    // Marks the cached token expired when that can be done without waiting.
    virtual void invalidate() = 0;
};

// The answer of "users/me/profile".
struct Profile {
    std::string email_address;
    std::optional<std::string> history_id;
};

// Answer types decode from the JSON text of a successful answer; nothing means unreadable.
// Other modules add their own specialisations.
template <typename T>
struct Answer;

// Any single JSON value, returned as it came.
template <>
struct Answer<nlohmann::json> {
    static std::optional<nlohmann::json> decode(std::string_view text);
};
// An answer whose content is ignored: any single JSON value.
struct Ignored {};
template <>
struct Answer<Ignored> {
    static std::optional<Ignored> decode(std::string_view text);
};
// No answer: the JSON literal null only.
struct NoAnswer {};
template <>
struct Answer<NoAnswer> {
    static std::optional<NoAnswer> decode(std::string_view text);
};
template <>
struct Answer<Profile> {
    static std::optional<Profile> decode(std::string_view text);
};

using Query = std::vector<std::pair<std::string, std::string>>;

// One request as it travels down the layers.
struct RequestSpec {
    std::string method = "GET";
    std::string path;  // below the base URL, no leading slash
    Query query;
    std::optional<std::string> body;  // JSON text
    std::uint64_t limit = kDefaultLimit;
    std::shared_ptr<Ticket> ticket;
    std::uint32_t cost = 1;
    std::uint8_t lane = 0;
    bool transfer = false;
};

struct ClientConfig {
    std::string base_url;  // ends in "/gmail/v1/"
    std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds retry_base_delay = std::chrono::seconds(1);
    bool read_only = false;
    std::size_t idle_per_host = 4;
    // The timer of the retry delays; none means the runtime's own. Tests pass a ManualClock.
    std::shared_ptr<parvex_base::async::Clock> retry_clock;
};

// The caller's step run right before a one-shot write leaves (`sending` true) and before a
// repeat of a label change (`sending` false).
using Claim = std::function<Task<GmailResult<void>>(bool sending)>;

struct MessageReceipt {
    std::optional<std::string> id;
    std::optional<std::string> thread_id;
};

struct SendOutcome {
    enum class Kind { Sent, Refused, Failed };
    Kind kind = Kind::Failed;
    MessageReceipt receipt;           // Sent
    std::optional<GmailError> error;  // Refused, Failed
};

class GmailClient : public std::enable_shared_from_this<GmailClient> {
    struct PrivateTag {};

  public:
    GmailClient(PrivateTag, ClientConfig config, std::shared_ptr<TokenSource> tokens,
                std::shared_ptr<requests::Requests> scheduler);

    // Builds the standard, transfer and one-shot HTTP clients; a refusal of the HTTP library
    // is an Invalid error carrying its text.
    static GmailResult<std::shared_ptr<GmailClient>> make(
        boost::asio::any_io_executor executor, ClientConfig config,
        std::shared_ptr<TokenSource> tokens, std::shared_ptr<requests::Requests> scheduler);

    // Set-once cells: the first value stays.
    void bind_account(std::string account_id);
    std::optional<std::string> bound_account() const;
    void set_work_limit(std::shared_ptr<limit::WorkLimit> limit);
    bool verified() const noexcept { return verified_.load(std::memory_order_acquire); }

    // "gmail:" and the address, trimmed and lower-cased.
    static std::string account_id_for(std::string_view address);

    // ---- reads ----
    template <typename T>
    Task<GmailResult<T>> get(std::string path, Query query, std::uint32_t cost,
                             std::uint32_t context);
    template <typename T>
    Task<GmailResult<T>> safe_request(std::string path, Query query,
                                      std::optional<std::string> body,
                                      std::shared_ptr<Ticket> ticket, std::string method,
                                      std::uint32_t cost, std::uint8_t lane);
    template <typename T>
    Task<GmailResult<T>> safe_request_limited(RequestSpec spec);
    template <typename T>
    Task<GmailResult<T>> safe_request_unchecked(RequestSpec spec);

    Task<GmailResult<Profile>> profile();
    Task<GmailResult<void>> verify_identity(std::uint32_t context);
    Task<GmailResult<void>> refresh_unless_changed(std::optional<std::string> sent);

    // The retry loop; gives the JSON text of the successful answer.
    Task<GmailResult<std::string>> safe_attempts_text(RequestSpec spec);
    // The text to decode of a raw answer, or the error it means.
    static GmailResult<std::string> read_text_limited(parvex_base::http::Response response,
                                                      std::uint64_t limit, bool maybe_sent);
    template <typename T>
    static GmailResult<T> read_json_limited(parvex_base::http::Response response,
                                            std::uint64_t limit, bool maybe_sent);
    template <typename T>
    static GmailResult<T> read_json(parvex_base::http::Response response, bool maybe_sent) {
        return read_json_limited<T>(std::move(response), kDefaultLimit, maybe_sent);
    }

    std::int64_t cooldown_until() const { return scheduler_->cooldown_until(); }
    static std::int64_t now();

    // ---- one-shot writes ----
    Task<GmailResult<parvex_base::http::Response>> post_once_claimed(
        std::string method, std::string path, std::string body, std::uint32_t cost,
        std::uint32_t context, Claim claim);
    Task<GmailResult<parvex_base::http::Response>> post_once_method(std::string method,
                                                                    std::string path,
                                                                    std::string body,
                                                                    std::uint32_t cost,
                                                                    std::uint32_t context);
    // JSON null when skipped or answered with null.
    Task<GmailResult<nlohmann::json>> post_label_change_answered(std::string path, std::string body,
                                                                 std::uint32_t cost,
                                                                 std::uint32_t context,
                                                                 bool skip_success_answer,
                                                                 Claim claim);
    Task<GmailResult<nlohmann::json>> post_label_change(std::string path, std::string body,
                                                        std::uint32_t cost, std::uint32_t context,
                                                        Claim claim);
    Task<SendOutcome> send_gated(std::string raw_message, std::optional<std::string> thread_id,
                                 std::optional<std::string> draft_id, std::uint32_t context,
                                 std::function<bool()> gate);

    const std::shared_ptr<requests::Requests>& scheduler() const noexcept { return scheduler_; }
    const std::shared_ptr<TokenSource>& tokens() const noexcept { return tokens_; }

    // ---- history and profile (sync.hpp) ----
    using Thread = parvex_model::mail::Thread;
    using GmailThread = parvex_mime::gmail::GmailThread;

    // One page of the change history from `start_history_id` as a pending step of kind history.
    Task<GmailResult<parvex_model::sync::PendingSync>> history_page(
        std::uint32_t context, std::string start_history_id, std::optional<std::string> page_token,
        std::vector<std::string> carried_ids,
        std::optional<std::vector<std::string>> previous_tokens);
    Task<GmailResult<Profile>> profile(std::uint32_t context);

    // ---- conversation reads (mailbox.hpp) ----
    // The conversation with its text bodies; a placeholder when it is over the safe size.
    Task<GmailResult<Thread>> read_thread(std::string id, std::shared_ptr<Ticket> ticket);
    Task<GmailResult<Thread>> thread_with_ticket(std::string id, std::shared_ptr<Ticket> ticket);
    // Headers only; every message's content state is "pending".
    Task<GmailResult<Thread>> thread_metadata(std::string id, std::uint32_t context);
    // None when Gmail answers 404 (also for a conversation of drafts only).
    Task<GmailResult<std::optional<Thread>>> metadata_or_deleted(std::string id,
                                                                 std::uint32_t context);
    // Metadata of each distinct id, one after another; the first failure ends it.
    Task<GmailResult<sync::Fetched>> fetch_metadata(std::vector<std::string> ids,
                                                    std::optional<std::set<std::string>> inbox,
                                                    std::uint32_t context);
    // Fetches the text bodies that `thread` names only by attachment id, in place. False when the
    // conversation is over the safe size. Await it directly: `thread` must outlive the call.
    Task<GmailResult<bool>> hydrate_bodies(GmailThread& thread, std::shared_ptr<Ticket> ticket);
    // One full read per conversation at a time, its outcome copied to every caller waiting for
    // it. `cancelled` is asked under the scheduler's lock while the read waits in its queue: it
    // must be quick (one atomic load).
    Task<GmailResult<Thread>> thread_shared(std::string id, std::uint32_t context,
                                            std::function<bool()> cancelled = {});
    // The same, no longer wanted once `cancelled` is set (a paused account's flag).
    Task<GmailResult<Thread>> thread_shared(std::string id, std::uint32_t context,
                                            std::shared_ptr<const std::atomic<bool>> cancelled);
    // Moves a running shared read of the conversation to the front.
    void promote_read(std::string_view id);
    // The shared reads in flight (for diagnostics and tests).
    const std::shared_ptr<mailbox::BodyReads>& body_reads() const noexcept { return body_reads_; }

    // ---- labels (labels.hpp) ----
    Task<GmailResult<std::vector<parvex_model::labels::MailLabel>>> labels(std::uint32_t context);
    // Creates a user label, or returns the listed one of that name (ASCII case ignored).
    Task<GmailResult<parvex_model::labels::MailLabel>> create_label(
        std::string name, std::optional<parvex_model::labels::LabelColor> color,
        std::uint32_t context);
    // One label change of a conversation (no message id) or of one message, sent with the mark
    // step's claim; the messages Gmail answered with, those without an id left out.
    Task<GmailResult<std::vector<parvex_mime::gmail::GmailMessage>>> modify_marked(
        std::string thread_id, std::optional<std::string> message_id, std::vector<std::string> add,
        std::vector<std::string> remove, Claim mark, std::uint32_t context);

    // ---- drafts, identities, attachments (drafts.hpp) ----
    // None when Gmail does not know the draft.
    Task<GmailResult<std::optional<drafts::RemoteDraft>>> get_draft(std::string draft_id,
                                                                    std::uint32_t context);
    Task<GmailResult<drafts::DraftListing>> list_drafts(std::optional<std::string> page_token,
                                                        std::uint32_t context);
    Task<GmailResult<std::vector<drafts::SendIdentity>>> send_identities(
        std::string account_address, std::uint32_t context);
    // The attachment's bytes, at most 25,000,000.
    Task<GmailResult<std::string>> attachment_bytes(std::string message_id,
                                                    std::string attachment_id,
                                                    std::uint32_t context);

    // ---- search (search.hpp) ----
    Task<GmailResult<search::SearchList>> search_list(std::string query,
                                                      std::optional<std::string> page_token,
                                                      std::uint32_t context);
    Task<GmailResult<search::SearchPage>> search_read(search::SearchList list,
                                                      std::uint32_t context);

    // ---- sent copies (send.hpp) ----
    // The newest `limit` messages of Sent; copies already known by id are reused unread.
    Task<GmailResult<std::vector<send::SentCopy>>> recent_sent(std::size_t limit,
                                                               std::vector<send::SentCopy> known,
                                                               std::uint32_t context);

  private:
    struct SentSlot {
        std::mutex mu;
        std::optional<std::string> value;
    };
    Task<GmailResult<std::string>> safe_once(RequestSpec spec, std::shared_ptr<SentSlot> slot);
    Task<GmailResult<std::string>> unchecked_text(RequestSpec spec);
    Task<GmailResult<std::string>> limited_text(RequestSpec spec);
    Task<GmailResult<parvex_base::http::Response>> one_shot_attempt(
        std::string method, std::string path, std::string body, Claim claim,
        std::shared_ptr<std::atomic<bool>> dispatched);
    std::shared_ptr<limit::WorkLimit> work_limit() const;
    std::string url_for(std::string_view path, const Query& query) const;
    Task<void> retry_pause(std::chrono::milliseconds d) const;

    ClientConfig config_;
    std::shared_ptr<TokenSource> tokens_;
    std::shared_ptr<requests::Requests> scheduler_;
    std::optional<parvex_base::http::Client> standard_, transfer_, one_shot_;
    std::shared_ptr<mailbox::BodyReads> body_reads_;

    mutable std::mutex cells_mu_;
    std::optional<std::string> account_;
    std::atomic<bool> has_account_{false};
    std::shared_ptr<limit::WorkLimit> limit_;
    std::atomic<bool> has_limit_{false};
    parvex_base::async::Mutex identity_lock_;
    parvex_base::async::Mutex refresh_lock_;
    std::atomic<bool> verified_{false};
};

template <typename T>
GmailResult<T> decode_text(GmailResult<std::string> text) {
    if (!text.ok())
        return parvex_base::Err{std::move(text).error()};
    auto v = Answer<T>::decode(*text);
    if (!v)
        return parvex_base::Err{
            GmailError::with_message(GmailErrorKind::Invalid, std::string(kUnreadableMessage))};
    return std::move(*v);
}

template <typename T>
GmailResult<T> GmailClient::read_json_limited(parvex_base::http::Response response,
                                              std::uint64_t limit, bool maybe_sent) {
    auto r = decode_text<T>(read_text_limited(std::move(response), limit, maybe_sent));
    if (!r.ok())
        r.error().maybe_sent = maybe_sent;
    return r;
}

template <typename T>
Task<GmailResult<T>> GmailClient::safe_request_unchecked(RequestSpec spec) {
    auto task = unchecked_text(std::move(spec));
    auto text = co_await std::move(task);
    co_return decode_text<T>(std::move(text));
}

template <typename T>
Task<GmailResult<T>> GmailClient::safe_request_limited(RequestSpec spec) {
    auto task = limited_text(std::move(spec));
    auto text = co_await std::move(task);
    co_return decode_text<T>(std::move(text));
}

template <typename T>
Task<GmailResult<T>> GmailClient::safe_request(std::string path, Query query,
                                               std::optional<std::string> body,
                                               std::shared_ptr<Ticket> ticket, std::string method,
                                               std::uint32_t cost, std::uint8_t lane) {
    RequestSpec spec;
    spec.method = std::move(method);
    spec.path = std::move(path);
    spec.query = std::move(query);
    spec.body = std::move(body);
    spec.ticket = std::move(ticket);
    spec.cost = cost;
    spec.lane = lane;
    auto task = safe_request_limited<T>(std::move(spec));
    co_return co_await std::move(task);
}

template <typename T>
Task<GmailResult<T>> GmailClient::get(std::string path, Query query, std::uint32_t cost,
                                      std::uint32_t context) {
    auto task = safe_request<T>(std::move(path), std::move(query), std::nullopt,
                                Ticket::make(context), "GET", cost, 0);
    co_return co_await std::move(task);
}

}  // namespace parvex_gmail::client
