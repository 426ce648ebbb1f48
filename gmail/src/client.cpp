#include "parvex_gmail/client.hpp"

#include "parvex_base/json_read.hpp"
#include "parvex_base/percent_encoding.hpp"
#include "parvex_model/mail.hpp"

#include <parvex_base/async/time.hpp>

#include <nlohmann/json.hpp>

#include "parvex_gmail/mailbox.hpp"

#include <algorithm>
#include <ctime>

namespace parvex_gmail::client {

namespace async = parvex_base::async;
namespace http = parvex_base::http;
using parvex_base::Err;
using requests::kUrgent;

namespace {

// Gmail's answers: a repeated member keeps its last value, and nesting is bounded like every
// JSON text from outside, so no answer can be deep enough to exhaust a stack when copied.
std::optional<nlohmann::json> parse_value(std::string_view text) {
    auto j = parvex_base::json::parse(text, parvex_base::json::Duplicates::LastWins);
    if (!j.ok())
        return std::nullopt;
    return std::move(j).value();
}

// Replaces each invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        std::size_t len = 0;
        std::uint32_t min = 0;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            min = 0x10000;
        }
        bool ok = len > 0 && i + len <= in.size();
        std::uint32_t cp = len ? (c & (0xFF >> (len + 1))) : 0;
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(in[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

std::string base64url(std::string_view in) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const std::uint32_t v = (static_cast<unsigned char>(in[i]) << 16) |
                                (static_cast<unsigned char>(in[i + 1]) << 8) |
                                static_cast<unsigned char>(in[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    if (i < in.size()) {
        std::uint32_t v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        if (i + 1 < in.size())
            out.push_back(kAlphabet[(v >> 6) & 63]);
    }
    return out;
}

GmailError oversized() {
    return GmailError::make(GmailErrorKind::Oversized);
}

std::chrono::milliseconds saturating_delay(std::chrono::milliseconds base, std::uint32_t exponent) {
    const auto max = std::chrono::milliseconds::max();
    auto d = base;
    for (std::uint32_t i = 0; i < exponent; ++i) {
        if (d > max / 2)
            return max;
        d *= 2;
    }
    return d;
}

}  // namespace

Task<void> GmailClient::retry_pause(std::chrono::milliseconds d) const {
    if (d.count() <= 0)
        co_return;
    const auto capped = std::min(d, std::chrono::milliseconds(std::chrono::hours(24 * 365)));
    if (config_.retry_clock) {
        auto clock = config_.retry_clock;
        auto t = clock->sleep_for(capped);
        co_await std::move(t);
        co_return;
    }
    auto t = async::sleep_for(capped);
    co_await std::move(t);
}

// ---- answers ----

std::optional<nlohmann::json> Answer<nlohmann::json>::decode(std::string_view text) {
    return parse_value(text);
}

std::optional<Ignored> Answer<Ignored>::decode(std::string_view text) {
    if (!parse_value(text))
        return std::nullopt;
    return Ignored{};
}

std::optional<NoAnswer> Answer<NoAnswer>::decode(std::string_view text) {
    auto v = parse_value(text);
    if (!v || !v->is_null())
        return std::nullopt;
    return NoAnswer{};
}

std::optional<Profile> Answer<Profile>::decode(std::string_view text) {
    auto v = parse_value(text);
    if (!v || !v->is_object())
        return std::nullopt;
    Profile p;
    auto email = v->find("emailAddress");
    if (email == v->end() || !email->is_string())
        return std::nullopt;
    p.email_address = email->get<std::string>();
    auto history = v->find("historyId");
    if (history != v->end() && !history->is_null()) {
        if (!history->is_string())
            return std::nullopt;
        p.history_id = history->get<std::string>();
    }
    return p;
}

// ---- construction and cells ----

GmailClient::GmailClient(PrivateTag, ClientConfig config, std::shared_ptr<TokenSource> tokens,
                         std::shared_ptr<requests::Requests> scheduler)
    : config_(std::move(config)), tokens_(std::move(tokens)), scheduler_(std::move(scheduler)) {}

GmailResult<std::shared_ptr<GmailClient>> GmailClient::make(
    boost::asio::any_io_executor executor, ClientConfig config, std::shared_ptr<TokenSource> tokens,
    std::shared_ptr<requests::Requests> scheduler) {
    const auto timeout = config.request_timeout;
    http::ClientOptions standard;
    standard.timeouts =
        http::Timeouts{.total = timeout, .connect = std::nullopt, .read = std::nullopt};
    standard.max_idle_per_host = config.idle_per_host;
    http::ClientOptions transfer;
    transfer.timeouts = http::Timeouts{.total = std::nullopt, .connect = timeout, .read = timeout};
    transfer.max_idle_per_host = config.idle_per_host;
    http::ClientOptions one_shot;
    one_shot.timeouts =
        http::Timeouts{.total = timeout, .connect = std::nullopt, .read = std::nullopt};
    one_shot.max_idle_per_host = 0;  // a fresh connection for every write

    auto client = std::make_shared<GmailClient>(PrivateTag{}, std::move(config), std::move(tokens),
                                                std::move(scheduler));
    client->body_reads_ = std::make_shared<mailbox::BodyReads>();
    for (auto [slot, options] :
         {std::pair{&client->standard_, &standard}, std::pair{&client->transfer_, &transfer},
          std::pair{&client->one_shot_, &one_shot}}) {
        auto built = http::Client::create(executor, *options);
        if (!built.ok())
            return Err{GmailError::with_message(GmailErrorKind::Invalid, built.error().message)};
        slot->emplace(std::move(built).value());
    }
    return client;
}

void GmailClient::bind_account(std::string account_id) {
    std::lock_guard lock(cells_mu_);
    if (account_ && !account_->empty())
        return;
    account_ = std::move(account_id);
    has_account_.store(true, std::memory_order_release);
}

std::optional<std::string> GmailClient::bound_account() const {
    if (!has_account_.load(std::memory_order_acquire))
        return std::nullopt;
    std::lock_guard lock(cells_mu_);
    return account_;
}

void GmailClient::set_work_limit(std::shared_ptr<limit::WorkLimit> work) {
    std::lock_guard lock(cells_mu_);
    if (limit_)
        return;
    limit_ = std::move(work);
    has_limit_.store(true, std::memory_order_release);
}

std::shared_ptr<limit::WorkLimit> GmailClient::work_limit() const {
    if (!has_limit_.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard lock(cells_mu_);
    return limit_;
}

// The same id the account is bound with (Unicode white space trimmed, full lower-case mapping),
// so an address such as "Ärger@example.de" matches its own mailbox.
std::string GmailClient::account_id_for(std::string_view address) {
    return parvex_model::account_id_for(address);
}

std::int64_t GmailClient::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec < 0)
        return 0;
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::string GmailClient::url_for(std::string_view path, const Query& query) const {
    std::string url = config_.base_url;
    url.append(path);
    char sep = '?';
    for (const auto& [name, value] : query) {
        url.push_back(sep);
        sep = '&';
        url += parvex_base::percent_encode(name);
        url.push_back('=');
        url += parvex_base::percent_encode(value);
    }
    return url;
}

// ---- answer reading ----

GmailResult<std::string> GmailClient::read_text_limited(http::Response response,
                                                        std::uint64_t limit, bool maybe_sent) {
    std::optional<std::string> retry_after;
    if (auto v = response.headers.get("Retry-After"); v && is_visible_header_value(*v))
        retry_after = std::string(*v);
    if (response.body.size() > limit) {
        auto e = oversized();
        e.maybe_sent = maybe_sent;
        return Err{std::move(e)};
    }
    if (response.status >= 200 && response.status <= 299) {
        if (response.status == 204 && response.body.empty())
            return std::string("null");
        return std::move(response.body);
    }
    std::optional<std::string_view> ra;
    if (retry_after)
        ra = *retry_after;
    auto e = GmailError::from_status(static_cast<std::uint16_t>(response.status),
                                     utf8_lossy(response.body), ra, now());
    e.maybe_sent = maybe_sent;
    return Err{std::move(e)};
}

// ---- the read path ----

Task<GmailResult<std::string>> GmailClient::limited_text(RequestSpec spec) {
    if (!spec.ticket)
        spec.ticket = Ticket::make(0);
    if (spec.path != kProfilePath) {
        auto check = verify_identity(spec.ticket->context());
        auto ok = co_await std::move(check);
        if (!ok.ok())
            co_return Err{std::move(ok).error()};
    }
    auto task = unchecked_text(std::move(spec));
    co_return co_await std::move(task);
}

Task<GmailResult<std::string>> GmailClient::unchecked_text(RequestSpec spec) {
    auto self = shared_from_this();
    auto work = work_limit();
    auto loop = safe_attempts_text(std::move(spec));
    if (!work)
        co_return co_await std::move(loop);
    auto bounded = work->bound<std::string>(std::move(loop));
    co_return co_await std::move(bounded);
}

Task<GmailResult<Profile>> GmailClient::profile() {
    auto task = get<Profile>(std::string(kProfilePath), {}, 1, 0);
    co_return co_await std::move(task);
}

Task<GmailResult<void>> GmailClient::verify_identity(std::uint32_t context) {
    auto self = shared_from_this();
    auto account = bound_account();
    if (!account || account->empty())
        co_return GmailResult<void>{};
    if (verified_.load(std::memory_order_acquire))
        co_return GmailResult<void>{};
    async::Mutex::Guard guard;
    if ((context & kUrgent) == 0) {
        auto locking = identity_lock_.lock();
        guard = co_await std::move(locking);
        if (verified_.load(std::memory_order_acquire))
            co_return GmailResult<void>{};
    }
    RequestSpec spec;
    spec.path = std::string(kProfilePath);
    spec.ticket = Ticket::make(context);
    auto read = safe_request_unchecked<Profile>(std::move(spec));
    auto profile = co_await std::move(read);
    if (!profile.ok())
        co_return Err{std::move(profile).error()};
    if (!profile->email_address.empty() && account_id_for(profile->email_address) == *account) {
        verified_.store(true, std::memory_order_release);
        co_return GmailResult<void>{};
    }
    co_return Err{
        GmailError::with_message(GmailErrorKind::Authentication, std::string(kMismatchMessage))};
}

Task<GmailResult<void>> GmailClient::refresh_unless_changed(std::optional<std::string> sent) {
    auto self = shared_from_this();
    auto locking = refresh_lock_.lock();
    auto guard = co_await std::move(locking);
    if (sent) {
        auto asking = tokens_->authorization();
        auto current = co_await std::move(asking);
        if (!current.ok() || *current != *sent)
            co_return GmailResult<void>{};
    }
    auto refreshing = tokens_->refresh();
    co_return co_await std::move(refreshing);
}

Task<GmailResult<std::string>> GmailClient::safe_once(RequestSpec spec,
                                                      std::shared_ptr<SentSlot> slot) {
    if (config_.read_only && spec.method != "GET") {
        co_return Err{
            GmailError::with_message(GmailErrorKind::Permission, std::string(kReadOnlyMessage))};
    }
    auto asking = tokens_->authorization();
    auto auth = co_await std::move(asking);
    if (!auth.ok())
        co_return Err{std::move(auth).error()};
    {
        std::lock_guard lock(slot->mu);
        slot->value = *auth;
    }
    http::Request request;
    request.method = spec.method;
    request.url = url_for(spec.path, spec.query);
    request.headers.add("Authorization", *auth);
    if (spec.body) {
        request.headers.add("Content-Type", "application/json");
        request.body = *spec.body;
    }
    request.max_body_bytes = spec.limit;
    const auto& http_client = spec.transfer ? *transfer_ : *standard_;
    auto sending = http_client.send(std::move(request));
    auto response = co_await std::move(sending);
    if (!response.ok()) {
        if (response.error().kind == http::ErrorKind::too_large)
            co_return Err{oversized()};
        co_return Err{transport_error(std::move(response).error(), false)};
    }
    co_return read_text_limited(std::move(response).value(), spec.limit, false);
}

Task<GmailResult<std::string>> GmailClient::safe_attempts_text(RequestSpec spec) {
    auto self = shared_from_this();
    if (!spec.ticket)
        spec.ticket = Ticket::make(0);
    std::uint32_t failures = 0;
    bool refreshed = false;
    for (;;) {
        auto slot = std::make_shared<SentSlot>();
        auto attempt = [self, spec, slot]() { return self->safe_once(spec, slot); };
        auto scheduled = scheduler_->schedule<std::string>(spec.ticket, spec.cost, spec.lane,
                                                           std::move(attempt));
        auto result = co_await std::move(scheduled);
        if (result.ok())
            co_return result;
        auto error = std::move(result).error();
        if (error.status == 401 && !refreshed) {
            refreshed = true;
            std::optional<std::string> sent;
            {
                std::lock_guard lock(slot->mu);
                sent = std::move(slot->value);
            }
            auto refreshing = refresh_unless_changed(std::move(sent));
            auto refresh = co_await std::move(refreshing);
            if (!refresh.ok())
                co_return Err{std::move(refresh).error()};
            continue;
        }
        ++failures;
        const bool urgent = (spec.ticket->context() & kUrgent) != 0;
        const bool retryable =
            error.kind == GmailErrorKind::Offline || error.kind == GmailErrorKind::Server ||
            (error.kind == GmailErrorKind::Quota && !error.daily_limit && urgent);
        if (!retryable || failures > 3)
            co_return Err{std::move(error)};
        if (error.kind == GmailErrorKind::Quota)
            continue;
        auto pause = retry_pause(saturating_delay(config_.retry_base_delay, failures - 1));
        co_await std::move(pause);
    }
}

// ---- one-shot writes ----

Task<GmailResult<http::Response>> GmailClient::one_shot_attempt(
    std::string method, std::string path, std::string body, Claim claim,
    std::shared_ptr<std::atomic<bool>> dispatched) {
    auto asking = tokens_->authorization();
    auto auth = co_await std::move(asking);
    if (!auth.ok())
        co_return Err{std::move(auth).error()};
    http::Request request;
    request.method = std::move(method);
    request.url = url_for(path, {});
    request.headers.add("Authorization", *auth);
    request.headers.add("Content-Type", "application/json");
    request.body = std::move(body);
    request.max_body_bytes = kDefaultLimit;
    if (auto work = work_limit()) {
        auto admitted = work->admit_dispatch();
        if (!admitted.ok())
            co_return Err{std::move(admitted).error()};
    }
    auto claiming = claim(true);
    auto claimed = co_await std::move(claiming);
    if (!claimed.ok())
        co_return Err{std::move(claimed).error()};
    dispatched->store(true, std::memory_order_release);
    auto sending = one_shot_->send(std::move(request));
    auto response = co_await std::move(sending);
    if (!response.ok()) {
        if (response.error().kind == http::ErrorKind::too_large) {
            auto e = oversized();
            e.maybe_sent = true;
            co_return Err{std::move(e)};
        }
        // A request the HTTP client refused to build, a connection never made or a cancel before
        // the first byte went out: Gmail cannot have seen it, although the claim has run.
        const bool maybe_sent =
            response.error().request_sent && !response.error().is_connect_failure();
        co_return Err{transport_error(std::move(response).error(), maybe_sent)};
    }
    auto& r = response.value();
    if (r.status == 403 || r.status == 429) {
        std::optional<std::string> ra;
        if (auto v = r.headers.get("Retry-After"); v && is_visible_header_value(*v))
            ra = std::string(*v);
        std::optional<std::string_view> rav;
        if (ra)
            rav = *ra;
        co_return Err{GmailError::from_status(static_cast<std::uint16_t>(r.status),
                                              utf8_lossy(r.body), rav, now())};
    }
    co_return std::move(response).value();
}

Task<GmailResult<http::Response>> GmailClient::post_once_claimed(std::string method,
                                                                 std::string path, std::string body,
                                                                 std::uint32_t cost,
                                                                 std::uint32_t context,
                                                                 Claim claim) {
    auto self = shared_from_this();
    if (config_.read_only) {
        co_return Err{
            GmailError::with_message(GmailErrorKind::Permission, std::string(kReadOnlyMessage))};
    }
    auto check = verify_identity(context);
    auto verified = co_await std::move(check);
    if (!verified.ok())
        co_return Err{std::move(verified).error()};
    auto ticket = Ticket::make(context);
    auto dispatched = std::make_shared<std::atomic<bool>>(false);
    auto attempt = [self, method, path, body, claim, dispatched]() {
        return self->one_shot_attempt(method, path, body, claim, dispatched);
    };
    auto scheduled = scheduler_->schedule<http::Response>(ticket, cost, 2, std::move(attempt));
    auto work = work_limit();
    if (!work)
        co_return co_await std::move(scheduled);
    auto bounded = work->bound_until_dispatched<http::Response>(dispatched, std::move(scheduled));
    co_return co_await std::move(bounded);
}

Task<GmailResult<http::Response>> GmailClient::post_once_method(std::string method,
                                                                std::string path, std::string body,
                                                                std::uint32_t cost,
                                                                std::uint32_t context) {
    Claim none = [](bool) -> Task<GmailResult<void>> { co_return GmailResult<void>{}; };
    auto task = post_once_claimed(std::move(method), std::move(path), std::move(body), cost,
                                  context, std::move(none));
    co_return co_await std::move(task);
}

Task<GmailResult<nlohmann::json>> GmailClient::post_label_change_answered(
    std::string path, std::string body, std::uint32_t cost, std::uint32_t context,
    bool skip_success_answer, Claim claim) {
    auto self = shared_from_this();
    auto check = verify_identity(context);
    auto verified = co_await std::move(check);
    if (!verified.ok())
        co_return Err{std::move(verified).error()};
    std::uint32_t attempts = 0;
    bool refreshed = false;
    for (;;) {
        auto posting = post_once_claimed("POST", path, body, cost, context, claim);
        auto posted = co_await std::move(posting);
        GmailError e;
        if (posted.ok()) {
            auto& response = posted.value();
            if (skip_success_answer && response.status >= 200 && response.status <= 299) {
                co_return nlohmann::json();
            }
            auto read = read_json_limited<nlohmann::json>(std::move(response), kDefaultLimit, true);
            if (read.ok())
                co_return read;
            e = std::move(read).error();
            e.maybe_sent = true;
        } else {
            e = std::move(posted).error();
        }
        const bool needs_refresh = e.status == 401 && !refreshed;
        ++attempts;
        const bool may_repeat = !e.maybe_sent && e.kind == GmailErrorKind::Offline && attempts < 4;
        if (!needs_refresh && !may_repeat)
            co_return Err{std::move(e)};
        auto unclaiming = claim(false);
        auto unclaimed = co_await std::move(unclaiming);
        if (!unclaimed.ok())
            co_return Err{std::move(unclaimed).error()};
        if (needs_refresh) {
            refreshed = true;
            auto refreshing = tokens_->refresh();
            auto refresh = co_await std::move(refreshing);
            if (!refresh.ok())
                co_return Err{std::move(refresh).error()};
            continue;
        }
        auto pause = retry_pause(
            saturating_delay(config_.retry_base_delay, std::min<std::uint32_t>(attempts - 1, 3)));
        co_await std::move(pause);
    }
}

Task<GmailResult<nlohmann::json>> GmailClient::post_label_change(std::string path, std::string body,
                                                                 std::uint32_t cost,
                                                                 std::uint32_t context,
                                                                 Claim claim) {
    auto task = post_label_change_answered(std::move(path), std::move(body), cost, context, false,
                                           std::move(claim));
    co_return co_await std::move(task);
}

Task<SendOutcome> GmailClient::send_gated(std::string raw_message,
                                          std::optional<std::string> thread_id,
                                          std::optional<std::string> draft_id,
                                          std::uint32_t context, std::function<bool()> gate) {
    auto self = shared_from_this();
    nlohmann::json message = {{"raw", base64url(raw_message)}};
    if (thread_id)
        message["threadId"] = *thread_id;
    std::string path = "users/me/messages/send";
    nlohmann::json body = message;
    if (draft_id) {
        path = "users/me/drafts/send";
        body = {{"id", *draft_id}, {"message", message}};
    }
    Claim claim = [gate](bool sending) -> Task<GmailResult<void>> {
        if (sending && gate && gate())
            co_return Err{limit::stopped()};
        co_return GmailResult<void>{};
    };
    auto posting = post_once_claimed("POST", path, body.dump(), 100, context, std::move(claim));
    auto posted = co_await std::move(posting);
    auto refusing_status = [](const GmailError& e, bool with_401) {
        if (!e.status)
            return false;
        const auto s = *e.status;
        return s == 400 || s == 403 || s == 404 || s == 413 || s == 429 || (with_401 && s == 401);
    };
    SendOutcome out;
    if (!posted.ok()) {
        auto e = std::move(posted).error();
        out.kind = refusing_status(e, true) || !e.maybe_sent ? SendOutcome::Kind::Refused
                                                             : SendOutcome::Kind::Failed;
        out.error = std::move(e);
        co_return out;
    }
    auto read = read_json<nlohmann::json>(std::move(posted).value(), true);
    if (!read.ok()) {
        auto e = std::move(read).error();
        if (e.status == 401) {
            tokens_->invalidate();
            out.kind = SendOutcome::Kind::Refused;
        } else {
            out.kind =
                refusing_status(e, false) ? SendOutcome::Kind::Refused : SendOutcome::Kind::Failed;
        }
        out.error = std::move(e);
        co_return out;
    }
    // The answer must read as a receipt: an object whose "id" and "threadId" are texts when
    // present. Anything else (JSON null from an empty 204 included) is unreadable; the message
    // may have gone out all the same.
    const auto& j = read.value();
    bool readable = j.is_object();
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (!readable)
            return std::nullopt;
        auto it = j.find(key);
        if (it == j.end() || it->is_null())
            return std::nullopt;
        if (!it->is_string()) {
            readable = false;
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    out.receipt.id = text("id");
    out.receipt.thread_id = text("threadId");
    if (!readable) {
        auto e = GmailError::with_message(GmailErrorKind::Invalid, std::string(kUnreadableMessage));
        e.maybe_sent = true;
        out.kind = SendOutcome::Kind::Failed;
        out.error = std::move(e);
        co_return out;
    }
    if (!out.receipt.id || out.receipt.id->empty() || !out.receipt.thread_id ||
        out.receipt.thread_id->empty()) {
        auto e = GmailError::with_message(GmailErrorKind::Invalid,
                                          "Gmail returned an incomplete send receipt.");
        e.maybe_sent = true;
        out.kind = SendOutcome::Kind::Failed;
        out.error = std::move(e);
        co_return out;
    }
    out.kind = SendOutcome::Kind::Sent;
    co_return out;
}

}  // namespace parvex_gmail::client
