// One sender lookup against a transport with fixed answers: which source ends it, which failure it
// remembers, and what it never fetches.
#include "fake_transport.hpp"

#include "../support/engine_fixture.hpp"

#include "parvex_core/avatars/resolve.hpp"
#include "parvex_core/avatars/worker.hpp"
#include "parvex_core/documents/thumbnails.hpp"

#include <vips/vips.h>
#include <parvex_store/store.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace av = parvex_core::avatars;

// A small opaque PNG made by libvips.
std::string sender_icon_png(int side) {
    parvex_core::thumbnails::init_image_library();
    std::vector<std::uint8_t> px(std::size_t(side) * side * 4, 180);
    VipsImage* img =
        vips_image_new_from_memory_copy(px.data(), px.size(), side, side, 4, VIPS_FORMAT_UCHAR);
    void* buf = nullptr;
    std::size_t len = 0;
    EXPECT_EQ(vips_pngsave_buffer(img, &buf, &len, nullptr), 0);
    g_object_unref(img);
    std::string out(static_cast<const char*>(buf), len);
    g_free(buf);
    return out;
}

struct SenderLookup : ::testing::Test {
    parvex_core::testing::TempDir dir;
    parvex_base::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<parvex_base::async::ManualClock> manual =
        std::make_shared<parvex_base::async::ManualClock>(parvex_core::testing::kStartWall);
    std::shared_ptr<av::testing::FakeTransport> transport =
        std::make_shared<av::testing::FakeTransport>();
    std::optional<parvex_store::Store> store;
    av::Context ctx;

    void SetUp() override {
        auto opened = parvex_store::Store::open(dir.data_dir());
        ASSERT_TRUE(opened.ok()) << "cannot open the store: " << opened.error().message();
        store.emplace(std::move(opened).value());
        ctx.work = std::make_shared<av::SharedWork>();
        ctx.store = store->downgrade();
        ctx.transport = transport;
        ctx.clock = std::make_shared<parvex_gmail::requests::ToolkitClock>(manual);
        ctx.runtime = &rt;
    }
    void TearDown() override { rt.shutdown(); }

    // Runs the lookup. With `stalled_txt`, the first TXT query never answers: once the lookup
    // waits on it, the manual clock is moved past the query's limit, once; nothing else waits on
    // the clock, so a slow machine cannot time out a fetch.
    av::Outcome lookup(av::target::AvatarTarget target, bool stalled_txt = false) {
        av::Job job{"sender:" + target.site, "gmail:me@example.com", std::move(target), {}};
        auto handle = rt.spawn(av::resolve::resolve_sender(ctx, job, nullptr));
        if (stalled_txt) {
            while (transport->txt_names().empty() || manual->sleepers() == 0)
                std::this_thread::sleep_for(2ms);
            manual->advance(std::chrono::milliseconds(av::resolve::kBimiQueryMs + 1));
        }
        return handle.wait_blocking().value();
    }
    std::size_t fetched(const std::string& url) const {
        const auto gets = transport->gets();
        return static_cast<std::size_t>(std::count(gets.begin(), gets.end(), url));
    }
};

std::string describe(const av::Outcome& o) {
    switch (o.kind) {
        case av::Outcome::Kind::Picture:
            return "picture";
        case av::Outcome::Kind::NoPicture:
            return "none";
        case av::Outcome::Kind::Failure:
            return "failure: " + o.message;
    }
    return "?";
}

TEST_F(SenderLookup, TheSourcesAndTheFailureThatIsRemembered) {
    struct Case {
        const char* name;
        std::function<void(av::testing::FakeTransport&)> answers;
        std::string expected;
        bool stalled_txt = false;
    };
    const std::string icon = sender_icon_png(32);
    const std::vector<Case> cases = {
        {"a TXT query that never answers, then a home page and favicon of 404",
         [](auto& t) { t.stall_txt("default._bimi.brand.example"); },
         "failure: BIMI lookup timed out", true},
        {"a TXT query that never answers, then a favicon that decodes",
         [&](auto& t) {
             t.stall_txt("default._bimi.brand.example");
             t.page("https://brand.example/favicon.ico", "image/png", icon);
         },
         "picture", true},
        {"no BIMI record, a home page of 404 and a favicon that decodes",
         [&](auto& t) {
             t.records("default._bimi.brand.example", {});
             t.page("https://brand.example/favicon.ico", "image/png", icon);
         },
         "picture"},
        {"a home page of 500 and a favicon of 404 give the home page's failure",
         [](auto& t) {
             t.records("default._bimi.brand.example", {});
             t.page("https://brand.example/", "text/html", "oops", 500);
         },
         "failure: Avatar status 500"},
        {"a definite absence of BIMI records and 404s everywhere are remembered as a miss",
         [](auto& t) { t.records("default._bimi.brand.example", {"v=spf1 -all"}); }, "none"},
        {"an icon that does not decode is remembered when nothing else gives a picture",
         [](auto& t) {
             t.records("default._bimi.brand.example", {});
             t.page("https://brand.example/favicon.ico", "image/png", "not a png");
         },
         "failure: Avatar type mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport = std::make_shared<av::testing::FakeTransport>();
        ctx.transport = transport;
        c.answers(*transport);
        auto outcome = lookup(av::target::AvatarTarget{"brand.example", "brand.example", false},
                              c.stalled_txt);
        EXPECT_EQ(describe(outcome), c.expected);
    }
}

TEST_F(SenderLookup, ABimiLogoServedAsPngFallsThroughToTheSiteIcons) {
    const std::string icon = sender_icon_png(32);
    transport->records("default._bimi.brand.example",
                       {"v=BIMI1; l=https://brand.example/bimi.png"});
    transport->page("https://brand.example/bimi.png", "image/png", icon);
    transport->page("https://brand.example/favicon.ico", "image/png", icon);
    auto outcome = lookup(av::target::AvatarTarget{"brand.example", "brand.example", false});
    EXPECT_EQ(describe(outcome), "picture");
    EXPECT_EQ(fetched("https://brand.example/bimi.png"), 1u);
    EXPECT_EQ(fetched("https://brand.example/favicon.ico"), 1u);
}

TEST_F(SenderLookup, BimiNamesAreTheMailDomainThenItsSite) {
    transport->records("default._bimi.mail.brand.example", {});
    transport->records("default._bimi.brand.example", {});
    auto outcome = lookup(av::target::AvatarTarget{"brand.example", "mail.brand.example", false});
    EXPECT_EQ(describe(outcome), "none");
    EXPECT_EQ(transport->txt_names(), (std::vector<std::string>{"default._bimi.mail.brand.example",
                                                                "default._bimi.brand.example"}));
    // The home page and favicon are the site's, not the mail host's.
    EXPECT_EQ(fetched("https://brand.example/"), 1u);
    EXPECT_EQ(fetched("https://brand.example/favicon.ico"), 1u);
    EXPECT_EQ(fetched("https://mail.brand.example/"), 0u);
}

TEST_F(SenderLookup, AnIconDeclaredTwiceOrEqualToTheFaviconIsFetchedOnce) {
    transport->records("default._bimi.brand.example", {});
    transport->page("https://brand.example/", "text/html",
                    "<head><link rel=apple-touch-icon href=/favicon.ico>"
                    "<link rel=apple-touch-icon href=https://brand.example/favicon.ico>"
                    "<link rel=icon sizes=64x64 href=/a.png><link rel=icon sizes=64x64 href=/a.png>"
                    "</head>");
    auto outcome = lookup(av::target::AvatarTarget{"brand.example", "brand.example", false});
    EXPECT_EQ(describe(outcome), "none");
    EXPECT_EQ(fetched("https://brand.example/favicon.ico"), 1u);
    EXPECT_EQ(fetched("https://brand.example/a.png"), 1u);
}

TEST_F(SenderLookup, APublicationRedirectedToAnotherPlatformHostEndsAtOnce) {
    const std::string host = "weekly-digest.substack.com";
    transport->records("default._bimi." + host, {});
    transport->redirect("https://" + host + "/", "https://medium.com/@someone");
    transport->page("https://medium.com/@someone", "text/html",
                    "<head><link rel=apple-touch-icon href=/touch.png></head>");
    transport->page("https://" + host + "/favicon.ico", "image/png", sender_icon_png(16));
    auto outcome = lookup(av::target::AvatarTarget{host, host, true});
    EXPECT_EQ(describe(outcome), "none");
    // Only the publication's own name is asked for BIMI; no icon at all is tried.
    EXPECT_EQ(transport->txt_names(), (std::vector<std::string>{"default._bimi." + host}));
    EXPECT_EQ(fetched("https://" + host + "/favicon.ico"), 0u);
    EXPECT_EQ(fetched("https://medium.com/touch.png"), 0u);
}

TEST_F(SenderLookup, NothingIsLookedUpWhileSenderLogosAreOff) {
    ASSERT_TRUE(store->set_sender_logos(false).get().ok());
    auto outcome = lookup(av::target::AvatarTarget{"brand.example", "brand.example", false});
    EXPECT_EQ(describe(outcome), "failure: Sender logos are off");
    EXPECT_TRUE(transport->txt_names().empty());
    EXPECT_TRUE(transport->gets().empty());
}

}  // namespace
