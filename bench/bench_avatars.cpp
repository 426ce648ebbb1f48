// Avatars: a 256 × 256 PNG and a 10 KB SVG logo each through the checks, decoding and the 96-pixel
// PNG written to the cache; and the worker's cost per background tick with 10,000 stored
// conversations and nothing to fetch (every sender's logo cached).
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <parvex_base/async/runtime.hpp>
#include <parvex_core/avatars/image.hpp>
#include <parvex_core/avatars/worker.hpp>
#include <parvex_core/documents/thumbnails.hpp>
#include <parvex_core/engine/engine.hpp>
#include <parvex_gmail/oauth.hpp>
#include <parvex_store/avatars.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/reads.hpp>
#include <parvex_store/store.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace async = parvex_base::async;
namespace im = parvex_core::avatars::image;
namespace th = parvex_core::thumbnails;
using namespace parvex_core;

std::string temp_dir(const char* name) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    return ::mkdtemp(tmpl.data());
}

std::string photo_png() {
    th::init_image_library();
    std::vector<std::uint8_t> px(256 * 256 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const std::size_t p = i / 4;
        px[i] = static_cast<std::uint8_t>(p % 256);
        px[i + 1] = static_cast<std::uint8_t>(p / 256);
        px[i + 2] = static_cast<std::uint8_t>((p * 7) % 256);
        px[i + 3] = 255;
    }
    VipsImage* img =
        vips_image_new_from_memory_copy(px.data(), px.size(), 256, 256, 4, VIPS_FORMAT_UCHAR);
    void* buf = nullptr;
    std::size_t len = 0;
    vips_pngsave_buffer(img, &buf, &len, nullptr);
    g_object_unref(img);
    std::string out(static_cast<const char*>(buf), len);
    g_free(buf);
    return out;
}

std::string logo_svg() {
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 200\">"
        "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#0a4\"/>"
        "<stop offset=\"1\" stop-color=\"#06c\"/></linearGradient></defs>"
        "<circle cx=\"100\" cy=\"100\" r=\"90\" fill=\"url(#g)\"/>";
    int i = 0;
    while (svg.size() < 10'000) {
        const int a = (i * 37) % 180 + 10;
        const int b = (i * 53) % 180 + 10;
        svg += "<path d=\"M" + std::to_string(a) + " " + std::to_string(b) + " L" +
               std::to_string(b) + " " + std::to_string(a) + " Q100 100 " + std::to_string(a) +
               " 20 Z\" fill=\"#fff\" fill-opacity=\"0.3\" stroke=\"#024\" stroke-width=\"0.5\"/>";
        ++i;
    }
    return svg + "</svg>";
}

struct Cache {
    std::string dir = temp_dir("parvex-bench-avatars");
    parvex_store::Store store = parvex_store::Store::open(dir + "/data").value();
    ~Cache() { std::filesystem::remove_all(dir); }
};

void run_decode_and_store(benchmark::State& state, const std::string& bytes, const char* type) {
    Cache cache;
    std::int64_t n = 0;
    for (auto _ : state) {
        auto png = im::decode_now(bytes, type);
        if (!png.ok()) {
            state.SkipWithError(png.error().message.c_str());
            return;
        }
        auto saved = cache.store
                         .save_avatar_until("sender:bench" + std::to_string(n++ % 50) + ".example",
                                            *png, 1'700'000'000'000, 1'800'000'000'000)
                         .get();
        benchmark::DoNotOptimize(saved);
    }
}

void BM_PngAvatarToCache(benchmark::State& state) {
    static const std::string png = photo_png();
    run_decode_and_store(state, png, "image/png");
}
BENCHMARK(BM_PngAvatarToCache)->Unit(benchmark::kMillisecond);

void BM_SvgLogoToCache(benchmark::State& state) {
    static const std::string svg = logo_svg();
    state.counters["svg_bytes"] = static_cast<double>(svg.size());
    run_decode_and_store(state, svg, "image/svg+xml");
}
BENCHMARK(BM_SvgLogoToCache)->Unit(benchmark::kMillisecond);

// ---- the worker on a tick with nothing to fetch ----

constexpr std::string_view kAccount = "gmail:bench@example.com";

struct TickSetup {
    std::string dir = temp_dir("parvex-bench-tick");
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    std::optional<parvex_store::Store> store;
    std::shared_ptr<engine::Engine> engine;
    double first_ms = 0;

    // `sites`: how many distinct sender sites the 30,000 stored messages come from.
    explicit TickSetup(int sites) {
        store.emplace(parvex_store::Store::open(dir + "/data").value());
        auto config = engine::EngineConfig::defaults();
        config.hooks = std::make_shared<engine::EngineHooks>();
        engine = engine::Engine::make(rt, *store, config);
        const std::int64_t now = engine->now();
        // In batches: one transaction of everything would pass the write-ahead log's cap.
        parvex_store::StoreResult<void> filled{};
        for (int batch = 0; batch < 20 && filled.ok(); ++batch) {
            filled = store->blocking_atomic(
                [&](parvex_store::Connection& db) -> parvex_store::StoreResult<void> {
                    if (batch == 0)
                        PARVEX_TRY_VOID(parvex_store::ensure_account(db, kAccount,
                                                                     "bench@example.com", "gmail"));
                    for (int i = batch * 500; i < (batch + 1) * 500; ++i) {
                        parvex_model::mail::Thread t;
                        t.id = "t" + std::to_string(i);
                        t.subject = "Conversation " + std::to_string(i);
                        t.labels = {"INBOX"};
                        for (int k = 0; k < 3; ++k) {
                            parvex_model::mail::Message m;
                            m.id = t.id + "-" + std::to_string(k);
                            const int sender = (i * 3 + k) % sites;
                            m.email = "news@sender" + std::to_string(sender) + ".example";
                            m.from = m.email;
                            m.date = now - 1'000'000 + i;
                            m.body = "Hello";
                            t.messages.push_back(std::move(m));
                        }
                        PARVEX_TRY_VOID(parvex_store::mailbox::put_thread(db, kAccount, t));
                    }
                    if (batch == 19) {
                        for (int s = 0; s < sites; ++s) {
                            PARVEX_TRY_VOID(db.execute(
                                "INSERT INTO avatars (key, png, expires_at) VALUES (?1, NULL, ?2)",
                                "sender:sender" + std::to_string(s) + ".example",
                                now + 86'400'000));
                        }
                    }
                    return {};
                });
        }
        if (!filled.ok())
            std::fprintf(stderr, "fill failed: %s\n", filled.error().message().c_str());
        auto installed =
            rt.spawn(engine->install_session(std::string(kAccount), "bench@example.com", "gmail"))
                .wait_blocking()
                .value();
        auto session = installed.value();
        parvex_gmail::oauth::Auth auth;
        auth.client_id = "bench.apps.googleusercontent.com";
        auth.tokens.access_token = "token";
        auth.tokens.expiry_date = now + 3'000'000;
        auto tokens = parvex_gmail::oauth::OAuthTokens::make(
                          rt.executor(), std::string(kAccount),
                          parvex_gmail::oauth::GoogleClient{auth.client_id, "s"}, auth,
                          std::make_shared<parvex_gmail::oauth::MemoryVault>(),
                          "https://oauth2.example/token")
                          .value();
        auto connected =
            session->set_gmail(engine->client(tokens, session->requests).value(), tokens);
        if (!connected.ok())
            std::fprintf(stderr, "connect failed: %s\n", connected.error().message().c_str());
        const auto start = std::chrono::steady_clock::now();
        tick();
        first_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    void tick() {
        auto r = rt.spawn(avatars::schedule_avatars(engine, std::string(kAccount)))
                     .wait_blocking()
                     .value();
        if (!r.ok())
            std::fprintf(stderr, "tick failed: %s\n", r.error().message().c_str());
    }
    ~TickSetup() {
        engine.reset();
        rt.shutdown();
        store.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_IdleTick10kConversations(benchmark::State& state) {
    TickSetup setup(static_cast<int>(state.range(0)));
    for (auto _ : state)
        setup.tick();
    state.counters["first_tick_ms"] = setup.first_ms;
    state.counters["conversations"] =
        static_cast<double>(setup.store
                                ->blocking_with([](parvex_store::Connection& db) {
                                    return db.query_int("SELECT count(*) FROM threads");
                                })
                                .value()
                                .value_or(0));
    state.counters["cached"] =
        static_cast<double>(setup.store
                                ->blocking_with([](parvex_store::Connection& db) {
                                    return db.query_int("SELECT count(*) FROM avatars");
                                })
                                .value()
                                .value_or(0));
    auto work = avatars::work_of(*setup.engine);
    std::lock_guard lock(work->mu);
    state.counters["queued"] = static_cast<double>(work->state.queued.size());
}
BENCHMARK(BM_IdleTick10kConversations)
    ->ArgName("sites")
    ->Arg(500)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

// A tick after one stored conversation changed: only that conversation is read again.
void BM_TickAfterOneChange10kConversations(benchmark::State& state) {
    TickSetup setup(500);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (void)setup.store->blocking_atomic([&](parvex_store::Connection& db) {
            parvex_model::mail::Thread t;
            t.id = "t" + std::to_string(i++ % 10'000);
            t.subject = "Changed";
            t.labels = {"INBOX"};
            parvex_model::mail::Message m;
            m.id = t.id + "-new";
            m.email = "news@sender" + std::to_string(i % 500) + ".example";
            m.date = setup.engine->now();
            t.messages.push_back(std::move(m));
            return parvex_store::mailbox::put_thread(db, kAccount, t);
        });
        state.ResumeTiming();
        setup.tick();
    }
}
BENCHMARK(BM_TickAfterOneChange10kConversations)->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace
