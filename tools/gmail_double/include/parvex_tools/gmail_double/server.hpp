// A local stand-in for the Gmail REST API (v1) and Google's OAuth 2.0 endpoints.
//
// Tests start it in-process on 127.0.0.1 with a free port, seed it with ordinary RFC 5322
// messages, point the engine at base_url(), token_url() and authorization_url(), and then
// assert on the mailbox state and on the request log. Every accessor is thread-safe; the
// server answers on its own I/O thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <parvex_base/result.hpp>

namespace parvex_tools::gmail_double {

struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Result = parvex_base::Result<T, Error>;

struct Options {
    std::uint16_t port = 0;  // 0: the system picks a free port
    std::string email = "user@example.com";
    std::string display_name = "Test User";
    // The OAuth client the token endpoint accepts. With an empty secret the client id alone,
    // sent in the form body, authenticates the client.
    std::string client_id = "parvex-test-client.apps.googleusercontent.com";
    std::string client_secret = "parvex-test-secret";
    std::int64_t token_lifetime_seconds = 3599;
    // When false, Gmail endpoints accept requests without a valid access token.
    bool require_auth = true;
    // Text bodies longer than this are served behind an attachment id, as Gmail does for
    // large bodies; attachments always are.
    std::size_t inline_body_limit = 1 << 20;
};

// One request as the double received it.
struct LoggedRequest {
    std::string method;
    std::string path;  // the target before "?", as sent (not percent-decoded)
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
    std::string body;
    std::string authorization;  // the Authorization header, empty when absent
    std::string content_type;

    // The first value of a query parameter, if any.
    std::optional<std::string> param(const std::string& name) const;
};

// Gmail's error shapes for injected statuses. Standard picks the usual body for the status.
enum class ErrorShape {
    Standard,
    FailedPrecondition,  // 400 "Mail service not enabled"
    RateLimit,           // reason rateLimitExceeded
    UserRateLimit,       // reason userRateLimitExceeded
    DailyLimit,          // reason dailyLimitExceeded
    DomainPolicy,        // 403 reason domainPolicy
    MailSending,         // "User-rate limit exceeded (Mail sending)"
    LabelNotFound,       // "Invalid label" message
    OAuth,               // the token endpoint's {"error": code} body, code in Fault::oauth_error
};

// A fault answered instead of (or after) the normal handling of matching requests. Faults are
// tried in the order they were injected; the first that matches a request is used. Every
// request is logged before its fault applies.
struct Fault {
    // Status, Reset, Stall, Oversized and MalformedJson leave the mailbox unchanged; CutBody
    // and AppliedThenLost handle the request first, so its change is made.
    enum class Kind {
        Status,           // answer `status` with Gmail's error body of `shape`
        Reset,            // close the connection without answering, before handling
        Stall,            // hold the request unanswered until release_stalled() or stop()
        CutBody,          // announce the full answer, send half of it, close
        Oversized,        // a 200 answer whose JSON body is `size` bytes
        MalformedJson,    // a 200 answer whose body is not valid JSON
        AppliedThenLost,  // handle the request normally, then close without answering
        Raw,              // answer `status` with `content_type` (none when empty) and `body`
    };
    Kind kind = Kind::Status;
    std::string method;  // empty: any method
    // Empty: any path. A path without a leading "/" is relative to "/gmail/v1/"; a trailing
    // "*" matches any path with that prefix.
    std::string path;
    int skip = 0;   // let this many matching requests through first
    int times = 1;  // how many matching requests get the fault; 0: all until cleared
    int status = 500;
    ErrorShape shape = ErrorShape::Standard;
    std::string retry_after;  // sent as the Retry-After header when not empty
    std::size_t size = 0;     // body size of an Oversized answer
    std::string oauth_error;  // the code of an OAuth error body ("server_error", ...)
    std::string content_type;  // of a Raw answer
    std::string body;          // of a Raw answer

    static Fault http(int status, ErrorShape shape = ErrorShape::Standard);
    static Fault of(Kind kind);
    // An OAuth error answer at the token endpoint, e.g. oauth(400, "admin_policy_enforced").
    static Fault oauth(int status, std::string code);
    // An answer exactly as given, e.g. raw(200, "text/html", "<html>").
    static Fault raw(int status, std::string content_type, std::string body);
    Fault& on(std::string method_, std::string path_);
    Fault& after(int skip_);
    Fault& count(int times_);
    Fault& with_retry_after(std::string value);
    Fault& with_size(std::size_t bytes);
};

// How a message enters the mailbox from a test or a seed.
struct NewMessage {
    std::string raw;                                           // RFC 5322 text
    std::vector<std::string> label_ids = {"INBOX", "UNREAD"};  // ids, or names of user labels
    std::optional<std::string> thread_id;          // else joined by In-Reply-To/References, or new
    std::optional<std::int64_t> internal_date_ms;  // else the Date header, else now
};

struct Tokens {
    std::string access_token;
    std::string refresh_token;
};

class Server {
  public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    Result<void> start();
    void stop();  // also run by the destructor
    std::uint16_t port() const;
    std::string origin() const;             // "http://127.0.0.1:<port>"
    std::string base_url() const;           // origin + "/gmail/v1/"
    std::string token_url() const;          // origin + "/token"
    std::string authorization_url() const;  // origin + "/o/oauth2/v2/auth"

    // --- Mailbox state (changes raise the history id and add history records) ---
    Result<std::string> add_message(const NewMessage& message);  // the new message id
    // Loads a folder of *.eml files (in name order, labels INBOX and UNREAD) or a JSON seed
    // file (see the program's --help).
    Result<std::size_t> seed(const std::filesystem::path& path);
    Result<std::size_t> seed_json(const nlohmann::json& seed, const std::filesystem::path& dir);
    Result<void> modify_message(const std::string& id, const std::vector<std::string>& add,
                                const std::vector<std::string>& remove);
    Result<void> delete_message(const std::string& id);
    Result<std::string> add_label(const std::string& name,
                                  std::optional<std::pair<std::string, std::string>> color = {});
    void set_send_as(const nlohmann::json& entries);  // the "sendAs" array
    // Runs one Gmail API request on the mailbox as another Gmail client would (the user in
    // Gmail's own interface, another device): no faults apply and nothing is logged. `path` is
    // below "users/me/" (e.g. "drafts" or "drafts/r123"); the answer is the status and the JSON
    // body (null for 204), or the error status with Gmail's message.
    Result<std::pair<int, nlohmann::json>> call(const std::string& method, const std::string& path,
                                                const nlohmann::json& body);

    std::optional<nlohmann::json> message(const std::string& id) const;  // format full
    std::vector<std::string> labels_of(const std::string& message_id) const;
    std::vector<std::string> message_ids() const;  // newest first
    std::vector<std::string> thread_ids() const;   // newest first
    std::optional<std::string> thread_of(const std::string& message_id) const;
    std::vector<std::string> draft_ids() const;
    std::optional<std::string> label_id(const std::string& name) const;  // any letter case
    nlohmann::json labels() const;                                       // the labels.list answer
    std::uint64_t history_id() const;
    // startHistoryId values below this answer 404, as when Gmail has dropped old history.
    void set_history_expiry(std::uint64_t oldest_valid);

    // --- OAuth ---
    Tokens issue_tokens();         // as a completed sign-in would
    void expire_access_tokens();   // every issued access token now answers 401
    void revoke_refresh_tokens();  // refreshes now answer invalid_grant
    // The next authorization redirects with this OAuth error instead of a code.
    void fail_next_authorization(std::string error);
    // The scope the token endpoint reports; empty: the scope that was asked for.
    void set_granted_scope(std::string scope);

    // --- Faults ---
    void inject(Fault fault);
    void clear_faults();
    // While refusing, the listener is closed (connections are refused) and open connections
    // are closed; afterwards it listens on the same port again.
    Result<void> set_refusing(bool refusing);
    std::size_t stalled_count() const;
    void release_stalled();  // closes the held connections without an answer

    // --- Request log ---
    std::vector<LoggedRequest> requests() const;
    std::vector<LoggedRequest> requests_to(const std::string& path) const;  // as Fault::path
    void clear_requests();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace parvex_tools::gmail_double
