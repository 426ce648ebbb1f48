// GCC 12 reports null dereferences that cannot happen inside Asio's scheduler once it is inlined
// into coroutines at -O2.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "parvex_base/http/client.hpp"

#include "test_server.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <chrono>
#include <future>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace parvex_test_http;
using parvex_base::http::Client;
using parvex_base::http::ClientOptions;
using parvex_base::http::ErrorKind;
using parvex_base::http::Request;
using parvex_base::http::Timeouts;

// A throw-away certificate authority and server certificates, made fresh for each test run so
// that no private key is ever stored.
struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

Key make_key() {
    return Key(EVP_EC_gen("P-256"));
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr) << value;
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, const char* san,
               long not_before_s, long not_after_s) {
    static long serial = 1;
    Cert cert(X509_new());
    X509* x = cert.get();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(x), not_before_s);
    X509_gmtime_adj(X509_getm_notAfter(x), not_after_s);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    X509* signer = issuer ? issuer : x;
    X509_set_issuer_name(x, X509_get_subject_name(signer));
    if (!issuer) {
        add_ext(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(x, signer, NID_subject_key_identifier, "hash");
    } else {
        add_ext(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(x, signer, NID_key_usage, "critical,digitalSignature");
        add_ext(x, signer, NID_ext_key_usage, "serverAuth");
        add_ext(x, signer, NID_subject_alt_name, san);
    }
    X509_sign(x, issuer ? issuer_key : key, EVP_sha256());
    return cert;
}

std::string read_bio(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_ctrl(bio, BIO_CTRL_INFO, 0, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    return read_bio(bio);
}

std::string pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return read_bio(bio);
}

struct TestPki {
    TestPki() {
        Key ca_key = make_key();
        Cert ca =
            make_cert(ca_key.get(), "Parvex Test CA", nullptr, nullptr, nullptr, -3600, 86400);
        ca_pem = pem(ca.get());
        Key k = make_key();
        key_pem = pem(k.get());
        Cert good = make_cert(k.get(), "good.test", ca.get(), ca_key.get(),
                              "DNS:good.test,DNS:*.wild.test,IP:127.0.0.1", -3600, 86400);
        good_pem = pem(good.get());
        Cert expired =
            make_cert(k.get(), "good.test", ca.get(), ca_key.get(), "DNS:good.test", -7200, -3600);
        expired_pem = pem(expired.get());
    }
    std::string ca_pem, key_pem, good_pem, expired_pem;
};

const TestPki& pki() {
    static const TestPki p;
    return p;
}

// Wraps accepted sockets in TLS with the given certificate; records the SNI name it was sent.
struct TlsServer {
    TlsServer(const std::string& cert_pem, TestServer::Handler handler)
        : context(asio::ssl::context::tls_server) {
        context.use_certificate_chain(asio::buffer(cert_pem));
        context.use_private_key(asio::buffer(pki().key_pem), asio::ssl::context::pem);
        server.emplace(std::move(handler), [this](tcp::socket& socket, Peer& peer,
                                                  std::shared_ptr<void>& keep) {
            auto stream = std::make_shared<asio::ssl::stream<tcp::socket&>>(socket, context);
            boost::system::error_code ec;
            stream->handshake(asio::ssl::stream_base::server, ec);
            if (ec)
                return false;
            const char* name =
                SSL_get_servername(stream->native_handle(), TLSEXT_NAMETYPE_host_name);
            {
                std::lock_guard lock(mutex);
                sni = name ? name : "";
            }
            keep = stream;
            peer.read_some = [stream](asio::mutable_buffer b, boost::system::error_code& e) {
                return stream->read_some(b, e);
            };
            peer.write = [stream](std::string_view s, boost::system::error_code& e) {
                asio::write(*stream, asio::buffer(s), e);
            };
            return true;
        });
    }
    std::string url(std::string_view host, std::string_view path = "/") const {
        return "https://" + std::string(host) + ":" + std::to_string(server->port()) +
               std::string(path);
    }
    std::string last_sni() {
        std::lock_guard lock(mutex);
        return sni;
    }

    asio::ssl::context context;
    std::mutex mutex;
    std::string sni;
    std::optional<TestServer> server;
};

TestServer::Handler echo_host() {
    return [](Peer& peer) {
        bhttp::request<bhttp::string_body> req;
        while (peer.read_request(req)) {
            if (!peer.send(answer(200, std::string(req[bhttp::field::host]))))
                return;
        }
    };
}

Client trusting_client(asio::io_context& ioc, bool trust_test_ca = true) {
    ClientOptions options;
    if (trust_test_ca)
        options.trusted_ca_pem = pki().ca_pem;
    options.timeouts = Timeouts{.total = 20s, .connect = 20s, .read = 20s};
    auto client = Client::create(ioc.get_executor(), options);
    EXPECT_TRUE(client.ok());
    return std::move(client).value();
}

struct TlsCase {
    const char* name;
    bool expired_cert;
    bool trust_test_ca;
    std::string host;  // the URL's host; the connection always goes to 127.0.0.1
    bool ok;
    std::string sni;  // sent when the host is a name
};

TEST(HttpClientTls, VerifiesTheChainAndTheHostNameAgainstTheUrl) {
    const std::vector<TlsCase> cases = {
        {"matching name", false, true, "good.test", true, "good.test"},
        {"wildcard, one label", false, true, "a.wild.test", true, "a.wild.test"},
        {"wildcard does not span labels", false, true, "a.b.wild.test", false, ""},
        {"wrong name", false, true, "bad.test", false, ""},
        {"IP address in the certificate", false, true, "127.0.0.1", true, ""},
        {"expired certificate", true, true, "good.test", false, ""},
        {"CA not trusted by the system", false, false, "good.test", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(c.expired_cert ? pki().expired_pem : pki().good_pem, echo_host());
        asio::io_context ioc;
        auto client = trusting_client(ioc, c.trust_test_ca);
        Request r;
        r.url = server.url(c.host, "/avatar.png");
        r.connect_address = "127.0.0.1";
        auto out = run(ioc, client.send(r));
        if (c.ok) {
            ASSERT_TRUE(out.ok()) << out.error().message;
            EXPECT_EQ(out->body, c.host + ":" + std::to_string(server.server->port()));
            EXPECT_EQ(server.last_sni(), c.sni);
        } else {
            ASSERT_FALSE(out.ok());
            EXPECT_EQ(out.error().kind, ErrorKind::tls) << out.error().message;
            EXPECT_TRUE(out.error().is_connect_failure());
            EXPECT_FALSE(out.error().request_sent);
        }
    }
}

TEST(HttpClientTls, KeepsTlsConnectionsAliveAndCountsTheHandshakeAsConnecting) {
    {
        TlsServer server(pki().good_pem, echo_host());
        asio::io_context ioc;
        auto client = trusting_client(ioc);
        Request r;
        r.url = server.url("good.test");
        r.connect_address = "127.0.0.1";
        for (int i = 0; i < 3; ++i) {
            auto out = run(ioc, client.send(r));
            ASSERT_TRUE(out.ok()) << out.error().message;
        }
        EXPECT_EQ(server.server->connections(), 1);
        EXPECT_EQ(client.idle_connections(), 1u);
    }
    {
        // Accepts TCP but never answers the TLS handshake.
        TestServer silent([](Peer&) {},
                          [](tcp::socket& s, Peer&, std::shared_ptr<void>&) {
                              char byte = 0;
                              boost::system::error_code ec;
                              while (!ec)
                                  s.read_some(asio::buffer(&byte, 1), ec);
                              return false;
                          });
        asio::io_context ioc;
        auto client = trusting_client(ioc);
        Request r;
        r.url = "https://good.test:" + std::to_string(silent.port()) + "/";
        r.connect_address = "127.0.0.1";
        r.timeouts = Timeouts{.total = 20s, .connect = 100ms, .read = 20s};
        auto out = run(ioc, client.send(r));
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().kind, ErrorKind::timeout_connect) << out.error().message;
        EXPECT_FALSE(out.error().request_sent);
    }
}

TEST(HttpClientTls, ABodyEndedByTheCloseIsAcceptedButACutLengthIsNot) {
    struct Case {
        const char* name;
        std::string reply;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nwhole", true},
        {"length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npart", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server drops TCP without a TLS close_notify, as many servers do.
        TlsServer server(pki().good_pem, [&](Peer& peer) {
            bhttp::request<bhttp::string_body> req;
            if (peer.read_request(req))
                peer.send(c.reply);
        });
        asio::io_context ioc;
        auto client = trusting_client(ioc);
        Request r;
        r.url = server.url("good.test");
        r.connect_address = "127.0.0.1";
        auto out = run(ioc, client.send(r));
        if (c.ok) {
            ASSERT_TRUE(out.ok()) << out.error().message;
            EXPECT_EQ(out->body, "whole");
        } else {
            ASSERT_FALSE(out.ok());
            EXPECT_EQ(out.error().kind, ErrorKind::truncated) << out.error().message;
        }
    }
}

}  // namespace
