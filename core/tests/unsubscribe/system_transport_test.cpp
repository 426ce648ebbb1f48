// The system transport's one-click POST against a loopback HTTPS server, admitted only through
// the test switch: the request goes to the checked address, carries the form body, and a
// redirect comes back as its status without being followed.
#include "parvex_core/unsubscribe/transport.hpp"

#include "../support/engine_fixture.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <memory>
#include <mutex>
#include <thread>

namespace parvex_core::unsubscribe {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

struct UnsubKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct UnsubCertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using UnsubKey = std::unique_ptr<EVP_PKEY, UnsubKeyFree>;
using UnsubCert = std::unique_ptr<X509, UnsubCertFree>;

void unsub_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

UnsubCert unsub_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key) {
    static long serial = 100;
    UnsubCert cert(X509_new());
    X509* x = cert.get();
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
        unsub_ext(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        unsub_ext(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        unsub_ext(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        unsub_ext(x, signer, NID_ext_key_usage, "serverAuth");
        unsub_ext(x, signer, NID_subject_alt_name, "DNS:localhost");
    }
    X509_sign(x, issuer ? issuer_key : key, EVP_sha256());
    return cert;
}

std::string unsub_pem_text(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_ctrl(bio, BIO_CTRL_INFO, 0, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

// A one-connection HTTPS server on 127.0.0.1 giving one answer to whatever it receives; a
// stalling server sends nothing after that answer until the client hangs up.
struct LoopbackUnsubscribeServer {
    static constexpr std::string_view kRedirect =
        "HTTP/1.1 302 Found\r\nLocation: https://elsewhere.example/\r\nContent-Length: "
        "0\r\nConnection: close\r\n\r\n";

    asio::io_context ioc;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::string ca_pem;
    std::mutex mu;
    std::string received;
    std::string answer;
    bool stall = false;
    std::thread thread;

    explicit LoopbackUnsubscribeServer(std::string_view answer_text = kRedirect,
                                       bool stall_after = false)
        : answer(answer_text), stall(stall_after) {
        UnsubKey ca_key(EVP_EC_gen("P-256"));
        UnsubCert ca = unsub_cert(ca_key.get(), "Unsubscribe Test CA", nullptr, nullptr);
        UnsubKey key(EVP_EC_gen("P-256"));
        UnsubCert leaf = unsub_cert(key.get(), "localhost", ca.get(), ca_key.get());
        BIO* b = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(b, ca.get());
        ca_pem = unsub_pem_text(b);
        b = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(b, leaf.get());
        const std::string leaf_pem = unsub_pem_text(b);
        b = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        const std::string key_pem = unsub_pem_text(b);
        tls.use_certificate_chain(asio::buffer(leaf_pem));
        tls.use_private_key(asio::buffer(key_pem), asio::ssl::context::pem);
        thread = std::thread([this] { serve_one(); });
    }
    ~LoopbackUnsubscribeServer() {
        boost::system::error_code ec;
        acceptor.close(ec);
        thread.join();
    }
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }

    void serve_one() {
        boost::system::error_code ec;
        tcp::socket socket(ioc);
        acceptor.accept(socket, ec);
        if (ec)
            return;
        asio::ssl::stream<tcp::socket&> stream(socket, tls);
        stream.handshake(asio::ssl::stream_base::server, ec);
        if (ec)
            return;
        asio::streambuf buffer;
        asio::read_until(stream, buffer, "\r\n\r\n", ec);
        std::string text(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
        const auto head_end = text.find("\r\n\r\n") + 4;
        std::size_t length = 0;
        if (auto at = text.find("Content-Length: "); at != std::string::npos)
            length = std::stoul(text.substr(at + 16));
        while (!ec && text.size() < head_end + length) {
            char chunk[512];
            const auto n = stream.read_some(asio::buffer(chunk), ec);
            text.append(chunk, n);
        }
        {
            std::lock_guard lock(mu);
            received = text;
        }
        asio::write(stream, asio::buffer(answer), ec);
        if (stall) {
            char ignored[64];
            while (!ec)
                stream.read_some(asio::buffer(ignored), ec);
            return;
        }
        stream.shutdown(ec);
    }
};

TEST(UnsubscribeSystemTransport, PostsToTheCheckedLoopbackAddressOnlyThroughTheTestSwitch) {
    LoopbackUnsubscribeServer server;
    parvex_base::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
    auto transport = std::make_shared<SystemTransport>(server.ca_pem);
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/u?list=7";

    auto refused = parvex_core::testing::run_on(
        rt, post_unsubscribe(transport, std::chrono::seconds(20), url, nullptr));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Unsafe unsubscribe URL");

    auto posted = parvex_core::testing::run_on(
        rt, post_unsubscribe(transport, std::chrono::seconds(20), url, nullptr,
                             LoopbackForTests{true}));
    ASSERT_TRUE(posted.ok()) << posted.error().message;
    EXPECT_EQ(*posted, 302);
    std::string received;
    {
        std::lock_guard lock(server.mu);
        received = server.received;
    }
    EXPECT_TRUE(received.starts_with("POST /u?list=7 HTTP/1.1\r\n")) << received;
    EXPECT_NE(received.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_TRUE(received.ends_with("\r\n\r\nList-Unsubscribe=One-Click")) << received;
    rt.shutdown();
}

// The status is the answer: a 200 whose body never comes is accepted once its head is in, not
// left to run into the time-out.
TEST(UnsubscribeSystemTransport, AnswersTheStatusOnceTheHeadIsIn) {
    LoopbackUnsubscribeServer server(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\nstarted",
        true);
    parvex_base::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
    auto transport = std::make_shared<SystemTransport>(server.ca_pem);
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/u";
    auto posted =
        parvex_core::testing::run_on(rt, post_unsubscribe(transport, std::chrono::seconds(60), url,
                                                          nullptr, LoopbackForTests{true}));
    ASSERT_TRUE(posted.ok()) << posted.error().message;
    EXPECT_EQ(*posted, 200);
    rt.shutdown();
}

}  // namespace
}  // namespace parvex_core::unsubscribe
