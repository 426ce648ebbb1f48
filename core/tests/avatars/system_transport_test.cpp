// The system transport end to end: HTTPS to a loopback TLS server (a CA made at run time, no key
// stored) through the test-only loopback switch, the system's address lookup, and TXT records
// from a small DNS server on 127.0.0.1.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "parvex_core/avatars/fetch.hpp"

#include <parvex_base/async/runtime.hpp>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace async = parvex_base::async;
using namespace parvex_core::avatars;
using fetch::IpAddress;

template <typename T>
T run_system_task(async::Runtime& rt, async::Task<T> task) {
    return rt.spawn(std::move(task)).wait_blocking().value();
}

// ---- a certificate authority and a server certificate for "avatar.test", made per run ----

struct Pki {
    std::string ca_pem, cert_pem, key_pem;
    Pki() {
        EVP_PKEY* ca_key = EVP_EC_gen("P-256");
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* ca = make(ca_key, ca_key, nullptr, "Avatar Test CA", nullptr);
        X509* cert = make(key, ca_key, ca, "avatar.test", "DNS:avatar.test");
        ca_pem = pem_cert(ca);
        cert_pem = pem_cert(cert);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        key_pem = drain(bio);
        X509_free(ca);
        X509_free(cert);
        EVP_PKEY_free(ca_key);
        EVP_PKEY_free(key);
    }
    static std::string drain(BIO* bio) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string out(data, static_cast<std::size_t>(n));
        BIO_free(bio);
        return out;
    }
    static std::string pem_cert(X509* x) {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, x);
        return drain(bio);
    }
    static void ext(X509* x, X509* issuer, int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
        X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(x, e, -1);
        X509_EXTENSION_free(e);
    }
    static X509* make(EVP_PKEY* key, EVP_PKEY* signer_key, X509* issuer, const char* cn,
                      const char* san) {
        static long serial = 1;
        X509* x = X509_new();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 86400);
        X509_set_pubkey(x, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        X509* signer = issuer ? issuer : x;
        X509_set_issuer_name(x, X509_get_subject_name(signer));
        if (!issuer) {
            ext(x, signer, NID_basic_constraints, "critical,CA:TRUE");
            ext(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            ext(x, signer, NID_basic_constraints, "critical,CA:FALSE");
            ext(x, signer, NID_ext_key_usage, "serverAuth");
            ext(x, signer, NID_subject_alt_name, san);
        }
        X509_sign(x, signer_key, EVP_sha256());
        return x;
    }
};

const Pki& pki() {
    static const Pki p;
    return p;
}

// ---- a loopback HTTPS server answering raw responses by path ----

class TlsServer {
  public:
    TlsServer() : tls_(asio::ssl::context::tls_server), acceptor_(io_) {
        tls_.use_certificate_chain(asio::buffer(pki().cert_pem));
        tls_.use_private_key(asio::buffer(pki().key_pem), asio::ssl::context::pem);
        asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(ep.protocol());
        acceptor_.bind(ep);
        acceptor_.listen();
        thread_ = std::thread([this] { serve(); });
    }
    ~TlsServer() {
        stop_ = true;
        boost::system::error_code ec;
        asio::ip::tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    void on(const std::string& path, std::string raw) {
        std::lock_guard lock(mu_);
        answers_[path] = std::move(raw);
    }
    std::string last_request() {
        std::lock_guard lock(mu_);
        return last_;
    }

  private:
    void serve() {
        while (!stop_) {
            asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec || stop_)
                continue;
            asio::ssl::stream<asio::ip::tcp::socket&> stream(socket, tls_);
            stream.handshake(asio::ssl::stream_base::server, ec);
            if (ec)
                continue;
            asio::streambuf buf;
            asio::read_until(stream, buf, "\r\n\r\n", ec);
            if (ec)
                continue;
            std::string head(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
            const auto sp = head.find(' ');
            const std::string path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
            std::string raw;
            {
                std::lock_guard lock(mu_);
                last_ = head;
                auto it = answers_.find(path);
                raw = it != answers_.end() ? it->second
                                           : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            }
            asio::write(stream, asio::buffer(raw), ec);
            stream.shutdown(ec);
        }
    }

    asio::io_context io_;
    asio::ssl::context tls_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::map<std::string, std::string> answers_;
    std::string last_;
};

std::string loopback_answer(const std::string& headers, const std::string& body, bool length = true) {
    return "HTTP/1.1 200 OK\r\n" + headers +
           (length ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "") +
           "Connection: close\r\n\r\n" + body;
}

std::string chunked(const std::string& headers, const std::string& body) {
    std::string out = "HTTP/1.1 200 OK\r\n" + headers + "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += 1000) {
        const std::string piece = body.substr(at, 1000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        out += std::string(size) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

struct SystemTransport : ::testing::Test {
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    TlsServer server;
    std::shared_ptr<SystemAvatarTransport> transport = std::make_shared<SystemAvatarTransport>(
        fetch::DnsSettings{}, fetch::LoopbackForTests{server.port(), pki().ca_pem});
    const IpAddress loopback = *IpAddress::parse("127.0.0.1");

    fetch::FetchResult<fetch::Response> get(const std::string& path, std::size_t limit = 1000,
                                            std::string host = "avatar.test",
                                            std::optional<std::string> auth = std::nullopt) {
        auto url = *parvex_mime::url::parse("https://" + host + path);
        return run_system_task(rt, transport->get(url, loopback, limit, std::move(auth)));
    }
    static std::string error_of(const fetch::FetchResult<fetch::Response>& r) {
        return r.ok() ? "ok" : r.error().message;
    }
};

TEST_F(SystemTransport, OneGuardedRequestWithItsHeaders) {
    server.on("/logo.png", loopback_answer("Content-Type: IMAGE/PNG ; charset=binary\r\n", "PNGDATA"));
    auto r = get("/logo.png", 1000, "avatar.test", "Bearer abc");
    ASSERT_TRUE(r.ok()) << error_of(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->content_type, "image/png");
    EXPECT_EQ(r->body, "PNGDATA");
    const std::string request = server.last_request();
    for (const char* line : {"User-Agent: Mozilla/5.0\r\n", "Accept: */*\r\n",
                             "Accept-Encoding: identity\r\n", "Authorization: Bearer abc\r\n"})
        EXPECT_NE(request.find(line), std::string::npos) << line;
    EXPECT_NE(request.find("Host: avatar.test"), std::string::npos);

    // The certificate is checked against the URL's host.
    EXPECT_NE(error_of(get("/logo.png", 1000, "other.test")), "ok");
    // Without the test switch a loopback address is refused before connecting.
    SystemAvatarTransport plain;
    auto url = *parvex_mime::url::parse("https://avatar.test/logo.png");
    auto refused = run_system_task(rt, plain.get(url, loopback, 10, std::nullopt));
    EXPECT_EQ(refused.ok() ? "ok" : refused.error().message, "Unsafe avatar address");
}

TEST_F(SystemTransport, EncodingsLengthsAndTheByteLimit) {
    server.on("/gzip", loopback_answer("Content-Type: image/png\r\nContent-Encoding: gzip\r\n", "x"));
    server.on("/empty-encoding", loopback_answer("Content-Type: image/png\r\nContent-Encoding: \r\n", "x"));
    server.on("/identity", loopback_answer("Content-Type: image/png\r\nContent-Encoding: identity\r\n", "x"));
    server.on("/announced", loopback_answer("Content-Type: image/png\r\n", std::string(1001, 'a')));
    server.on("/streamed", chunked("Content-Type: image/png\r\n", std::string(1001, 'a')));
    server.on("/exact", chunked("Content-Type: image/png\r\n", std::string(1000, 'a')));
    server.on("/redirect",
              "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(error_of(get("/gzip")), "Avatar response too large or encoded");
    EXPECT_EQ(error_of(get("/empty-encoding")), "Avatar response too large or encoded");
    EXPECT_EQ(error_of(get("/identity")), "ok");
    EXPECT_EQ(error_of(get("/announced")), "Avatar response too large or encoded");
    EXPECT_EQ(error_of(get("/streamed")), "Avatar byte limit");
    auto exact = get("/exact");
    ASSERT_TRUE(exact.ok()) << error_of(exact);
    EXPECT_EQ(exact->body.size(), 1000u);
    auto redirect = get("/redirect");
    ASSERT_TRUE(redirect.ok());
    EXPECT_EQ(redirect->status, 302);
    EXPECT_EQ(redirect->location, "/next");
    EXPECT_TRUE(redirect->body.empty());
}

TEST_F(SystemTransport, HomePagesAreReadToTheEndOfTheirHead) {
    const std::string head = "<html><head><link rel=icon href=/a.png></HEAD><body>";
    server.on("/long", loopback_answer("Content-Type: text/html; charset=utf-8\r\n",
                              head + std::string(200000, 'x')));
    server.on("/no-head", chunked("Content-Type: text/html\r\n", std::string(5000, 'x')));
    auto page = get("/long", 65536);
    ASSERT_TRUE(page.ok()) << error_of(page);
    EXPECT_LE(page->body.size(), 65536u);
    EXPECT_EQ(page->body.substr(0, head.size()), head);
    EXPECT_EQ(error_of(get("/no-head", 1000)), "Avatar byte limit");
}

TEST(SystemResolver, AddressesComeFromTheSystemLookup) {
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    SystemAvatarTransport transport;
    auto found = run_system_task(rt, transport.resolve("localhost"));
    ASSERT_TRUE(found.ok()) << found.error().message;
    ASSERT_FALSE(found->empty());
    EXPECT_FALSE(parvex_core::unsubscribe::public_address(found->front()));
}

// Starts the DNS server script; closes its input to stop it.
class DnsServer {
  public:
    DnsServer() {
        int out[2];
        int in[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(in), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            const std::string script = std::string(PARVEX_AVATAR_TEST_DIR) + "/dns_server.py";
            execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        port_ = static_cast<std::uint16_t>(std::stoi(line.empty() ? "0" : line));
    }
    ~DnsServer() {
        close(input_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::uint16_t port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::uint16_t port_ = 0;
};

TEST(SystemDns, TxtRecordsFromTheConfiguredServer) {
    DnsServer dns;
    ASSERT_NE(dns.port(), 0);
    const std::string conf = ::testing::TempDir() + "/avatar-resolv.conf";
    std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    SystemAvatarTransport transport(fetch::DnsSettings{conf, dns.port()});

    auto two_strings = run_system_task(rt, transport.txt("default._bimi.brand.test"));
    ASSERT_TRUE(two_strings.ok()) << two_strings.error().message;
    EXPECT_EQ(*two_strings, std::vector<std::string>{"v=BIMI1; l=https://brand.test/logo.svg"});
    auto with_cname = run_system_task(rt, transport.txt("default._bimi.alias.test"));
    ASSERT_TRUE(with_cname.ok()) << with_cname.error().message;
    EXPECT_EQ(with_cname->size(), 1u);
    auto two_records = run_system_task(rt, transport.txt("default._bimi.two.test"));
    ASSERT_TRUE(two_records.ok());
    EXPECT_EQ(*two_records, (std::vector<std::string>{"v=spf1 -all", "caf\xC3\xA9 \xEF\xBF\xBD"}));
    auto idna = run_system_task(rt, transport.txt("default._bimi.bücher.test"));
    ASSERT_TRUE(idna.ok()) << idna.error().message;
    EXPECT_EQ(*idna, std::vector<std::string>{"idna"});
    // A definite "no such name" is an absence, not a failure to remember.
    auto missing = run_system_task(rt, transport.txt("default._bimi.nothing.test"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is_missing());
    EXPECT_NE(transport.resolver(), nullptr);
}

}  // namespace
