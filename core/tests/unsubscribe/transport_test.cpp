// The address guard and the one-click POST's checks, over a recording transport.
#include "parvex_core/unsubscribe/transport.hpp"

#include "../support/engine_fixture.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace parvex_core::unsubscribe {
namespace {

using parvex_core::testing::run_on;
namespace async = parvex_base::async;

TEST(UnsubscribeAddressGuard, OnlyPublicUnicastAddresses) {
    struct Case {
        const char* address;
        bool is_public;
    };
    const Case cases[] = {
        {"93.184.216.34", true},   {"100.63.255.255", true}, {"198.20.0.0", true},
        {"203.0.114.1", true},     {"2a0b:1234::5", true},   {"2606:4700::1111", true},
        {"0.0.0.0", false},        {"10.0.0.1", false},      {"100.64.0.0", false},
        {"127.0.0.1", false},      {"169.254.1.1", false},   {"172.16.5.4", false},
        {"172.31.255.255", false}, {"192.0.0.8", false},     {"192.0.2.1", false},
        {"192.88.99.1", false},    {"192.168.1.1", false},   {"198.19.255.255", false},
        {"198.51.100.7", false},   {"203.0.113.9", false},   {"224.0.0.1", false},
        {"239.255.255.250", false}, {"240.0.0.1", false},    {"255.255.255.255", false},
        {"::", false},             {"::1", false},           {"::ffff:8.8.8.8", false},
        {"::ffff:127.0.0.1", false}, {"fc00::1", false},     {"fd12:3456::1", false},
        {"fe80::1", false},        {"ff02::1", false},       {"2001:db8::1", false},
        {"2001:1ff::1", false},    {"2001:200::1", true},    {"2002:c000:0204::1", false},
        {"3fff::1", false},        {"4000::1", false},       {"not an address", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(public_address(c.address), c.is_public) << c.address;
    }
}

// Answers resolutions from a table and records every POST.
class RecordingTransport final : public UnsubscribeTransport {
  public:
    std::map<std::string, std::vector<std::string>> names;
    std::uint16_t status = 200;
    std::vector<std::pair<std::string, std::string>> posts;
    std::mutex mu;

    async::Task<parvex_base::Result<std::vector<std::string>, std::string>> resolve(
        std::string host) override {
        auto it = names.find(host);
        if (it == names.end())
            co_return parvex_base::Err{std::string("no such host")};
        co_return it->second;
    }
    async::Task<parvex_base::Result<std::uint16_t, std::string>> post(
        std::string url, std::string address) override {
        std::lock_guard lock(mu);
        posts.emplace_back(std::move(url), std::move(address));
        co_return status;
    }
};

struct UnsubscribePostTest : ::testing::Test {
    async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    int before_send_calls = 0;

    parvex_base::Result<std::uint16_t, PostFailure> post(std::string url) {
        BeforeSend step = [this]() -> async::Task<parvex_base::Result<void, std::string>> {
            ++before_send_calls;
            co_return parvex_base::Result<void, std::string>{};
        };
        return run_on(rt, post_unsubscribe(transport, std::chrono::seconds(5), std::move(url),
                                           step));
    }
    void TearDown() override { rt.shutdown(); }
};

TEST_F(UnsubscribePostTest, RefusesUnsafeUrlsAndAddressesBeforeSending) {
    transport->names = {{"private.example", {"10.0.0.1"}},
                        {"mixed.example", {"93.184.216.34", "192.168.0.4"}},
                        {"empty.example", {}}};
    struct Case {
        std::string url;
        std::string want;
    };
    const Case cases[] = {
        {"http://news.example.com/u", "Unsafe unsubscribe URL"},
        {"https://user:pw@news.example.com/u", "Unsafe unsubscribe URL"},
        {"https://news.example.com:8443/u", "Unsafe unsubscribe URL"},
        {"https://news.example.com/u#frag", "Unsafe unsubscribe URL"},
        {"https://127.0.0.1/u", "Unsafe unsubscribe URL"},
        {"https://[::1]/u", "Unsafe unsubscribe URL"},
        {"https://[fe80::1]/u", "Unsafe unsubscribe URL"},
        {"https://news.example.com/" + std::string(4100, 'a'), "Unsafe unsubscribe URL"},
        {"not a url", "Unsafe unsubscribe URL"},
        {"https://private.example/u", "Unsafe unsubscribe address"},
        {"https://mixed.example/u", "Unsafe unsubscribe address"},
        {"https://empty.example/u", "Unsafe unsubscribe address"},
        {"https://unknown.example/u", "no such host"},
    };
    for (const auto& c : cases) {
        auto r = post(c.url);
        ASSERT_FALSE(r.ok()) << c.url.substr(0, 60);
        EXPECT_EQ(r.error().message, c.want) << c.url.substr(0, 60);
        EXPECT_EQ(r.error().stage, PostStage::BeforeSend);
    }
    EXPECT_TRUE(transport->posts.empty());
    EXPECT_EQ(before_send_calls, 0);
}

TEST_F(UnsubscribePostTest, PostsToTheFirstIpv4AddressAndReturnsRedirectsAsTheyAre) {
    transport->names = {{"news.example.com", {"2a0b:1234::5", "203.0.114.1"}},
                        {"2a0b:1234::7", {"2a0b:1234::7"}}};
    transport->status = 302;
    auto r = post("https://news.example.com/u?id=1");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*r, 302);
    ASSERT_EQ(transport->posts.size(), 1u);
    EXPECT_EQ(transport->posts[0].second, "203.0.114.1");
    EXPECT_EQ(before_send_calls, 1);

    // An IPv6 literal is checked without its brackets.
    auto v6 = post("https://[2a0b:1234::7]/u");
    ASSERT_TRUE(v6.ok()) << v6.error().message;
    EXPECT_EQ(transport->posts.back().second, "2a0b:1234::7");
}

TEST_F(UnsubscribePostTest, BeforeSendFailureStopsTheRequest) {
    transport->names = {{"news.example.com", {"93.184.216.34"}}};
    BeforeSend refuse = []() -> async::Task<parvex_base::Result<void, std::string>> {
        co_return parvex_base::Err{std::string("Already unsubscribed.")};
    };
    auto r = run_on(rt, post_unsubscribe(transport, std::chrono::seconds(5),
                                         "https://news.example.com/u", refuse));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Already unsubscribed.");
    EXPECT_TRUE(transport->posts.empty());
}

TEST_F(UnsubscribePostTest, LoopbackOnlyThroughTheTestSwitch) {
    transport->names = {{"localhost", {"127.0.0.1"}}};
    auto refused = post("https://localhost:8443/u");
    ASSERT_FALSE(refused.ok());
    auto admitted = run_on(rt, post_unsubscribe(transport, std::chrono::seconds(5),
                                                "https://localhost:8443/u", nullptr,
                                                LoopbackForTests{true}));
    ASSERT_TRUE(admitted.ok()) << admitted.error().message;
    EXPECT_EQ(transport->posts.back().second, "127.0.0.1");
}

}  // namespace
}  // namespace parvex_core::unsubscribe
