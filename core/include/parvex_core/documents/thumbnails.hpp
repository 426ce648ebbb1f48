// Image previews of attachments: which attachments get one, the decoders that turn untrusted
// image bytes into a bounded RGBA image, and the PNG writer. Nothing here keeps state, and every
// failure is the absence of a preview with a reason for the log.
//
// Decoding is bounded before any pixel is decoded: the header is read first and images over
// 20,000 pixels a side, or whose decoded pixels would take more than 256 MiB, are refused; the
// image is then area-averaged (a box filter, done on alpha-weighted colours so transparent edges
// keep their colour) to fit 160 × 160 and written as an 8-bit RGBA PNG of less than 1,000,000
// bytes. Runs on blocking threads only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace parvex_core::thumbnails {

inline constexpr std::uint32_t kPreviewSide = 160;
inline constexpr std::uint32_t kMaxSourceSide = 20000;
inline constexpr std::uint64_t kDecodeMemoryLimit = 268'435'456;
inline constexpr std::size_t kMaxPngBytes = 1'000'000;

// The MIME type every preview decision uses: the declared type without parameters, trimmed and
// lower-cased, or (when that is empty or an octet-stream type) the type of the name's extension.
std::string resolved_content_type(const std::optional<std::string>& name,
                                  const std::optional<std::string>& content_type);
bool has_image_preview(const std::optional<std::string>& name,
                       const std::optional<std::string>& content_type);

struct RgbaImage {
    std::vector<std::uint8_t> pixels;  // straight alpha, rows top to bottom, no padding
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Why a decoder gave no image, for the log.
struct Refusal {
    std::string reason;
};

using Decoded = std::variant<RgbaImage, Refusal>;

class ThumbnailDecoder {
  public:
    virtual ~ThumbnailDecoder() = default;
    virtual bool handles(std::string_view content_type) const = 0;
    virtual Decoded decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side) const = 0;
};

namespace decoders {

// The platform decoder: libvips, with shrink-on-load for JPEG. Handles png, gif, bmp, heic, heif,
// avif, jpeg, webp and tiff (bmp through the portable decoder's loader, which libvips lacks
// among its trusted loaders).
class SystemDecoder final : public ThumbnailDecoder {
  public:
    bool handles(std::string_view content_type) const override;
    Decoded decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side) const override;
};

// The fallback: recognises the format from the bytes' own signature (never the declared type)
// and decodes jpeg, webp, tiff, png and gif with libvips and bmp with gdk-pixbuf.
class PortableDecoder final : public ThumbnailDecoder {
  public:
    bool handles(std::string_view content_type) const override;
    Decoded decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side) const override;
};

// The preview size of a source: fits a square of `max_side`, aspect kept, halves rounded away
// from zero, at least 1 (smaller sources are scaled up).
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t max_side);

// Area-average (box) resampling of straight-alpha RGBA, averaging alpha-weighted colours.
RgbaImage area_average(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

// Undoes premultiplied alpha in place (for pixel sources that deliver it).
void unpremultiply(std::vector<std::uint8_t>& rgba);

}  // namespace decoders

// The decoders in the order they are tried.
const std::vector<std::unique_ptr<ThumbnailDecoder>>& decoder_list();

// Tries the decoders that handle the type in order and writes the first image as a PNG; the
// reason of the last refusal otherwise.
std::variant<std::vector<std::uint8_t>, Refusal> render_png(
    std::span<const std::uint8_t> bytes, std::string_view content_type,
    const std::vector<std::unique_ptr<ThumbnailDecoder>>& decoders);

// Starts libvips once for the process (its operation cache off, untrusted loaders blocked).
void init_image_library();

}  // namespace parvex_core::thumbnails
