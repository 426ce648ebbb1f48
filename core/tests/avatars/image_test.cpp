// The avatar decoder: raster routes with their limits, hostile files, ICO choice, SVG checks and
// rendering, fitting, and the decoder slots.
#include "parvex_core/avatars/image.hpp"

#include "parvex_core/documents/thumbnails.hpp"

#include <parvex_base/async/runtime.hpp>

#include <gtest/gtest.h>
#include <vips/vips.h>
#include <zlib.h>

#include <cstring>

namespace {

namespace async = parvex_base::async;
namespace im = parvex_core::avatars::image;

std::string chunk(const std::string& type, const std::string& data) {
    std::string out;
    const auto n = static_cast<std::uint32_t>(data.size());
    out += static_cast<char>(n >> 24);
    out += static_cast<char>(n >> 16);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n);
    const std::string body = type + data;
    out += body;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    out += static_cast<char>(crc >> 24);
    out += static_cast<char>(crc >> 16);
    out += static_cast<char>(crc >> 8);
    out += static_cast<char>(crc);
    return out;
}

// An RGBA image saved by libvips in the given format (".png", ".jpg", ".gif", ".webp").
std::string encoded(int w, int h, const char* suffix, int alpha = 255, int pages = 1) {
    parvex_core::thumbnails::init_image_library();
    std::vector<std::uint8_t> px(std::size_t(w) * h * pages * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = static_cast<std::uint8_t>(i % 251);
        px[i + 1] = 90;
        px[i + 2] = 200;
        px[i + 3] = static_cast<std::uint8_t>(alpha);
    }
    VipsImage* img = vips_image_new_from_memory_copy(px.data(), px.size(), w, h * pages, 4,
                                                     VIPS_FORMAT_UCHAR);
    if (pages > 1)
        vips_image_set_int(img, "page-height", h);
    void* buf = nullptr;
    std::size_t len = 0;
    const int rc = vips_image_write_to_buffer(img, suffix, &buf, &len, nullptr);
    g_object_unref(img);
    EXPECT_EQ(rc, 0) << vips_error_buffer();
    std::string out(static_cast<const char*>(buf), len);
    g_free(buf);
    return out;
}

std::pair<int, int> size_of_png(const im::Bytes& png) {
    VipsImage* img = vips_image_new_from_buffer(png.data(), png.size(), "", nullptr);
    if (img == nullptr)
        return {0, 0};
    std::pair<int, int> out{vips_image_get_width(img), vips_image_get_height(img)};
    g_object_unref(img);
    return out;
}

std::string decode_error(const std::string& bytes, const std::string& type) {
    auto r = im::decode_now(bytes, type);
    return r.ok() ? "ok" : r.error().message;
}

std::string png_header_only(std::uint32_t w, std::uint32_t h) {
    std::string ihdr;
    for (std::uint32_t v : {w, h}) {
        ihdr += static_cast<char>(v >> 24);
        ihdr += static_cast<char>(v >> 16);
        ihdr += static_cast<char>(v >> 8);
        ihdr += static_cast<char>(v);
    }
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", "");
}

// A one-entry-per-payload icon file; each entry: (width byte, height byte, bit count, payload).
struct IcoPart {
    int w;
    int h;
    int bits;
    std::string payload;
};
std::string ico_file(const std::vector<IcoPart>& parts) {
    auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; };
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                           static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
    };
    std::string out = le16(0) + le16(1) + le16(static_cast<int>(parts.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(parts.size());
    std::string data;
    for (const auto& p : parts) {
        out += static_cast<char>(p.w);
        out += static_cast<char>(p.h);
        out += std::string(2, '\0');
        out += le16(1) + le16(p.bits) + le32(static_cast<std::uint32_t>(p.payload.size())) +
               le32(offset);
        offset += static_cast<std::uint32_t>(p.payload.size());
        data += p.payload;
    }
    return out + data;
}

// A 32-bit bottom-up bitmap payload (header, pixels, and the AND mask) of one colour and alpha.
std::string dib32(int w, int h, std::uint8_t alpha) {
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                           static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
    };
    std::string out = le32(40) + le32(static_cast<std::uint32_t>(w)) +
                      le32(static_cast<std::uint32_t>(h * 2)) + std::string("\x01\x00\x20\x00", 4) +
                      le32(0) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0);
    for (int i = 0; i < w * h; ++i)
        out += std::string{'\x20', '\x40', '\x60', static_cast<char>(alpha)};
    const int mask_row = ((w + 31) / 32) * 4;
    out += std::string(static_cast<std::size_t>(mask_row * h), '\0');
    return out;
}

TEST(AvatarImages, RasterRoutesFitInside96Pixels) {
    struct Case {
        int w, h;
        const char* suffix;
        const char* type;
        int want_w, want_h;
    };
    const Case cases[] = {
        {256, 256, ".png", "image/png", 96, 96},
        {300, 100, ".png", "image/png", 96, 32},
        {40, 20, ".png", "image/png", 40, 20},
        {2048, 2048, ".png", "image/png", 96, 96},
        {120, 60, ".jpg", "image/jpeg", 96, 48},
        {64, 64, ".webp", "image/webp", 64, 64},
        {50, 100, ".gif", "image/gif", 48, 96},
    };
    for (const auto& c : cases) {
        auto r = im::decode_now(encoded(c.w, c.h, c.suffix), c.type);
        ASSERT_TRUE(r.ok()) << c.suffix << " " << r.error().message;
        EXPECT_EQ(size_of_png(*r), std::make_pair(c.want_w, c.want_h)) << c.w << "x" << c.h;
        EXPECT_LE(r->size(), im::kOutputLimit);
    }
}

TEST(AvatarImages, RefusesWhatIsNotAPlainStillSmallImage) {
    const std::string png = encoded(32, 32, ".png");
    const std::string truncated = png.substr(0, png.size() / 2);
    // An APNG: an animation control chunk right after the header.
    std::string apng = png.substr(0, 33) + chunk("acTL", std::string(8, '\0')) + png.substr(33);
    std::string late_actl = png + chunk("acTL", std::string(8, '\0'));
    std::string webp = encoded(16, 16, ".webp");
    std::string animated_webp = encoded(16, 16, ".webp", 255, 2);
    struct Case {
        std::string name;
        std::string bytes;
        std::string type;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"empty", "", "image/png", "Avatar byte limit"},
        {"oversized", std::string(262145, 'x'), "image/png", "Avatar byte limit"},
        {"unknown type", png, "image/jpg", "Avatar content type"},
        {"capitals", png, "Image/PNG", "Avatar content type"},
        {"png served as webp", png, "image/webp", "Avatar type mismatch"},
        {"text served as png", "hello there, not an image", "image/png", "Avatar type mismatch"},
        {"apng", apng, "image/png", "Animated avatar"},
        {"animated webp", animated_webp, "image/webp", "Animated avatar"},
        {"two-frame gif", encoded(16, 16, ".gif", 255, 2), "image/gif", "Animated avatar"},
        {"decompression bomb", png_header_only(40000, 40000), "image/png", "Avatar image limits"},
        {"2049 wide header", png_header_only(2049, 10), "image/png", "Avatar image limits"},
        {"2049 wide", encoded(2049, 4, ".png"), "image/png", "Avatar image limits"},
        {"truncated", truncated, "image/png", "Invalid avatar image"},
        {"header without data", png_header_only(20, 20), "image/png", "Invalid avatar image"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_error(c.bytes, c.type), c.want) << c.name;
    // An animation chunk after the end chunk is not looked at.
    EXPECT_NE(decode_error(late_actl, "image/png"), "Animated avatar");
    EXPECT_EQ(decode_error(webp, "image/webp"), "ok");
    EXPECT_EQ(decode_error(std::string(262144 - png.size(), '\0').insert(0, png), "image/png"),
              "ok");
}

// A GIF whose logical screen is `w` x `h` holding one 1 x 1 frame at the top left.
std::string gif_with_screen(std::uint16_t w, std::uint16_t h) {
    auto le16 = [](std::uint16_t v) {
        return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    };
    return "GIF89a" + le16(w) + le16(h) + std::string("\x80\x00\x00", 3) +  // two colours
           std::string("\xff\xff\xff\x00\x00\x00", 6) + "," + le16(0) + le16(0) + le16(1) +
           le16(1) + std::string("\x00\x02\x02\x44\x01\x00", 6) + ";";
}

// The screen size is the file's own (its header), not the size of its first frame.
TEST(AvatarImages, AGifIsJudgedByItsLogicalScreen) {
    struct Case {
        std::uint16_t w, h;
        std::string want;
    };
    const Case cases[] = {
        {1, 1, "ok"},
        {48, 30, "ok"},
        {2048, 2048, "ok"},
        {65535, 65535, "Avatar dimensions"},
        {2049, 1, "Avatar dimensions"},
        {1, 2049, "Avatar dimensions"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_error(gif_with_screen(c.w, c.h), "image/gif"), c.want)
            << c.w << "x" << c.h;
}

TEST(AvatarImages, IconsPickTheEntryNearest96Pixels) {
    auto p = [](int side) { return encoded(side, side, ".png"); };
    // 16, 32, 48 and 256: the 48-pixel entry is nearest (distance 48 against 160).
    auto r = im::decode_now(ico_file({{16, 16, 32, p(16)}, {32, 32, 32, p(32)},
                                      {48, 48, 32, p(48)}, {0, 0, 32, p(256)}}),
                            "image/x-icon");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(size_of_png(*r), std::make_pair(48, 48));

    EXPECT_EQ(decode_error(ico_file({{32, 32, 32, p(64)}}), "image/vnd.microsoft.icon"),
              "Avatar ICO directory/payload mismatch");
    EXPECT_EQ(decode_error(ico_file({{0, 0, 32, p(300)}}), "image/x-icon"), "ok");
    EXPECT_EQ(decode_error(p(32), "image/x-icon"), "Avatar type mismatch");
    EXPECT_EQ(decode_error(std::string("\0\0\1\0\0\0", 6), "image/x-icon"), "Invalid avatar ICO");

    // A fully transparent best entry falls back to another of the same distance.
    const std::string clear = encoded(64, 64, ".png", 0);
    const std::string solid = encoded(128, 128, ".png");
    auto fallback = im::decode_now(ico_file({{64, 64, 32, clear}, {128, 128, 24, solid}}),
                                   "image/x-icon");
    ASSERT_TRUE(fallback.ok()) << fallback.error().message;
    EXPECT_EQ(size_of_png(*fallback), std::make_pair(96, 96));
    EXPECT_EQ(decode_error(ico_file({{64, 64, 32, clear}}), "image/x-icon"),
              "Invisible avatar ICO");

    // A 32-bit bitmap whose alpha bytes are all zero is opaque.
    auto bitmap = im::decode_now(ico_file({{16, 16, 32, dib32(16, 16, 0)}}), "image/x-icon");
    ASSERT_TRUE(bitmap.ok()) << bitmap.error().message;
    EXPECT_EQ(size_of_png(*bitmap), std::make_pair(16, 16));
    EXPECT_EQ(decode_error(ico_file({{16, 16, 32, std::string(8, '\0')}}), "image/x-icon"),
              "Invalid avatar ICO bitmap");
}

std::string svg_doc(const std::string& attrs, const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attrs + ">" + body + "</svg>";
}

TEST(AvatarSvg, TheAllowListAndItsLimits) {
    const std::string square = "width=\"48\" height=\"48\"";
    std::string deep_ok;
    std::string deep_bad;
    for (int i = 0; i < 30; ++i)  // the root, 30 groups and the rect at depth 32
        deep_ok += "<g>";
    deep_bad = deep_ok + "<g>";
    std::string deep_ok_doc = svg_doc(square, deep_ok + "<rect width=\"1\" height=\"1\"/>" +
                                                  [] { std::string s; for (int i = 0; i < 30; ++i) s += "</g>"; return s; }());
    std::string deep_bad_doc = svg_doc(square, deep_bad + "<rect width=\"1\" height=\"1\"/>" +
                                                   [] { std::string s; for (int i = 0; i < 31; ++i) s += "</g>"; return s; }());
    std::string many_paths;
    for (int i = 0; i < 513; ++i)
        many_paths += "<path d=\"M0 0\"/>";
    struct Case {
        std::string name;
        std::string doc;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"plain", svg_doc(square, "<circle cx=\"24\" cy=\"24\" r=\"20\" fill=\"#c00\"/>"), "ok"},
        {"declaration", "<?xml version=\"1.0\"?>" + svg_doc(square, ""), "ok"},
        {"second pi", "<?xml version=\"1.0\"?>" + svg_doc(square, "<?php x ?>"), "Active SVG"},
        {"bom then declaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?>" + svg_doc(square, ""),
         "Active SVG"},
        {"doctype lower case",
         "<!doctype svg>" + svg_doc(square, ""), "Active SVG"},
        {"entity expansion",
         "<!DOCTYPE svg [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>" +
             svg_doc(square, "<title>&b;</title>"),
         "Active SVG"},
        {"not utf-8", svg_doc(square, "<title>\xff</title>"), "SVG encoding"},
        {"broken xml", svg_doc(square, "<g>"), "Invalid SVG"},
        {"html root", "<html xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>",
         "Missing SVG root"},
        {"percent", svg_doc("width=\"100%\" height=\"48\"", ""), "SVG dimensions"},
        {"px", svg_doc("width=\"48px\" height=\"48\"", ""), "ok"},
        {"viewBox only", svg_doc("viewBox=\"0 0 100 50\"", ""), "ok"},
        {"2049 x 1", svg_doc("width=\"2049\" height=\"1\"", ""), "SVG dimensions"},
        {"2048 x 2049", svg_doc("width=\"2048\" height=\"2049\"", ""), "SVG dimensions"},
        {"2048 x 2048", svg_doc("width=\"2048\" height=\"2048\"", ""), "ok"},
        {"script", svg_doc(square, "<script>alert(1)</script>"), "Unsafe SVG element"},
        {"image", svg_doc(square, "<image href=\"https://x.example/a.png\"/>"),
         "Unsafe SVG element"},
        {"style attribute", svg_doc(square, "<rect style=\"fill:red\"/>"), "Unsafe SVG attribute"},
        {"class attribute", svg_doc(square, "<rect class=\"a\"/>"), "Unsafe SVG attribute"},
        {"xlink prefix",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "width=\"4\" height=\"4\"/>",
         "SVG namespace"},
        {"local fill", svg_doc(square, "<rect fill=\"url(#grad_1)\"/>"), "ok"},
        {"local fill and colour", svg_doc(square, "<rect fill=\"url(#g) red\"/>"),
         "External SVG reference"},
        {"capital url", svg_doc(square, "<rect fill=\"URL(#g)\"/>"), "External SVG reference"},
        {"space before hash", svg_doc(square, "<rect fill=\"url( #g)\"/>"),
         "External SVG reference"},
        {"id containing url", svg_doc(square, "<rect id=\"curly\"/>"), "ok"},
        {"https value", svg_doc(square, "<rect fill=\"https://x.example/a\"/>"), "SVG reference"},
        {"data value", svg_doc(square, "<rect fill=\"data:x\"/>"), "SVG reference"},
        {"line feed reference", svg_doc(square, "<path d=\"M0 0&#10;L1 1\"/>"), "SVG reference"},
        {"depth 32", deep_ok_doc, "ok"},
        {"depth 33", deep_bad_doc, "Unsafe SVG element"},
        {"513 paths", svg_doc(square, many_paths), "SVG path limit"},
        {"path data", svg_doc(square, "<path d=\"" + std::string(30000, '1') + "\"/><path d=\"" +
                                          std::string(30000, '1') + "\"/><polygon points=\"" +
                                          std::string(6000, '1') + "\"/>"),
         "SVG path-data limit"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_error(c.doc, "image/svg+xml"), c.want) << c.name;
}

TEST(AvatarSvg, RendersTheLongerSideAt96Pixels) {
    struct Case {
        const char* attrs;
        int want_w, want_h;
    };
    const Case cases[] = {{"width=\"100\" height=\"50\"", 96, 48},
                          {"width=\"100\" height=\"33\"", 96, 32},
                          {"viewBox=\"0 0 10 20\"", 48, 96}};
    for (const auto& c : cases) {
        auto r = im::svg(svg_doc(c.attrs, "<rect width=\"100%\" height=\"100%\" fill=\"#08f\" "
                                          "fill-opacity=\"0.5\"/>"));
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->width, static_cast<std::uint32_t>(c.want_w)) << c.attrs;
        EXPECT_EQ(r->height, static_cast<std::uint32_t>(c.want_h)) << c.attrs;
        // Straight alpha: half-transparent blue, colour undone from premultiplication.
        EXPECT_EQ(r->pixels[3], 128);
        EXPECT_NEAR(r->pixels[2], 255, 1);
    }
    EXPECT_EQ(im::local_reference("url(#a.b-c_1)"), "a.b-c_1");
    EXPECT_EQ(im::local_reference("url(#1a)"), std::nullopt);
}

TEST(AvatarImages, SvgSlotIsTakenWithoutWaiting) {
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    // Hold the one SVG slot by starting a decode whose blocking work waits on a latch.
    const std::string doc = svg_doc("width=\"8\" height=\"8\"", "");
    im::DecodeStatus first;
    im::DecodeStatus second;
    std::vector<async::JoinHandle<im::ImageResult<std::optional<im::Bytes>>>> handles;
    // Many SVG decodes at once: every one either decodes or finds the slot taken at once.
    for (int i = 0; i < 8; ++i)
        handles.push_back(rt.spawn(im::decode(rt.blocking(), doc, "image/svg+xml", &second)));
    int decoded = 0;
    int busy = 0;
    for (auto& h : handles) {
        auto r = h.wait_blocking().value();
        ASSERT_TRUE(r.ok());
        (r->has_value() ? decoded : busy) += 1;
    }
    EXPECT_GE(decoded, 1);
    EXPECT_EQ(busy > 0, second.svg_busy.load());
    EXPECT_FALSE(second.waiting.load());
    auto plain = rt.spawn(im::decode(rt.blocking(), encoded(8, 8, ".png"), "image/png", &first))
                     .wait_blocking()
                     .value();
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(plain->has_value());
    EXPECT_FALSE(first.svg_busy.load());
    rt.shutdown();
}

}  // namespace
