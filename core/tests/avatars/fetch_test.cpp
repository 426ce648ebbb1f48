// The guarded fetch against a transport with fixed answers: URL checks, the address guard on every
// hop, redirects, limits, the profile endpoint's bearer token, time-outs and the work window.
#include "fake_transport.hpp"

#include <parvex_base/async/runtime.hpp>
#include <parvex_gmail/requests.hpp>

#include <gtest/gtest.h>

namespace {

namespace async = parvex_base::async;
using namespace parvex_core::avatars;
using parvex_core::avatars::testing::FakeTransport;
using fetch::FetchError;
using fetch::Response;

template <typename T>
T run_fetch_task(async::Runtime& rt, async::Task<T> task) {
    return rt.spawn(std::move(task)).wait_blocking().value();
}

struct FetchTest : ::testing::Test {
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    FakeTransport transport;

    fetch::FetchResult<fetch::Resource> get(std::string url, std::size_t limit = 1000,
                                            std::optional<std::string> auth = std::nullopt) {
        return run_fetch_task(rt, fetch::fetch_resource(transport, std::move(url), limit, std::move(auth)));
    }
    static std::string error_of(const fetch::FetchResult<fetch::Resource>& r) {
        return r.ok() ? "ok" : r.error().debug();
    }
};

TEST(AvatarUrl, AcceptsOnlyPlainHttpsToPublicHosts) {
    struct Case {
        std::string url;
        std::string error;  // empty: accepted
    };
    const std::string long_ok = "https://example.com/" + std::string(4096 - 20, 'a');
    const std::vector<Case> cases = {
        {"https://example.com/logo.svg", ""},
        {"https://example.com:443/x", ""},
        {long_ok, ""},
        {long_ok + "b", "Unsafe avatar URL"},
        {"http://example.com/x", "Unsafe avatar URL"},
        {"https://user@example.com/x", "Unsafe avatar URL"},
        {"https://example.com:8443/x", "Unsafe avatar URL"},
        {"data:image/png;base64,AAAA", "Unsafe avatar URL"},
        {"/relative", "Unsafe avatar URL"},
        {"https://127.0.0.1/x", "Private avatar URL"},
        {"https://10.0.0.7/x", "Private avatar URL"},
        {"https://[::1]/x", "Private avatar URL"},
        {"https://0x7f000001/x", "Private avatar URL"},
        {"https://93.184.216.34/x", ""},
    };
    for (const auto& c : cases) {
        auto r = fetch::avatar_url(c.url);
        EXPECT_EQ(r.ok() ? "" : r.error().message, c.error) << c.url;
    }
}

TEST(AvatarUrl, JoinsReferencesAsBrowsersDo) {
    auto base = *parvex_mime::url::parse("https://www.example.com/a/b/page?q=1");
    struct Case {
        const char* ref;
        const char* want;
    };
    const Case cases[] = {
        {"icon.png", "https://www.example.com/a/b/icon.png"},
        {"../icon.png", "https://www.example.com/a/icon.png"},
        {"/icon.png", "https://www.example.com/icon.png"},
        {"//cdn.example.net/i.png", "https://cdn.example.net/i.png"},
        {"?v=2", "https://www.example.com/a/b/page?v=2"},
        {"", "https://www.example.com/a/b/page?q=1"},
        {"https://other.example/x", "https://other.example/x"},
        {"  /spaced.png ", "https://www.example.com/spaced.png"},
    };
    for (const auto& c : cases) {
        auto joined = fetch::join_url(base, c.ref);
        ASSERT_TRUE(joined) << c.ref;
        EXPECT_EQ(joined->href(), c.want) << c.ref;
    }
}

TEST_F(FetchTest, RefusesAHostWithAnyPrivateAddressBeforeAnyRequest) {
    transport.addresses("mixed.example", {"93.184.216.34", "10.0.0.1"});
    transport.addresses("mixed2.example", {"192.168.1.2", "93.184.216.34"});
    transport.addresses("loop.example", {"127.0.0.1"});
    transport.addresses("none.example", {});
    for (const char* host : {"mixed.example", "mixed2.example", "loop.example", "none.example"})
        EXPECT_EQ(error_of(get(std::string("https://") + host + "/x")),
                  "Failed(\"Unsafe avatar DNS\")")
            << host;
    EXPECT_TRUE(transport.gets().empty());
}

TEST_F(FetchTest, ConnectsToTheFirstIpv4AddressAndFollowsThreeRedirects) {
    transport.addresses("dual.example", {"2606:4700::1111", "93.184.216.34"});
    transport.redirect("https://dual.example/1", "/2");
    transport.redirect("https://dual.example/2", "https://b.example/3", 301);
    transport.redirect("https://b.example/3", "", 307);  // an empty Location is the same URL
    // /3 asks for itself again: the fourth answer is one redirect too many.
    auto r = get("https://dual.example/1");
    EXPECT_EQ(error_of(r), "Failed(\"Avatar redirect limit\")");
    EXPECT_EQ(transport.gets(),
              (std::vector<std::string>{"https://dual.example/1", "https://dual.example/2",
                                        "https://b.example/3", "https://b.example/3"}));
    EXPECT_EQ(transport.connected_to().front(), "93.184.216.34");

    transport.redirect("https://c.example/1", "/2");
    transport.redirect("https://c.example/2", "/3");
    transport.redirect("https://c.example/3", "/4");
    transport.page("https://c.example/4", "Image/PNG", "four");
    auto ok = get("https://c.example/1");
    ASSERT_TRUE(ok.ok()) << error_of(ok);
    EXPECT_EQ(ok->body, "four");
    EXPECT_EQ(ok->url.href(), "https://c.example/4");
}

TEST_F(FetchTest, EveryRedirectHopIsGuardedAgain) {
    transport.redirect("https://a.example/http", "http://a.example/x");
    transport.redirect("https://a.example/private", "https://192.168.0.1/x");
    transport.redirect("https://a.example/dns", "https://internal.example/x");
    transport.addresses("internal.example", {"10.1.1.1"});
    transport.answer("https://a.example/noloc", Response{302, "", std::nullopt, ""});
    EXPECT_EQ(error_of(get("https://a.example/http")), "Failed(\"Unsafe avatar URL\")");
    EXPECT_EQ(error_of(get("https://a.example/private")), "Failed(\"Private avatar URL\")");
    EXPECT_EQ(error_of(get("https://a.example/dns")), "Failed(\"Unsafe avatar DNS\")");
    EXPECT_EQ(error_of(get("https://a.example/noloc")), "Failed(\"Avatar redirect limit\")");
    for (const auto& g : transport.gets())
        EXPECT_EQ(g.find("internal.example"), std::string::npos);
}

TEST_F(FetchTest, StatusesAndTheByteLimit) {
    transport.page("https://s.example/204", "", "", 204);
    transport.page("https://s.example/304", "", "", 304);
    transport.page("https://s.example/403", "", "", 403);
    transport.page("https://s.example/410", "", "", 410);
    transport.page("https://s.example/big", "image/png", std::string(1001, 'x'));
    transport.page("https://s.example/exact", "image/png", std::string(1000, 'x'));
    EXPECT_EQ(error_of(get("https://s.example/204")), "Failed(\"Avatar status 204\")");
    EXPECT_EQ(error_of(get("https://s.example/304")), "Failed(\"Avatar status 304\")");
    EXPECT_EQ(error_of(get("https://s.example/403")), "Failed(\"Avatar status 403\")");
    EXPECT_EQ(error_of(get("https://s.example/410")), "Missing");
    EXPECT_EQ(error_of(get("https://s.example/gone")), "Missing");
    EXPECT_EQ(error_of(get("https://s.example/big")), "Failed(\"Avatar byte limit\")");
    EXPECT_TRUE(get("https://s.example/exact").ok());
}

TEST_F(FetchTest, ABearerTokenGoesOnlyToTheProfileEndpointAndNeverFollowsARedirect) {
    EXPECT_EQ(error_of(get("https://evil.example/v1/userinfo", 1000, "Bearer t")),
              "Failed(\"Invalid profile endpoint\")");
    EXPECT_TRUE(transport.resolved().empty());
    const std::string endpoint(fetch::kProfileEndpoint);
    transport.redirect(endpoint, "https://evil.example/steal");
    EXPECT_EQ(error_of(get(endpoint, 1000, "Bearer t")), "Failed(\"Avatar redirect limit\")");
    EXPECT_EQ(transport.gets().size(), 1u);
    EXPECT_EQ(transport.authorizations().front(), "Bearer t");
}

TEST_F(FetchTest, AStalledServerEndsTheFetchAtItsTimeLimit) {
    auto manual = std::make_shared<async::ManualClock>();
    auto clock = std::make_shared<parvex_gmail::requests::ToolkitClock>(manual);
    transport.stall_get("https://slow.example/x");
    auto handle = rt.spawn(fetch::fetch_resource(transport, "https://slow.example/x", 100,
                                                 std::nullopt, clock.get()));
    while (manual->sleepers() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manual->advance(std::chrono::milliseconds(3999));
    EXPECT_FALSE(handle.is_finished());
    manual->advance(std::chrono::milliseconds(1));
    auto r = handle.wait_blocking().value();
    EXPECT_EQ(r.ok() ? "ok" : r.error().message, "Avatar request timed out");
}

TEST_F(FetchTest, TheAdmittedGateRefusesEverythingOnceTheWindowCloses) {
    auto inner = std::make_shared<FakeTransport>();
    auto limit = parvex_gmail::limit::WorkLimit::make();
    fetch::Admitted admitted(inner, limit);
    inner->page("https://open.example/x", "image/png", "ok");
    EXPECT_TRUE(run_fetch_task(rt, fetch::fetch_resource(admitted, "https://open.example/x", 10,
                                              std::nullopt))
                    .ok());
    limit->close();
    auto r = run_fetch_task(rt, fetch::fetch_resource(admitted, "https://open.example/x", 10, std::nullopt));
    EXPECT_EQ(r.ok() ? "ok" : r.error().message, "Stopped");
    auto t = run_fetch_task(rt, admitted.txt("default._bimi.example.com"));
    EXPECT_EQ(t.ok() ? "ok" : t.error().message, "Stopped");
    EXPECT_EQ(inner->gets().size(), 1u);
    EXPECT_TRUE(inner->txt_names().empty());
}

TEST(FetchErrorText, DebugFormEscapesTheMessage) {
    EXPECT_EQ(FetchError::missing().debug(), "Missing");
    EXPECT_EQ(FetchError::failed("say \"hi\"\\\n").debug(), "Failed(\"say \\\"hi\\\"\\\\\\n\")");
    EXPECT_EQ(fetch::media_type("Image/PNG ; charset=binary"), "image/png");
    EXPECT_EQ(fetch::media_type(std::nullopt), "");
    EXPECT_EQ(fetch::media_type("image/\x01png"), "");
}

}  // namespace
