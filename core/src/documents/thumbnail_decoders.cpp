// Decoding untrusted image bytes into bounded previews: libvips for the formats it loads with
// its trusted loaders, gdk-pixbuf for BMP, and our own area-average resampler.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "parvex_core/documents/mime_types.hpp"
#include "parvex_core/documents/thumbnails.hpp"

namespace parvex_core::thumbnails {

namespace {

// Owns one GObject reference.
template <typename T>
class GRef {
  public:
    GRef() = default;
    explicit GRef(T* p) : p_(p) {}
    GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GRef& operator=(GRef&& o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef() {
        if (p_ != nullptr)
            g_object_unref(p_);
    }
    T* get() const { return p_; }
    T** out() { return &p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

void quiet_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

enum class Format { Png, Gif, Jpeg, Webp, Tiff, Heif, Bmp, Unknown };

Format sniff_format(std::span<const std::uint8_t> b) {
    auto starts = [&](std::initializer_list<std::uint8_t> sig, std::size_t at = 0) {
        if (b.size() < at + sig.size())
            return false;
        return std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    };
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return Format::Png;
    if (starts({'G', 'I', 'F', '8'}))
        return Format::Gif;
    if (starts({0xFF, 0xD8, 0xFF}))
        return Format::Jpeg;
    if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8))
        return Format::Webp;
    if (starts({'I', 'I', 0x2A, 0x00}) || starts({'M', 'M', 0x00, 0x2A}))
        return Format::Tiff;
    if (starts({'f', 't', 'y', 'p'}, 4))
        return Format::Heif;
    if (starts({'B', 'M'}))
        return Format::Bmp;
    return Format::Unknown;
}

Refusal refuse(std::string reason) {
    return Refusal{std::move(reason)};
}

bool within_limits(std::uint64_t width, std::uint64_t height, std::string& why) {
    if (width == 0 || height == 0) {
        why = "the image has no pixels";
        return false;
    }
    if (width > kMaxSourceSide || height > kMaxSourceSide) {
        why = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels, over the 20000-pixel limit per side";
        return false;
    }
    if (width * height * 4 > kDecodeMemoryLimit) {
        why = "decoding the image would take more than 256 MiB";
        return false;
    }
    return true;
}

std::string vips_failure(std::string_view what) {
    std::string detail = vips_error_buffer();
    vips_error_clear();
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
        detail.pop_back();
    if (const auto nl = detail.find('\n'); nl != std::string::npos)
        detail.resize(nl);
    std::string out(what);
    if (!detail.empty())
        out += ": " + detail;
    return out;
}

// The JPEG shrink-on-load factor that still leaves at least the preview size.
int jpeg_shrink(std::uint32_t width, std::uint32_t height, std::uint32_t target_w,
                std::uint32_t target_h) {
    for (int s : {8, 4, 2}) {
        const auto su = static_cast<std::uint32_t>(s);
        if (width / su >= target_w && height / su >= target_h)
            return s;
    }
    return 1;
}

Decoded decode_with_vips(std::span<const std::uint8_t> bytes, Format format,
                         std::uint32_t max_side) {
    init_image_library();
    // The header alone: nothing is decoded until pixels are asked for.
    GRef<VipsImage> header(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access",
                                                      VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                                      VIPS_FAIL_ON_TRUNCATED, nullptr));
    if (!header)
        return refuse(vips_failure("the image header could not be read"));
    const auto width = static_cast<std::uint32_t>(vips_image_get_width(header.get()));
    const auto height = static_cast<std::uint32_t>(vips_image_get_height(header.get()));
    std::string why;
    if (!within_limits(width, height, why))
        return refuse(why);
    const auto [target_w, target_h] = decoders::fitted_size(width, height, max_side);

    GRef<VipsImage> image;
    if (format == Format::Jpeg) {
        const int shrink = jpeg_shrink(width, height, target_w, target_h);
        *image.out() = vips_image_new_from_buffer(
            bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
            VIPS_FAIL_ON_TRUNCATED, "shrink", shrink, nullptr);
    } else {
        image = std::move(header);
    }
    if (!image)
        return refuse(vips_failure("the image could not be opened"));
    const auto loaded_w = static_cast<std::uint64_t>(vips_image_get_width(image.get()));
    const auto loaded_h = static_cast<std::uint64_t>(vips_image_get_height(image.get()));
    const auto bands = static_cast<std::uint64_t>(std::max(vips_image_get_bands(image.get()), 1));
    const auto sample = vips_format_sizeof(vips_image_get_format(image.get()));
    if (loaded_w * loaded_h * std::max<std::uint64_t>(bands, 4) *
            std::max<std::uint64_t>(static_cast<std::uint64_t>(sample), 1) >
        kDecodeMemoryLimit)
        return refuse("decoding the image would take more than 256 MiB");

    GRef<VipsImage> srgb;
    if (vips_colourspace(image.get(), srgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return refuse(vips_failure("the image colours could not be converted"));
    GRef<VipsImage> rgba;
    if (vips_image_get_bands(srgb.get()) == 3) {
        if (vips_bandjoin_const1(srgb.get(), rgba.out(), 255.0, nullptr) != 0)
            return refuse(vips_failure("the image could not be converted"));
    } else if (vips_image_get_bands(srgb.get()) == 4) {
        rgba = std::move(srgb);
    } else {
        return refuse("the image has an unsupported number of channels");
    }
    GRef<VipsImage> bytes8;
    if (vips_cast_uchar(rgba.get(), bytes8.out(), nullptr) != 0)
        return refuse(vips_failure("the image could not be converted"));
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(bytes8.get(), &size);
    if (memory == nullptr)
        return refuse(vips_failure("the image data is truncated or corrupt"));
    RgbaImage decoded;
    decoded.width = static_cast<std::uint32_t>(loaded_w);
    decoded.height = static_cast<std::uint32_t>(loaded_h);
    const auto* p = static_cast<const std::uint8_t*>(memory);
    decoded.pixels.assign(p, p + size);
    g_free(memory);
    if (decoded.pixels.size() < std::size_t{decoded.width} * decoded.height * 4)
        return refuse("the image data is truncated or corrupt");
    return decoders::area_average(decoded, target_w, target_h);
}

// BMP headers: the file header, then a core (12-byte) or info (40-byte and longer) header.
bool bmp_size(std::span<const std::uint8_t> b, std::uint64_t& width, std::uint64_t& height) {
    auto u16 = [&](std::size_t at) {
        return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (b.size() < 26)
        return false;
    const std::uint32_t dib = u32(14);
    if (dib == 12) {
        width = u16(18);
        height = u16(20);
        return true;
    }
    if (dib < 40 || b.size() < 26)
        return false;
    const auto w = static_cast<std::int32_t>(u32(18));
    const auto h = static_cast<std::int32_t>(u32(22));
    width = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(w)));
    height = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(h)));
    return true;
}

Decoded decode_bmp(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (!bmp_size(bytes, width, height))
        return refuse("the image header could not be read");
    std::string why;
    if (!within_limits(width, height, why))
        return refuse(why);
    GError* error = nullptr;
    GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("bmp", &error));
    if (!loader) {
        g_clear_error(&error);
        return refuse("no BMP decoder is available");
    }
    const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
    g_clear_error(&error);
    const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    g_clear_error(&error);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (pixbuf == nullptr)
        return refuse("the image data is truncated or corrupt");
    const int w = gdk_pixbuf_get_width(pixbuf);
    const int h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    if (w <= 0 || h <= 0 || (channels != 3 && channels != 4) ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return refuse("the image has an unsupported pixel layout");
    const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
    RgbaImage decoded;
    decoded.width = static_cast<std::uint32_t>(w);
    decoded.height = static_cast<std::uint32_t>(h);
    decoded.pixels.resize(std::size_t{decoded.width} * decoded.height * 4);
    for (int y = 0; y < h; ++y) {
        const guint8* row = src + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint8_t* out = decoded.pixels.data() + std::size_t(y) * decoded.width * 4;
        for (int x = 0; x < w; ++x) {
            out[4 * x] = row[channels * x];
            out[4 * x + 1] = row[channels * x + 1];
            out[4 * x + 2] = row[channels * x + 2];
            out[4 * x + 3] = channels == 4 ? row[channels * x + 3] : 255;
        }
    }
    const auto [tw, th] = decoders::fitted_size(decoded.width, decoded.height, max_side);
    return decoders::area_average(decoded, tw, th);
}

Decoded decode_sniffed(std::span<const std::uint8_t> bytes, std::uint32_t max_side,
                       bool allow_heif) {
    const Format format = sniff_format(bytes);
    switch (format) {
        case Format::Unknown:
            return refuse("the bytes are not an image of a supported format");
        case Format::Bmp:
            return decode_bmp(bytes, max_side);
        case Format::Heif:
            if (!allow_heif)
                return refuse("HEIF images are left to the platform decoder");
            [[fallthrough]];
        default:
            return decode_with_vips(bytes, format, max_side);
    }
}

bool one_of(std::string_view type, std::initializer_list<std::string_view> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

void init_image_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (vips_init("parvex") != 0)
            return;
        // Nothing is kept between previews, and loaders that were never meant for untrusted
        // input (ImageMagick, PDF, SVG, …) are off.
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        vips_block_untrusted_set(TRUE);
        g_log_set_handler("VIPS",
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                          quiet_log, nullptr);
        g_log_set_handler("GdkPixbuf",
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                          quiet_log, nullptr);
    });
}

namespace decoders {

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t max_side) {
    const double factor =
        std::min(static_cast<double>(max_side) / width, static_cast<double>(max_side) / height);
    const auto side = [&](std::uint32_t v) {
        return static_cast<std::uint32_t>(std::max(1.0, std::round(v * factor)));
    };
    return {side(width), side(height)};
}

RgbaImage area_average(const RgbaImage& src, std::uint32_t width, std::uint32_t height) {
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t{width} * height * 4, 0);
    const double sx = static_cast<double>(src.width) / width;
    const double sy = static_cast<double>(src.height) / height;
    // The source columns (and their coverage weights) of each output column.
    struct Span {
        std::uint32_t first = 0;
        std::vector<double> weights;
    };
    auto spans = [](std::uint32_t n_out, std::uint32_t n_in, double scale) {
        std::vector<Span> result(n_out);
        for (std::uint32_t o = 0; o < n_out; ++o) {
            const double a = o * scale;
            const double b = std::min<double>((o + 1) * scale, n_in);
            auto first = static_cast<std::uint32_t>(a);
            auto last = static_cast<std::uint32_t>(std::ceil(b));
            last = std::min(std::max(last, first + 1), n_in);
            result[o].first = first;
            for (std::uint32_t i = first; i < last; ++i) {
                const double lo = std::max<double>(a, i);
                const double hi = std::min<double>(b, i + 1.0);
                result[o].weights.push_back(std::max(0.0, hi - lo));
            }
        }
        return result;
    };
    const auto cols = spans(width, src.width, sx);
    const auto rows = spans(height, src.height, sy);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0, a = 0, area = 0;
            for (std::size_t j = 0; j < rows[y].weights.size(); ++j) {
                const std::uint32_t sy_i = rows[y].first + static_cast<std::uint32_t>(j);
                const std::uint8_t* line = src.pixels.data() + std::size_t{sy_i} * src.width * 4;
                for (std::size_t i = 0; i < cols[x].weights.size(); ++i) {
                    const double w = rows[y].weights[j] * cols[x].weights[i];
                    const std::uint8_t* p =
                        line + std::size_t{cols[x].first + static_cast<std::uint32_t>(i)} * 4;
                    const double alpha = p[3] * w;
                    r += p[0] * alpha;
                    g += p[1] * alpha;
                    b += p[2] * alpha;
                    a += alpha;
                    area += w;
                }
            }
            std::uint8_t* o = out.pixels.data() + (std::size_t{y} * width + x) * 4;
            if (a > 0) {
                o[0] = static_cast<std::uint8_t>(std::clamp(std::lround(r / a), 0L, 255L));
                o[1] = static_cast<std::uint8_t>(std::clamp(std::lround(g / a), 0L, 255L));
                o[2] = static_cast<std::uint8_t>(std::clamp(std::lround(b / a), 0L, 255L));
            }
            o[3] = area > 0 ? static_cast<std::uint8_t>(std::clamp(std::lround(a / area), 0L, 255L))
                            : 0;
        }
    }
    return out;
}

void unpremultiply(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 0 || a == 255)
            continue;
        for (std::size_t c = 0; c < 3; ++c)
            rgba[i + c] =
                static_cast<std::uint8_t>(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
    }
}

bool SystemDecoder::handles(std::string_view t) const {
    return one_of(t, {"image/png", "image/gif", "image/bmp", "image/heic", "image/heif",
                      "image/avif", "image/jpeg", "image/webp", "image/tiff"});
}

Decoded SystemDecoder::decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side) const {
    return decode_sniffed(bytes, max_side, true);
}

bool PortableDecoder::handles(std::string_view t) const {
    return one_of(
        t, {"image/jpeg", "image/webp", "image/tiff", "image/png", "image/gif", "image/bmp"});
}

Decoded PortableDecoder::decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side) const {
    return decode_sniffed(bytes, max_side, false);
}

}  // namespace decoders

const std::vector<std::unique_ptr<ThumbnailDecoder>>& decoder_list() {
    static const auto* list = [] {
        auto* l = new std::vector<std::unique_ptr<ThumbnailDecoder>>();
        l->push_back(std::make_unique<decoders::SystemDecoder>());
        l->push_back(std::make_unique<decoders::PortableDecoder>());
        return l;
    }();
    return *list;
}

std::variant<std::vector<std::uint8_t>, Refusal> render_png(
    std::span<const std::uint8_t> bytes, std::string_view content_type,
    const std::vector<std::unique_ptr<ThumbnailDecoder>>& decoders) {
    std::optional<RgbaImage> image;
    Refusal last{"no decoder handles " +
                 std::string(content_type.empty() ? "an unknown type" : content_type)};
    for (const auto& decoder : decoders) {
        if (!decoder->handles(content_type))
            continue;
        Decoded d = decoder->decode(bytes, kPreviewSide);
        if (auto* img = std::get_if<RgbaImage>(&d)) {
            image = std::move(*img);
            break;
        }
        last = std::get<Refusal>(std::move(d));
    }
    if (!image)
        return last;
    const std::uint64_t need = std::uint64_t{image->width} * 4 * image->height;
    if (image->width == 0 || image->height == 0 || need > image->pixels.size())
        return Refusal{"the decoded image is inconsistent"};
    init_image_library();
    GRef<VipsImage> out(
        vips_image_new_from_memory(image->pixels.data(), need, static_cast<int>(image->width),
                                   static_cast<int>(image->height), 4, VIPS_FORMAT_UCHAR));
    if (!out)
        return Refusal{vips_failure("the preview could not be encoded")};
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_pngsave_buffer(out.get(), &buffer, &length, "compression", 1, "filter",
                            VIPS_FOREIGN_PNG_FILTER_ALL, nullptr) != 0)
        return Refusal{vips_failure("the preview could not be encoded")};
    std::vector<std::uint8_t> png(static_cast<std::uint8_t*>(buffer),
                                  static_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    if (png.empty() || png.size() >= kMaxPngBytes)
        return Refusal{"the preview PNG is too large"};
    return png;
}

std::string resolved_content_type(const std::optional<std::string>& name,
                                  const std::optional<std::string>& content_type) {
    std::string type = content_type.value_or("");
    if (const auto semi = type.find(';'); semi != std::string::npos)
        type.resize(semi);
    const auto first = type.find_first_not_of(" \t\r\n\f\v");
    const auto last = type.find_last_not_of(" \t\r\n\f\v");
    type = first == std::string::npos ? std::string() : type.substr(first, last - first + 1);
    for (char& c : type) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (!type.empty() && type != "binary/octet-stream" && type != "application/octet-stream")
        return type;
    if (!name)
        return "";
    std::string_view component = *name;
    if (const auto slash = component.rfind('/'); slash != std::string_view::npos)
        component = component.substr(slash + 1);
    if (component == "..")
        return "";
    const auto ext = documents::name_extension(component);
    if (!ext)
        return "";
    const auto found = documents::mime_type_for_extension(*ext);
    return found ? std::string(*found) : std::string();
}

bool has_image_preview(const std::optional<std::string>& name,
                       const std::optional<std::string>& content_type) {
    const std::string t = resolved_content_type(name, content_type);
    return one_of(t, {"image/png", "image/gif", "image/bmp", "image/jpeg", "image/webp",
                      "image/heic", "image/heif", "image/avif", "image/tiff"});
}

}  // namespace parvex_core::thumbnails
