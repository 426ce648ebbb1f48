// The avatar decoder: slots, the raster routes (libvips), the GIF route, the ICO route (our own
// directory reading; bitmap entries through gdk-pixbuf's icon loader), fitting and PNG output.
#include "parvex_core/avatars/image.hpp"

#include "parvex_core/documents/thumbnails.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <vips/vips.h>

#include <parvex_base/async/mutex.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace parvex_core::avatars::image {

namespace {

enum class Format : std::uint8_t { Png, Jpeg, Gif, Webp, Ico, Bmp, Tiff, Unknown };

ImageError image_error(std::string text) {
    return ImageError{std::move(text)};
}

// The format signatures, first match wins.
Format sniff(std::string_view b) {
    auto starts = [&](std::string_view sig, std::size_t at = 0) {
        return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
    };
    using namespace std::string_view_literals;
    if (starts("\x89PNG\r\n\x1a\n"sv))
        return Format::Png;
    if (starts("\xff\xd8\xff"sv))
        return Format::Jpeg;
    if (starts("GIF87a"sv) || starts("GIF89a"sv))
        return Format::Gif;
    if (starts("RIFF"sv) && starts("WEBP"sv, 8))
        return Format::Webp;
    if (starts("\x00\x00\x01\x00"sv))
        return Format::Ico;
    if (starts("BM"sv))
        return Format::Bmp;
    if (starts("II\x2a\x00"sv) || starts("MM\x00\x2a"sv))
        return Format::Tiff;
    return Format::Unknown;
}

std::uint32_t be32(std::string_view b, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(b[at + 3])};
}
std::uint32_t le32(std::string_view b, std::size_t at) {
    return std::uint32_t{static_cast<unsigned char>(b[at])} |
           (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 8) |
           (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(b[at + 3])} << 24);
}
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

bool png_animated(std::string_view b) {
    std::uint64_t at = 8;
    while (at + 8 <= b.size()) {
        const std::string_view type = b.substr(static_cast<std::size_t>(at) + 4, 4);
        if (type == "acTL" || type == "fcTL" || type == "fdAT")
            return true;
        if (type == "IEND")
            return false;
        at += 12 + std::uint64_t{be32(b, static_cast<std::size_t>(at))};
    }
    return false;
}

bool webp_animated(std::string_view b) {
    std::uint64_t at = 12;
    while (at + 8 <= b.size()) {
        const auto pos = static_cast<std::size_t>(at);
        const std::string_view name = b.substr(pos, 4);
        if (name == "ANIM" || name == "ANMF")
            return true;
        if (name == "VP8X" && pos + 8 < b.size() && (static_cast<unsigned char>(b[pos + 8]) & 2))
            return true;
        const std::uint64_t size = le32(b, pos + 4);
        at += 8 + size + (size & 1);
    }
    return false;
}

// Whether every chunk up to the end chunk is whole: a file cut short is broken, whatever a
// lenient decoder would make of its first rows.
bool png_complete(std::string_view b) {
    std::uint64_t at = 8;
    while (at + 12 <= b.size()) {
        const auto pos = static_cast<std::size_t>(at);
        const std::uint64_t next = at + 12 + std::uint64_t{be32(b, pos)};
        if (next > b.size())
            return false;
        if (b.substr(pos + 4, 4) == "IEND")
            return true;
        at = next;
    }
    return false;
}

// Owns one GObject reference.
struct Unref {
    void operator()(void* p) const {
        if (p != nullptr)
            g_object_unref(p);
    }
};
using VipsRef = std::unique_ptr<VipsImage, Unref>;

VipsRef take(VipsImage* p) {
    return VipsRef(p);
}

// A raster decoder: the loaded (not yet decoded) image with its checks done.
struct Decoder {
    VipsRef image;
};

ImageResult<Decoder> open_vips(std::string_view bytes, Format format) {
    thumbnails::init_image_library();
    VipsImage* out = nullptr;
    const void* data = bytes.data();
    const std::size_t len = bytes.size();
    int rc = -1;
    switch (format) {
        case Format::Png:
            rc = vips_pngload_buffer(const_cast<void*>(data), len, &out, "fail_on",
                                     VIPS_FAIL_ON_TRUNCATED, nullptr);
            break;
        case Format::Jpeg:
            rc = vips_jpegload_buffer(const_cast<void*>(data), len, &out, "fail_on",
                                      VIPS_FAIL_ON_TRUNCATED, nullptr);
            break;
        case Format::Webp:
            rc = vips_webpload_buffer(const_cast<void*>(data), len, &out, "fail_on",
                                      VIPS_FAIL_ON_TRUNCATED, nullptr);
            break;
        case Format::Gif:
            rc = vips_gifload_buffer(const_cast<void*>(data), len, &out, "fail_on",
                                     VIPS_FAIL_ON_TRUNCATED, nullptr);
            break;
        default:
            break;
    }
    vips_error_clear();
    if (rc != 0 || out == nullptr)
        return parvex_base::Err{image_error("Invalid avatar image")};
    return Decoder{take(out)};
}

// Signature and animation checks, then a decoder whose header sizes are within the limits.
ImageResult<Decoder> raster_decoder(std::string_view bytes, Format format) {
    if (sniff(bytes) != format)
        return parvex_base::Err{image_error("Avatar type mismatch")};
    if (format == Format::Png && png_animated(bytes))
        return parvex_base::Err{image_error("Animated avatar")};
    if (format == Format::Webp && webp_animated(bytes))
        return parvex_base::Err{image_error("Animated avatar")};
    // A PNG's header states its size before any decoder reads it: a limit error, not a broken file.
    if (format == Format::Png && bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR" &&
        (be32(bytes, 16) > kLargestSide || be32(bytes, 20) > kLargestSide))
        return parvex_base::Err{image_error("Avatar image limits")};
    if (format == Format::Png && !png_complete(bytes))
        return parvex_base::Err{image_error("Invalid avatar image")};
    auto decoder = open_vips(bytes, format);
    if (!decoder.ok())
        return decoder;
    const VipsImage* im = decoder->image.get();
    if (vips_image_get_width(im) > static_cast<int>(kLargestSide) ||
        vips_image_get_height(im) > static_cast<int>(kLargestSide))
        return parvex_base::Err{image_error("Avatar image limits")};
    return decoder;
}

std::uint64_t decoded_bytes(const VipsImage* im) {
    return std::uint64_t(vips_image_get_width(im)) * std::uint64_t(vips_image_get_height(im)) *
           std::uint64_t(vips_image_get_bands(im)) *
           std::uint64_t(vips_format_sizeof(vips_image_get_format(im)));
}

// 8-bit sRGB with alpha, written out: this is where the pixels are decoded.
ImageResult<RgbaImage> to_rgba(VipsImage* in) {
    VipsImage* srgb = nullptr;
    if (vips_colourspace(in, &srgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        vips_error_clear();
        return parvex_base::Err{image_error("Invalid avatar image")};
    }
    VipsRef a = take(srgb);
    VipsRef current = std::move(a);
    if (vips_image_get_bands(current.get()) == 3) {
        VipsImage* with_alpha = nullptr;
        if (vips_bandjoin_const1(current.get(), &with_alpha, 255.0, nullptr) != 0) {
            vips_error_clear();
            return parvex_base::Err{image_error("Invalid avatar image")};
        }
        current = take(with_alpha);
    }
    if (vips_image_get_bands(current.get()) != 4) {
        VipsImage* four = nullptr;
        if (vips_extract_band(current.get(), &four, 0, "n", 4, nullptr) != 0) {
            vips_error_clear();
            return parvex_base::Err{image_error("Invalid avatar image")};
        }
        current = take(four);
    }
    if (vips_image_get_format(current.get()) != VIPS_FORMAT_UCHAR) {
        VipsImage* cast = nullptr;
        if (vips_cast_uchar(current.get(), &cast, nullptr) != 0) {
            vips_error_clear();
            return parvex_base::Err{image_error("Invalid avatar image")};
        }
        current = take(cast);
    }
    std::size_t size = 0;
    void* mem = vips_image_write_to_memory(current.get(), &size);
    if (mem == nullptr) {
        vips_error_clear();
        return parvex_base::Err{image_error("Invalid avatar image")};
    }
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(vips_image_get_width(current.get()));
    out.height = static_cast<std::uint32_t>(vips_image_get_height(current.get()));
    const auto* p = static_cast<const std::uint8_t*>(mem);
    out.pixels.assign(p, p + size);
    g_free(mem);
    if (out.pixels.size() != std::size_t{out.width} * out.height * 4)
        return parvex_base::Err{image_error("Invalid avatar image")};
    return out;
}

ImageResult<RgbaImage> decode_raster(Decoder decoder) {
    VipsImage* im = decoder.image.get();
    const int w = vips_image_get_width(im);
    const int h = vips_image_get_height(im);
    if (w < 1 || h < 1 || w > static_cast<int>(kLargestSide) || h > static_cast<int>(kLargestSide))
        return parvex_base::Err{image_error("Avatar dimensions")};
    if (decoded_bytes(im) > kRasterMemory)
        return parvex_base::Err{image_error("Avatar image limits")};
    return to_rgba(im);
}

ImageResult<RgbaImage> raster(std::string_view bytes, Format format) {
    auto decoder = raster_decoder(bytes, format);
    if (!decoder.ok())
        return parvex_base::Err{std::move(decoder).error()};
    return decode_raster(std::move(decoder).value());
}

ImageResult<RgbaImage> gif(std::string_view bytes) {
    if (sniff(bytes) != Format::Gif)
        return parvex_base::Err{image_error("Avatar type mismatch")};
    auto decoder = open_vips(bytes, Format::Gif);
    if (!decoder.ok())
        return parvex_base::Err{std::move(decoder).error()};
    // The logical screen is the file's own (header bytes 6 to 9): the decoder may report the
    // size of the first frame instead, which says nothing of the screen a frame is composed on.
    if (bytes.size() < 10)
        return parvex_base::Err{image_error("Invalid avatar image")};
    const std::uint16_t screen_w = le16(bytes, 6);
    const std::uint16_t screen_h = le16(bytes, 8);
    if (screen_w < 1 || screen_h < 1 || screen_w > kLargestSide || screen_h > kLargestSide)
        return parvex_base::Err{image_error("Avatar dimensions")};
    VipsImage* im = decoder->image.get();
    const int w = vips_image_get_width(im);
    const int h = vips_image_get_height(im);
    if (w < 1 || h < 1 || w > static_cast<int>(kLargestSide) || h > static_cast<int>(kLargestSide))
        return parvex_base::Err{image_error("Avatar dimensions")};
    if (std::uint64_t(w) * std::uint64_t(h) * 4 > kGifMemory)
        return parvex_base::Err{image_error("Avatar image limits")};
    auto frame = to_rgba(im);
    if (!frame.ok())
        return frame;
    RgbaImage fitted = fit_avatar(std::move(frame).value());
    if (vips_image_get_n_pages(im) > 1)
        return parvex_base::Err{image_error("Animated avatar")};
    return fitted;
}

// ---- ICO ----

struct IcoEntry {
    std::size_t index = 0;
    std::uint32_t size = 0;  // the larger of width and height, 0 meaning 256
    std::uint32_t distance = 0;
    std::uint16_t bit_count = 0;
};

bool visible(const RgbaImage& image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        if (image.pixels[i] != 0)
            return true;
    }
    return false;
}

ImageResult<RgbaImage> gdk_icon(const std::string& file) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", &error);
    if (loader == nullptr) {
        if (error != nullptr)
            g_error_free(error);
        return parvex_base::Err{image_error("Invalid avatar image")};
    }
    std::unique_ptr<GdkPixbufLoader, Unref> owned(loader);
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(file.data()), file.size(),
                                &error) != 0;
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr) != 0;
    if (error != nullptr)
        g_error_free(error);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!written || !closed || pixbuf == nullptr)
        return parvex_base::Err{image_error("Invalid avatar image")};
    std::unique_ptr<GdkPixbuf, Unref> rgba(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    if (!rgba)
        return parvex_base::Err{image_error("Invalid avatar image")};
    const int w = gdk_pixbuf_get_width(rgba.get());
    const int h = gdk_pixbuf_get_height(rgba.get());
    if (w < 1 || h < 1 || w > static_cast<int>(kLargestSide) || h > static_cast<int>(kLargestSide))
        return parvex_base::Err{image_error("Avatar dimensions")};
    if (std::uint64_t(w) * std::uint64_t(h) * 4 > kRasterMemory)
        return parvex_base::Err{image_error("Avatar image limits")};
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guchar* px = gdk_pixbuf_read_pixels(rgba.get());
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.pixels.resize(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.pixels.data() + std::size_t(y) * std::size_t(w) * 4,
                    px + std::size_t(y) * std::size_t(stride), std::size_t(w) * 4);
    return out;
}

ImageResult<RgbaImage> decode_ico_entry(std::string_view bytes, std::size_t entry,
                                        std::size_t directory_end) {
    const std::size_t e = 6 + 16 * entry;
    const std::uint64_t size = le32(bytes, e + 8);
    const std::uint64_t offset = le32(bytes, e + 12);
    if (offset < directory_end || offset + size > bytes.size())
        return parvex_base::Err{image_error("Invalid avatar ICO")};
    const std::string_view payload =
        bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    const std::uint32_t expected_w = static_cast<unsigned char>(bytes[e]) == 0
                                         ? 256
                                         : static_cast<unsigned char>(bytes[e]);
    const std::uint32_t expected_h = static_cast<unsigned char>(bytes[e + 1]) == 0
                                         ? 256
                                         : static_cast<unsigned char>(bytes[e + 1]);
    if (sniff(payload) == Format::Png) {
        auto decoder = raster_decoder(payload, Format::Png);
        if (!decoder.ok())
            return parvex_base::Err{std::move(decoder).error()};
        const auto w = static_cast<std::uint32_t>(vips_image_get_width(decoder->image.get()));
        const auto h = static_cast<std::uint32_t>(vips_image_get_height(decoder->image.get()));
        if (w < 1 || h < 1 || w > kLargestSide || h > kLargestSide)
            return parvex_base::Err{image_error("Avatar dimensions")};
        if (std::min(w, 256u) != expected_w || std::min(h, 256u) != expected_h)
            return parvex_base::Err{image_error("Avatar ICO directory/payload mismatch")};
        auto decoded = decode_raster(std::move(decoder).value());
        if (!decoded.ok())
            return decoded;
        return fit_avatar(std::move(decoded).value());
    }
    if (payload.size() < 12)
        return parvex_base::Err{image_error("Invalid avatar ICO bitmap")};
    const std::uint32_t header = le32(payload, 0);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (header == 12) {
        width = le16(payload, 4);
        height = le16(payload, 6);
    } else {
        width = le32(payload, 4);
        const auto signed_height = static_cast<std::int32_t>(le32(payload, 8));
        height = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(signed_height)));
    }
    const std::uint64_t image_height = height / 2;
    if (width < 1 || image_height < 1 || width > kLargestSide || image_height > kLargestSide)
        return parvex_base::Err{image_error("Avatar dimensions")};
    if (std::min<std::uint64_t>(width, 256) != expected_w ||
        std::min<std::uint64_t>(image_height, 256) != expected_h)
        return parvex_base::Err{image_error("Avatar ICO directory/payload mismatch")};

    // A one-image icon file around the bitmap.
    std::string file;
    file.reserve(22 + payload.size());
    file.append("\x00\x00\x01\x00\x01\x00", 6);
    file.append(bytes.substr(e, 12));
    file.append("\x16\x00\x00\x00", 4);
    file.append(payload);
    if (header >= 40 && payload.size() >= 20 && le16(payload, 14) == 32 &&
        le32(payload, 16) == 0) {
        const std::uint64_t pixels_end = header + width * image_height * 4;
        if (pixels_end <= payload.size()) {
            // A 32-bit bitmap without any alpha is opaque.
            bool all_zero = true;
            for (std::uint64_t at = header + 3; at < pixels_end; at += 4) {
                if (payload[static_cast<std::size_t>(at)] != 0) {
                    all_zero = false;
                    break;
                }
            }
            if (all_zero) {
                for (std::uint64_t at = header + 3; at < pixels_end; at += 4)
                    file[22 + static_cast<std::size_t>(at)] = static_cast<char>(0xff);
            }
        }
    }
    if (sniff(file) != Format::Ico)
        return parvex_base::Err{image_error("Avatar type mismatch")};
    auto decoded = gdk_icon(file);
    if (!decoded.ok())
        return decoded;
    return fit_avatar(std::move(decoded).value());
}

ImageResult<RgbaImage> ico(std::string_view bytes) {
    if (sniff(bytes) != Format::Ico)
        return parvex_base::Err{image_error("Avatar type mismatch")};
    if (bytes.size() < 6)
        return parvex_base::Err{image_error("Invalid avatar ICO")};
    const std::size_t count = le16(bytes, 4);
    const std::size_t directory_end = 6 + 16 * count;
    if (count < 1 || directory_end > bytes.size())
        return parvex_base::Err{image_error("Invalid avatar ICO")};
    std::vector<IcoEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + 16 * i;
        const std::uint16_t planes = le16(bytes, e + 4);
        const std::uint16_t bits = le16(bytes, e + 6);
        if (planes > 256 || bits > 256)
            return parvex_base::Err{image_error("Invalid avatar ICO")};
        auto side = [](unsigned char v) { return v == 0 ? 256u : std::uint32_t{v}; };
        const std::uint32_t size = std::max(side(static_cast<unsigned char>(bytes[e])),
                                            side(static_cast<unsigned char>(bytes[e + 1])));
        const std::uint32_t distance = size > kAvatarSize ? size - kAvatarSize : kAvatarSize - size;
        entries.push_back(IcoEntry{i, size, distance, bits});
    }
    auto better = [](const IcoEntry& a, const IcoEntry& b) {
        if (a.distance != b.distance)
            return a.distance < b.distance;
        if (a.bit_count != b.bit_count)
            return a.bit_count > b.bit_count;
        return a.index < b.index;
    };
    const IcoEntry first = *std::min_element(entries.begin(), entries.end(), better);
    auto decoded = decode_ico_entry(bytes, first.index, directory_end);
    if (!decoded.ok())
        return decoded;
    if (visible(*decoded))
        return decoded;
    std::optional<IcoEntry> second;
    for (const auto& e : entries) {
        if (e.index == first.index || e.distance != first.distance)
            continue;
        if (!second || e.bit_count > second->bit_count)
            second = e;
    }
    if (!second)
        return parvex_base::Err{image_error("Invisible avatar ICO")};
    auto fallback = decode_ico_entry(bytes, second->index, directory_end);
    if (!fallback.ok())
        return fallback;
    if (!visible(*fallback))
        return parvex_base::Err{image_error("Invisible avatar ICO")};
    return fallback;
}

// ---- finishing ----

// The triangle-filter weights of one axis (each output sample's first source index and weights).
struct Taps {
    std::size_t first = 0;
    std::vector<double> weights;
};

std::vector<Taps> triangle_taps(std::uint32_t src, std::uint32_t dst) {
    const double ratio = double(src) / double(dst);
    const double scale = std::max(ratio, 1.0);
    const double support = scale;  // the triangle kernel's support (1) scaled when shrinking
    std::vector<Taps> out(dst);
    for (std::uint32_t o = 0; o < dst; ++o) {
        const double centre = (o + 0.5) * ratio;
        const auto left = static_cast<std::int64_t>(
            std::clamp(std::floor(centre - support), 0.0, double(src - 1)));
        const auto right = static_cast<std::int64_t>(
            std::clamp(std::ceil(centre + support), double(left + 1), double(src)));
        const double c = centre - 0.5;
        double sum = 0;
        Taps taps;
        taps.first = static_cast<std::size_t>(left);
        for (std::int64_t i = left; i < right; ++i) {
            const double x = std::abs((double(i) - c) / scale);
            const double w = x < 1.0 ? 1.0 - x : 0.0;
            taps.weights.push_back(w);
            sum += w;
        }
        if (sum > 0) {
            for (auto& w : taps.weights)
                w /= sum;
        }
        out[o] = std::move(taps);
    }
    return out;
}

Bytes encode_png(const RgbaImage& image) {
    VipsImage* im = vips_image_new_from_memory(image.pixels.data(), image.pixels.size(),
                                               static_cast<int>(image.width),
                                               static_cast<int>(image.height), 4,
                                               VIPS_FORMAT_UCHAR);
    if (im == nullptr) {
        vips_error_clear();
        return {};
    }
    VipsRef owned = take(im);
    void* buf = nullptr;
    std::size_t len = 0;
    if (vips_pngsave_buffer(im, &buf, &len, "compression", 1, "filter",
                            VIPS_FOREIGN_PNG_FILTER_ALL, "strip", TRUE, nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    const auto* p = static_cast<const std::uint8_t*>(buf);
    Bytes out(p, p + len);
    g_free(buf);
    return out;
}

// The engine-wide decoder slots.
parvex_base::async::Semaphore& decode_slots() {
    static parvex_base::async::Semaphore slots(2);
    return slots;
}
parvex_base::async::Semaphore& svg_slots() {
    static parvex_base::async::Semaphore slots(1);
    return slots;
}

}  // namespace

RgbaImage fit_avatar(RgbaImage image) {
    if (image.width <= kAvatarSize && image.height <= kAvatarSize)
        return image;
    const double ratio = std::min(double(kAvatarSize) / image.width,
                                  double(kAvatarSize) / image.height);
    const auto w = static_cast<std::uint32_t>(std::max(1.0, std::round(image.width * ratio)));
    const auto h = static_cast<std::uint32_t>(std::max(1.0, std::round(image.height * ratio)));
    // Horizontal pass into doubles, then vertical.
    const auto cols = triangle_taps(image.width, w);
    std::vector<double> mid(std::size_t(w) * image.height * 4);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + std::size_t(y) * image.width * 4;
        for (std::uint32_t x = 0; x < w; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < cols[x].weights.size(); ++k) {
                const std::uint8_t* p = row + (cols[x].first + k) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += p[c] * cols[x].weights[k];
            }
            for (int c = 0; c < 4; ++c)
                mid[(std::size_t(y) * w + x) * 4 + c] = acc[c];
        }
    }
    const auto rows = triangle_taps(image.height, h);
    RgbaImage out;
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < rows[y].weights.size(); ++k) {
                const double* p = mid.data() + ((rows[y].first + k) * w + x) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += p[c] * rows[y].weights[k];
            }
            for (int c = 0; c < 4; ++c)
                out.pixels[(std::size_t(y) * w + x) * 4 + c] =
                    static_cast<std::uint8_t>(std::clamp(std::round(acc[c]), 0.0, 255.0));
        }
    }
    return out;
}

ImageResult<Bytes> decode_now(std::string_view bytes, std::string_view content_type) {
    if (bytes.empty() || bytes.size() > kByteLimit)
        return parvex_base::Err{image_error("Avatar byte limit")};
    ImageResult<RgbaImage> routed = parvex_base::Err{image_error("Avatar content type")};
    if (content_type == "image/png")
        routed = raster(bytes, Format::Png);
    else if (content_type == "image/jpeg")
        routed = raster(bytes, Format::Jpeg);
    else if (content_type == "image/webp")
        routed = raster(bytes, Format::Webp);
    else if (content_type == "image/gif")
        routed = gif(bytes);
    else if (content_type == "image/x-icon" || content_type == "image/vnd.microsoft.icon")
        routed = ico(bytes);
    else if (content_type == "image/svg+xml")
        routed = svg(bytes);
    if (!routed.ok())
        return parvex_base::Err{std::move(routed).error()};
    thumbnails::init_image_library();
    RgbaImage fitted = fit_avatar(std::move(routed).value());
    Bytes png = encode_png(fitted);
    if (png.empty())
        return parvex_base::Err{image_error("Avatar encode failed")};
    if (png.size() > kOutputLimit)
        return parvex_base::Err{image_error("Avatar output limit")};
    return png;
}

Task<ImageResult<std::optional<Bytes>>> decode(parvex_base::async::BlockingPool& pool,
                                               std::string bytes, std::string content_type,
                                               DecodeStatus* status) {
    std::optional<parvex_base::async::Semaphore::Permit> svg_permit;
    if (content_type == "image/svg+xml") {
        svg_permit = svg_slots().try_acquire();
        if (!svg_permit) {
            if (status != nullptr)
                status->svg_busy = true;
            co_return std::optional<Bytes>{};
        }
    }
    if (status != nullptr)
        status->waiting = true;
    auto acquiring = decode_slots().acquire();
    auto permit = co_await std::move(acquiring);
    if (status != nullptr)
        status->waiting = false;
    // The permits belong to the blocking work: a lookup cut off meanwhile leaves the slot taken
    // until the decoder is done.
    auto work = [bytes = std::move(bytes), type = std::move(content_type),
                 held = std::move(permit), svg_held = std::move(svg_permit)]() mutable {
        try {
            return decode_now(bytes, type);
        } catch (...) {
            return ImageResult<Bytes>{parvex_base::Err{image_error("Avatar decode failed")}};
        }
    };
    auto running = pool.run(std::move(work));
    auto decoded = co_await std::move(running);
    if (!decoded.ok())
        co_return parvex_base::Err{std::move(decoded).error()};
    co_return std::optional<Bytes>{std::move(decoded).value()};
}

}  // namespace parvex_core::avatars::image
