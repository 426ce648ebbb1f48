// The running engine's avatar transport: getaddrinfo on threads of its own, TXT records through
// c-ares on one resolver thread, and one new HTTPS client of the base library per request,
// connected to the address the guard admitted.
#include "parvex_core/avatars/fetch.hpp"

#include <ares.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <parvex_base/async/oneshot.hpp>
#include <parvex_base/http/client.hpp>
#include <parvex_model/unicode_text.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <thread>

namespace parvex_core::avatars::fetch {

namespace {

// Cloudflare's public resolvers, used when the system's configuration cannot be read.
constexpr const char* kFallbackServers =
    "1.1.1.1,1.0.0.1,[2606:4700:4700::1111],[2606:4700:4700::1001]";
// Announced lengths above this are refused by the HTTP client itself before any body is kept.
constexpr std::uint64_t kClientBodyCap = 64ull * 1024 * 1024;

// Invalid sequences become U+FFFD.
std::string valid_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= in.size();
        char32_t cp = 0;
        if (ok) {
            cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
            for (std::size_t k = 1; k < len && ok; ++k) {
                const auto d = static_cast<unsigned char>(in[i + k]);
                ok = (d & 0xc0) == 0x80;
                cp = (cp << 6) | (d & 0x3f);
            }
            if (ok) {
                ok = !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) &&
                     !(len == 4 && (cp < 0x10000 || cp > 0x10ffff)) &&
                     !(cp >= 0xd800 && cp <= 0xdfff);
            }
        }
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += 1;
        }
    }
    return out;
}

// Whether the configuration file names at least one name server.
bool names_servers(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = parvex_model::unicode_text::trim_ascii(line);
        if (l.starts_with("nameserver") && l.size() > 10 && (l[10] == ' ' || l[10] == '\t'))
            return true;
    }
    return false;
}

}  // namespace

// One c-ares channel on one thread of its own (c-ares 1.18 channels are not safe across
// threads); queries are handed over through a queue and the answers come back on one-shot
// channels, so a caller that stops waiting leaves nothing behind but the query itself.
class DnsResolver {
  public:
    using Answer = FetchResult<std::vector<std::string>>;

    static std::unique_ptr<DnsResolver> make(const DnsSettings& settings) {
        static const int library = ares_library_init(ARES_LIB_INIT_ALL);
        if (library != ARES_SUCCESS)
            return nullptr;
        auto state = std::make_shared<State>();
        ares_options options{};
        int mask = 0;
        std::string conf = settings.resolv_conf;
        options.resolvconf_path = conf.data();
        mask |= ARES_OPT_RESOLVCONF;
        if (settings.port) {
            options.udp_port = *settings.port;
            options.tcp_port = *settings.port;
            mask |= ARES_OPT_UDP_PORT | ARES_OPT_TCP_PORT;
        }
        if (ares_init_options(&state->channel, &options, mask) != ARES_SUCCESS)
            return nullptr;
        if (!names_servers(settings.resolv_conf) &&
            ares_set_servers_csv(state->channel, kFallbackServers) != ARES_SUCCESS) {
            ares_destroy(state->channel);
            return nullptr;
        }
        state->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (state->wake < 0) {
            ares_destroy(state->channel);
            return nullptr;
        }
        auto resolver = std::unique_ptr<DnsResolver>(new DnsResolver(state));
        std::thread([state] { run(*state); }).detach();
        return resolver;
    }

    ~DnsResolver() {
        {
            std::lock_guard lock(state_->mu);
            state_->stop = true;
        }
        poke(*state_);
    }

    Task<Answer> query(std::string name) {
        auto [tx, rx] = parvex_base::async::oneshot<Answer>();
        {
            std::lock_guard lock(state_->mu);
            state_->pending.push_back(Query{std::move(name), std::move(tx)});
        }
        poke(*state_);
        auto received = co_await rx.receive();
        if (!received.ok())
            co_return parvex_base::Err{FetchError::failed("DNS is unavailable")};
        co_return std::move(received).value();
    }

  private:
    struct Query {
        std::string name;
        parvex_base::async::OneShotSender<Answer> reply;
    };
    struct State {
        ~State() {
            if (channel != nullptr)
                ares_destroy(channel);
            if (wake >= 0)
                close(wake);
        }
        ares_channel channel = nullptr;
        int wake = -1;
        std::mutex mu;
        std::deque<Query> pending;
        bool stop = false;
    };

    explicit DnsResolver(std::shared_ptr<State> state) : state_(std::move(state)) {}

    static void poke(State& st) {
        const std::uint64_t one = 1;
        (void)!write(st.wake, &one, sizeof one);
    }

    static void answered(void* arg, int status, int, unsigned char* abuf, int alen) {
        std::unique_ptr<Query> q(static_cast<Query*>(arg));
        // A definite answer that the name or its TXT records do not exist is an absence, like a
        // 404, not a failure: a failure would make the worker look the sender up again every
        // hour instead of remembering the miss.
        auto refusal = [](int code) {
            return code == ARES_ENOTFOUND || code == ARES_ENODATA ? FetchError::missing()
                                                                  : FetchError::failed(ares_strerror(code));
        };
        if (status != ARES_SUCCESS) {
            q->reply.send(parvex_base::Err{refusal(status)});
            return;
        }
        ares_txt_ext* list = nullptr;
        const int parsed = ares_parse_txt_reply_ext(abuf, alen, &list);
        if (parsed != ARES_SUCCESS) {
            q->reply.send(parvex_base::Err{refusal(parsed)});
            return;
        }
        std::vector<std::string> records;
        std::string current;
        bool open = false;
        for (ares_txt_ext* t = list; t != nullptr; t = t->next) {
            if (t->record_start && open) {
                records.push_back(valid_utf8(current));
                current.clear();
            }
            open = true;
            current.append(reinterpret_cast<const char*>(t->txt), t->length);
        }
        if (open)
            records.push_back(valid_utf8(current));
        ares_free_data(list);
        q->reply.send(std::move(records));
    }

    static void run(State& st) {
        for (;;) {
            std::deque<Query> fresh;
            {
                std::lock_guard lock(st.mu);
                if (st.stop)
                    break;
                fresh.swap(st.pending);
            }
            for (auto& q : fresh) {
                auto* owned = new Query(std::move(q));
                ares_query(st.channel, owned->name.c_str(), ns_c_in, ns_t_txt, &answered, owned);
            }
            ares_socket_t socks[ARES_GETSOCK_MAXNUM];
            const int bits = ares_getsock(st.channel, socks, ARES_GETSOCK_MAXNUM);
            std::vector<pollfd> fds;
            fds.push_back(pollfd{st.wake, POLLIN, 0});
            for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
                short events = 0;
                if (ARES_GETSOCK_READABLE(bits, i))
                    events |= POLLIN;
                if (ARES_GETSOCK_WRITABLE(bits, i))
                    events |= POLLOUT;
                if (events != 0)
                    fds.push_back(pollfd{socks[i], events, 0});
            }
            timeval tv{};
            timeval* wait = ares_timeout(st.channel, nullptr, &tv);
            const int timeout_ms =
                wait == nullptr ? 1000 : static_cast<int>(wait->tv_sec * 1000 + wait->tv_usec / 1000);
            (void)poll(fds.data(), fds.size(), timeout_ms);
            if (fds[0].revents & POLLIN) {
                std::uint64_t n = 0;
                (void)!read(st.wake, &n, sizeof n);
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                const ares_socket_t r =
                    (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD;
                const ares_socket_t w = (fds[i].revents & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD;
                if (r != ARES_SOCKET_BAD || w != ARES_SOCKET_BAD)
                    ares_process_fd(st.channel, r, w);
            }
            ares_process_fd(st.channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs
        }
        // Queries still running end with their channel; nobody waits for them any more.
        ares_cancel(st.channel);
    }

    std::shared_ptr<State> state_;
};

// Threads for getaddrinfo, which cannot be interrupted: a lookup the 4 s limit gave up on
// finishes here in the background without holding up its caller or the runtime.
struct SystemAvatarTransport::Lookups {
    using Answer = FetchResult<std::vector<IpAddress>>;
    static constexpr int kThreads = 2;

    Lookups() {
        for (int i = 0; i < kThreads; ++i)
            std::thread([st = state] { work(*st); }).detach();
    }
    ~Lookups() {
        {
            std::lock_guard lock(state->mu);
            state->stop = true;
        }
        state->cv.notify_all();
    }

    struct State {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::function<void()>> jobs;
        bool stop = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    static void work(State& st) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(st.mu);
                st.cv.wait(lock, [&] { return st.stop || !st.jobs.empty(); });
                if (st.jobs.empty())
                    return;
                job = std::move(st.jobs.front());
                st.jobs.pop_front();
            }
            job();
        }
    }

    static Answer lookup(const std::string& host) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = getaddrinfo(host.c_str(), "443", &hints, &found);
        if (rc != 0)
            return parvex_base::Err{FetchError::failed(gai_strerror(rc))};
        std::vector<IpAddress> out;
        for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
            if (a->ai_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
                std::array<std::uint8_t, 4> b{};
                std::memcpy(b.data(), &in->sin_addr, 4);
                out.push_back(IpAddress{b});
            } else if (a->ai_family == AF_INET6) {
                const auto* in = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
                std::array<std::uint8_t, 16> b{};
                std::memcpy(b.data(), &in->sin6_addr, 16);
                out.push_back(IpAddress{b});
            }
        }
        freeaddrinfo(found);
        return out;
    }

    Task<Answer> resolve(std::string host) {
        auto [tx, rx] = parvex_base::async::oneshot<Answer>();
        {
            std::lock_guard lock(state->mu);
            state->jobs.emplace_back(
                [host = std::move(host), tx = std::make_shared<decltype(tx)>(std::move(tx))] {
                    tx->send(lookup(host));
                });
        }
        state->cv.notify_one();
        auto received = co_await rx.receive();
        if (!received.ok())
            co_return parvex_base::Err{FetchError::failed("address lookup failed")};
        co_return std::move(received).value();
    }
};

SystemAvatarTransport::SystemAvatarTransport() : SystemAvatarTransport(DnsSettings{}) {}

SystemAvatarTransport::SystemAvatarTransport(DnsSettings dns,
                                             std::optional<LoopbackForTests> loopback)
    : dns_settings_(std::move(dns)),
      loopback_(std::move(loopback)),
      lookups_(std::make_shared<Lookups>()) {}

SystemAvatarTransport::~SystemAvatarTransport() = default;

DnsResolver* SystemAvatarTransport::resolver() {
    std::call_once(dns_once_, [this] { dns_ = DnsResolver::make(dns_settings_); });
    return dns_.get();
}

Task<FetchResult<std::vector<std::string>>> SystemAvatarTransport::txt(std::string name) {
    DnsResolver* dns = resolver();
    if (dns == nullptr)
        co_return parvex_base::Err{FetchError::failed("DNS is unavailable")};
    // International labels go to their ASCII form, as the URL parser writes host names.
    std::string ascii = name;
    if (auto url = parvex_mime::url::parse("https://" + name + "/"); url && url->host)
        ascii = *url->host;
    co_return co_await dns->query(std::move(ascii));
}

Task<FetchResult<std::vector<IpAddress>>> SystemAvatarTransport::resolve(std::string host) {
    auto lookups = lookups_;
    co_return co_await lookups->resolve(std::move(host));
}

namespace {

enum class Stop : std::uint8_t { None, Redirect, Encoded, ByteLimit, HeadEnd };

struct Judged {
    Stop stop = Stop::None;
};

bool page_type(std::string_view content_type) {
    return content_type == "text/html" || content_type == "application/xhtml+xml";
}

bool head_ends_within(std::string_view body, std::size_t limit) {
    std::string lower = parvex_model::unicode_text::ascii_lowercase(body.substr(0, limit));
    return lower.find("</head") != std::string::npos || lower.find("<body") != std::string::npos;
}

// The answer's rules, judged on what has arrived so far.
Stop judge(int status, const parvex_base::http::Headers& headers, std::string_view body,
           std::size_t limit) {
    if (status >= 300 && status <= 399)
        return Stop::Redirect;
    const bool page = page_type(media_type(headers.get("Content-Type")));
    if (auto encoding = headers.get("Content-Encoding");
        encoding && readable_header(*encoding) && *encoding != "identity")
        return Stop::Encoded;
    if (!page) {
        if (auto length = headers.get("Content-Length")) {
            std::string_view digits = parvex_model::unicode_text::trim_ascii(*length);
            std::uint64_t n = 0;
            bool number = !digits.empty();
            for (char c : digits) {
                if (c < '0' || c > '9' || n > (std::uint64_t{1} << 60)) {
                    number = false;
                    break;
                }
                n = n * 10 + static_cast<std::uint64_t>(c - '0');
            }
            if (number && n > limit)
                return Stop::Encoded;
        }
        return body.size() > limit ? Stop::ByteLimit : Stop::None;
    }
    if (!body.empty() && head_ends_within(body, limit))
        return Stop::HeadEnd;
    return body.size() >= limit ? Stop::ByteLimit : Stop::None;
}

}  // namespace

Task<FetchResult<Response>> SystemAvatarTransport::get(Url url, IpAddress address,
                                                       std::size_t limit,
                                                       std::optional<std::string> authorization) {
    const bool test_loopback = loopback_.has_value() &&
                               address == *IpAddress::parse("127.0.0.1");
    if (!unsubscribe::public_address(address) && !test_loopback)
        co_return parvex_base::Err{FetchError::failed("Unsafe avatar address")};
    if (!url.host)
        co_return parvex_base::Err{FetchError::failed("missing host")};

    parvex_base::http::ClientOptions options;
    options.timeouts = parvex_base::http::Timeouts{.total = std::chrono::seconds(4),
                                                   .connect = std::chrono::seconds(4),
                                                   .read = std::chrono::seconds(4)};
    options.max_idle_per_host = 0;
    options.max_body_bytes = kClientBodyCap;
    options.user_agent.clear();
    if (test_loopback)
        options.trusted_ca_pem = loopback_->ca_pem;
    auto executor = co_await boost::asio::this_coro::executor;
    auto made = parvex_base::http::Client::create(executor, std::move(options));
    if (!made.ok())
        co_return parvex_base::Err{FetchError::failed(made.error().message)};
    auto client = std::move(made).value();

    // Always port 443: the one socket address the guard admitted.
    Url target = url;
    target.port = test_loopback ? std::optional<std::uint16_t>(loopback_->port) : std::nullopt;
    target.fragment.reset();
    parvex_base::http::Request request;
    request.url = target.href();
    request.connect_address = address.text();
    request.headers.add("User-Agent", "Mozilla/5.0");
    request.headers.add("Accept", "*/*");
    request.headers.add("Accept-Encoding", "identity");
    if (authorization)
        request.headers.add("Authorization", *authorization);
    request.watch = [limit](int status, const parvex_base::http::Headers& headers,
                            std::string_view body) {
        return judge(status, headers, body, limit) == Stop::None;
    };
    auto sending = client.send(std::move(request));
    auto sent = co_await std::move(sending);
    if (!sent.ok()) {
        const auto& e = sent.error();
        if (e.kind == parvex_base::http::ErrorKind::too_large)
            co_return parvex_base::Err{FetchError::failed("Avatar response too large or encoded")};
        co_return parvex_base::Err{FetchError::failed(e.message)};
    }
    auto answer = std::move(sent).value();
    Response out;
    out.status = static_cast<std::uint16_t>(answer.status);
    out.content_type = media_type(answer.headers.get("Content-Type"));
    if (auto location = answer.headers.get("Location"); location && readable_header(*location))
        out.location = std::string(*location);
    switch (judge(answer.status, answer.headers, answer.body, limit)) {
        case Stop::Redirect:
            co_return out;
        case Stop::Encoded:
            co_return parvex_base::Err{FetchError::failed("Avatar response too large or encoded")};
        case Stop::ByteLimit:
            co_return parvex_base::Err{FetchError::failed("Avatar byte limit")};
        case Stop::HeadEnd:
            answer.body.resize(std::min(answer.body.size(), limit));
            break;
        case Stop::None:
            break;
    }
    out.body = std::move(answer.body);
    co_return out;
}

}  // namespace parvex_core::avatars::fetch
