// Previews: content types, each format through the decoders, refusals of hostile images before
// decoding, the resampler, and the preview cache with its budget.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <fstream>

#include "../support/engine_fixture.hpp"
#include "parvex_core/documents/attachments.hpp"
#include "parvex_core/documents/previews.hpp"
#include "parvex_core/documents/thumbnails.hpp"

namespace {

namespace th = parvex_core::thumbnails;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// An RGB test image of the given size saved by libvips in the format of `suffix`.
Bytes make_image(int width, int height, const char* suffix, int bands = 3) {
    th::init_image_library();
    VipsImage* img = nullptr;
    EXPECT_EQ(vips_black(&img, width, height, "bands", bands, nullptr), 0);
    VipsImage* lit = nullptr;
    std::vector<double> add(static_cast<std::size_t>(bands), 120.0);
    std::vector<double> one(static_cast<std::size_t>(bands), 1.0);
    EXPECT_EQ(vips_linear(img, &lit, one.data(), add.data(), bands, "uchar", TRUE, nullptr), 0);
    g_object_unref(img);
    void* buf = nullptr;
    std::size_t len = 0;
    const int rc = vips_image_write_to_buffer(lit, suffix, &buf, &len, nullptr);
    g_object_unref(lit);
    if (rc != 0) {
        vips_error_clear();
        return {};
    }
    Bytes out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
    g_free(buf);
    return out;
}

// A 24-bit BMP written by hand (libvips has no trusted BMP writer).
Bytes make_bmp(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t row = (width * 3 + 3) & ~3u;
    const std::uint32_t size = 54 + row * height;
    Bytes b(size, 0);
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, row * height, 4);
    for (std::size_t i = 54; i < b.size(); ++i)
        b[i] = 200;
    return b;
}

std::uint32_t png_crc(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// A PNG whose header announces 20000 × 20000 RGBA pixels with almost no data behind it: a
// decompression bomb in shape.
Bytes make_png_bomb() {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const std::uint8_t ihdr[] = {'I', 'H',  'D',  'R', 0, 0, 0x4E, 0x20, 0,
                                 0,   0x4E, 0x20, 8,   6, 0, 0,    0};
    const std::uint8_t len[] = {0, 0, 0, 13};
    b.insert(b.end(), len, len + 4);
    b.insert(b.end(), ihdr, ihdr + sizeof ihdr);
    auto put_crc = [&b](const std::uint8_t* p, std::size_t n) {
        const std::uint32_t crc = png_crc(p, n);
        for (int i = 3; i >= 0; --i)
            b.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    };
    put_crc(ihdr, sizeof ihdr);
    // A few bytes of deflate data, then the end.
    const std::uint8_t idat[] = {'I',  'D',  'A',  'T',  0x78, 0x9C,
                                 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    const std::uint8_t idat_len[] = {0, 0, 0, 8};
    b.insert(b.end(), idat_len, idat_len + 4);
    b.insert(b.end(), idat, idat + sizeof idat);
    put_crc(idat, sizeof idat);
    const std::uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    b.insert(b.end(), iend, iend + sizeof iend);
    return b;
}

std::pair<int, int> png_size(const Bytes& png) {
    VipsImage* img = vips_image_new_from_buffer(png.data(), png.size(), "", nullptr);
    if (img == nullptr)
        return {0, 0};
    std::pair<int, int> wh{vips_image_get_width(img), vips_image_get_height(img)};
    EXPECT_EQ(vips_image_get_bands(img), 4);
    g_object_unref(img);
    return wh;
}

TEST(ContentTypes, ResolvedFromDeclaredTypeOrName) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> type;
        std::string resolved;
        bool preview;
    };
    const Case cases[] = {
        {"a.bin", "IMAGE/PNG; name=a.png", "image/png", true},
        {"photo.JPG", "application/octet-stream", "image/jpeg", true},
        {".png", "application/octet-stream", "", false},
        {"noext", std::nullopt, "", false},
        {"scan.pdf", "application/pdf", "application/pdf", false},
        {"x.svg", std::nullopt, "image/svg+xml", false},
        {"dir/..", std::nullopt, "", false},
        {"pic.heic", "binary/octet-stream", "image/heic", true},
        {"a.jfif", std::nullopt, "image/jpeg", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(th::resolved_content_type(c.name, c.type), c.resolved) << c.name.value_or("");
        EXPECT_EQ(th::has_image_preview(c.name, c.type), c.preview) << c.name.value_or("");
    }
}

TEST(Decoders, EveryFormatGivesABoundedRgbaPng) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* type;
        int w, h;
    };
    std::vector<Case> cases = {
        {"png 40x20 scales up", make_image(40, 20, ".png"), "image/png", 160, 80},
        {"jpeg 4000x3000", make_image(4000, 3000, ".jpg"), "image/jpeg", 160, 120},
        {"gif", make_image(300, 300, ".gif"), "image/gif", 160, 160},
        {"webp", make_image(320, 160, ".webp"), "image/webp", 160, 80},
        {"tiff", make_image(100, 400, ".tif"), "image/tiff", 40, 160},
        {"bmp", make_bmp(64, 32), "image/bmp", 160, 80},
        {"png with alpha", make_image(200, 100, ".png", 4), "image/png", 160, 80},
        {"3000x1 keeps one row", make_image(3000, 1, ".png"), "image/png", 160, 1},
        {"png declared as jpeg", make_image(50, 50, ".png"), "image/jpeg", 160, 160},
    };
    Bytes heif = make_image(64, 64, ".avif");
    if (!heif.empty())
        cases.push_back({"avif", heif, "image/avif", 160, 160});
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.what;
        auto out = th::render_png(c.bytes, c.type, th::decoder_list());
        const auto* png = std::get_if<Bytes>(&out);
        ASSERT_TRUE(png) << c.what << ": " << std::get<th::Refusal>(out).reason;
        EXPECT_LT(png->size(), th::kMaxPngBytes);
        EXPECT_EQ(png_size(*png), std::make_pair(c.w, c.h)) << c.what;
    }
}

TEST(Decoders, HostileImagesEndInAClearRefusal) {
    Bytes truncated = make_image(400, 300, ".jpg");
    truncated.resize(truncated.size() / 2);
    Bytes truncated_png = make_image(400, 300, ".png");
    truncated_png.resize(truncated_png.size() / 2);
    const std::string text = "This is a plain text file that pretends to be a picture.";
    struct Case {
        const char* what;
        Bytes bytes;
        const char* type;
        const char* reason_has;
    };
    const Case cases[] = {
        {"truncated jpeg", truncated, "image/jpeg", "truncated"},
        {"truncated png", truncated_png, "image/png", ""},
        {"decompression bomb", make_png_bomb(), "image/png", "256 MiB"},
        {"20001 pixels wide", make_image(20001, 1, ".png"), "image/png", "20000-pixel"},
        {"bmp over the memory limit", make_bmp(10000, 10000), "image/bmp", "256 MiB"},
        {"text named .png", Bytes(text.begin(), text.end()), "image/png", "not an image"},
        {"empty", Bytes{}, "image/png", ""},
        {"svg", make_image(10, 10, ".png"), "image/svg+xml", "no decoder"},
    };
    for (const Case& c : cases) {
        auto out = th::render_png(c.bytes, c.type, th::decoder_list());
        const auto* refusal = std::get_if<th::Refusal>(&out);
        ASSERT_TRUE(refusal) << c.what;
        EXPECT_FALSE(refusal->reason.empty()) << c.what;
        EXPECT_NE(refusal->reason.find(c.reason_has), std::string::npos)
            << c.what << ": " << refusal->reason;
    }
}

TEST(Decoders, ResamplingKeepsTransparentEdgesBright) {
    // Opaque red beside fully transparent black: the average is red at half coverage, not a dark
    // red (which averaging straight colours would give).
    th::RgbaImage src{{255, 0, 0, 255, 0, 0, 0, 0}, 2, 1};
    auto out = th::decoders::area_average(src, 1, 1);
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{255, 0, 0, 128}));
    std::vector<std::uint8_t> premultiplied = {128, 0, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0};
    th::decoders::unpremultiply(premultiplied);
    EXPECT_EQ(premultiplied,
              (std::vector<std::uint8_t>{255, 0, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0}));
    EXPECT_EQ(th::decoders::fitted_size(3000, 1, 160), std::make_pair(160u, 1u));
    EXPECT_EQ(th::decoders::fitted_size(40, 20, 160), std::make_pair(160u, 80u));
    EXPECT_EQ(th::decoders::fitted_size(333, 1000, 160), std::make_pair(53u, 160u));
}

struct PreviewCache : parvex_core::testing::EngineFixture {
    std::unique_ptr<parvex_core::documents::Services> services;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EngineFixture::SetUp());
        services = std::make_unique<parvex_core::documents::Services>(rt, manual);
        ASSERT_TRUE(install("acc", "me@example.com", "demo"));
    }
    void TearDown() override {
        services.reset();
        EngineFixture::TearDown();
    }
    parvex_model::mail::Attachment attachment(std::string id, std::string name,
                                              std::uint64_t size) {
        parvex_model::mail::Attachment a;
        a.id = std::move(id);
        a.message_id = "m1";
        a.name = std::move(name);
        a.size = size;
        return a;
    }
    std::optional<std::string> preview(const parvex_model::mail::Attachment& a, Bytes bytes) {
        auto r = run(th::render_attachment_thumbnail_from_bytes(engine, *services, "acc", a,
                                                                std::move(bytes)));
        EXPECT_TRUE(r.ok()) << "cannot render " << a.name << ": " << r.error().message();
        return r.ok() ? *r : std::nullopt;
    }
    fs::path root() const { return fs::path(engine->data_dir()) / "thumbnails"; }
};

TEST_F(PreviewCache, WritesOnePreviewPerKeyAndServesIt) {
    const Bytes png = make_image(300, 200, ".png");
    auto a = attachment("att1", "photo.png", png.size());
    auto path = preview(a, png);
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path).parent_path().filename().string(), th::account_hash("acc"));
    EXPECT_EQ(fs::path(*path).filename().string(), th::key_hash(th::PreviewSource::of(a)) + ".png");
    EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Served from the cache without decoding (undecodable bytes would give nothing).
    EXPECT_EQ(preview(a, Bytes{1, 2, 3}), path);
    // An empty file is rendered again.
    std::ofstream(*path, std::ios::trunc).close();
    EXPECT_EQ(preview(a, png), path);
    EXPECT_GT(fs::file_size(*path), 0u);
    // A PDF, or a declared size over 25,000,000 bytes: no preview.
    EXPECT_FALSE(preview(attachment("att2", "scan.pdf", 10), png));
    EXPECT_FALSE(preview(attachment("att3", "big.png", 25'000'001), png));
    // The same id as a draft attachment has its own key.
    parvex_model::draft::DraftAttachment d{"att1", "photo.png", png.size(), "image/png"};
    EXPECT_NE(th::key_hash(th::PreviewSource::of(d)), th::key_hash(th::PreviewSource::of(a)));
    auto unknown =
        run(th::render_attachment_thumbnail_from_bytes(engine, *services, "nobody", a, png));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message(), "Unknown account.");
}

TEST_F(PreviewCache, FullCacheMakesRoomOldestFirstAndSparesRenderFiles) {
    const fs::path old_folder = root() / "old";
    fs::create_directories(old_folder);
    const Bytes filler(1'000'000, 7);
    // 65 previews of 1,000,000 bytes leave 108,864 bytes of the budget.
    for (int i = 0; i < 65; ++i) {
        const fs::path p = old_folder / ("old" + std::to_string(i) + ".png");
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(filler.data()),
                   static_cast<std::streamsize>(filler.size()));
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(100 - i));
    }
    const fs::path leftover = root() / th::account_hash("acc") / ".render-0123.png";
    fs::create_directories(leftover.parent_path());
    std::ofstream(leftover) << "half-written";

    const Bytes png = make_image(600, 400, ".png");
    auto path = preview(attachment("fresh", "new.png", 200'000), png);
    ASSERT_TRUE(path) << "previews must not stop for good once the budget is full";
    EXPECT_FALSE(fs::exists(old_folder / "old0.png"));  // the least recently used went first
    EXPECT_TRUE(fs::exists(old_folder / "old64.png"));
    // A render's temporary file is no preview: it may belong to a render still running, so room
    // is never made by deleting one (an earlier run's are swept when the engine opens).
    EXPECT_TRUE(fs::exists(leftover));
    EXPECT_LE(th::directory_bytes(root()), th::kCacheBudget);
}

// A half-written render of an earlier run, as large as the whole budget: were it counted before
// being swept, no preview could ever be made again.
TEST_F(PreviewCache, AnEarlierRunsRenderFilesAreSweptWhenTheEngineOpens) {
    const fs::path folder = root() / th::account_hash("acc");
    fs::create_directories(folder);
    const fs::path leftover = folder / (".render-" + std::string(32, 'a') + ".png");
    std::ofstream(leftover).close();
    fs::resize_file(leftover, th::kCacheBudget);
    const fs::path kept = folder / (std::string(64, 'b') + ".png");
    std::ofstream(kept) << "a finished preview";

    engine.reset();
    store.reset();
    auto opened = run(parvex_core::engine::Engine::open(rt, dir.data_dir(), config()));
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    engine = std::move(opened).value();
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(kept));

    ASSERT_TRUE(install("acc", "me@example.com", "demo"));
    const Bytes png = make_image(300, 200, ".png");
    EXPECT_TRUE(preview(attachment("fresh", "fresh.png", png.size()), png));
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(PreviewCache, TwoRequestsForOnePreviewShareIt) {
    const Bytes png = make_image(800, 800, ".png");
    auto a = attachment("same", "same.png", png.size());
    auto first =
        rt.spawn(th::render_attachment_thumbnail_from_bytes(engine, *services, "acc", a, png));
    auto second =
        rt.spawn(th::render_attachment_thumbnail_from_bytes(engine, *services, "acc", a, png));
    auto r1 = first.wait_blocking().value();
    auto r2 = second.wait_blocking().value();
    ASSERT_TRUE(r1.ok() && r2.ok());
    ASSERT_TRUE(*r1 && *r2);
    EXPECT_EQ(**r1, **r2);
}

}  // namespace
