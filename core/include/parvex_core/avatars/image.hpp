// Turning a fetched picture into the cached avatar: a PNG of at most 96 × 96 pixels. Strict: the
// declared type must match the content's signature, animations are refused, every size is
// bounded before a pixel is decoded, SVG passes an allow-list first, and all decoding runs on the
// blocking pool under engine-wide slots (two decodes at once, one of them SVG).
#pragma once

#include <parvex_base/async/blocking.hpp>
#include <parvex_base/async/task.hpp>
#include <parvex_base/result.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_core::avatars::image {

using parvex_base::async::Task;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kByteLimit = 262144;
inline constexpr std::uint32_t kAvatarSize = 96;
inline constexpr std::uint32_t kLargestSide = 2048;
inline constexpr std::uint64_t kRasterMemory = 33554432;
inline constexpr std::uint64_t kGifMemory = 50331648;
inline constexpr std::size_t kOutputLimit = 262144;

// One fixed message, shown as it is.
struct ImageError {
    std::string message;
    friend bool operator==(const ImageError&, const ImageError&) = default;
};

template <typename T>
using ImageResult = parvex_base::Result<T, ImageError>;

// What happened to the decoder slots during one lookup, read by the worker when it ends.
struct DecodeStatus {
    std::atomic<bool> waiting{false};   // set while a decode waits for a slot
    std::atomic<bool> svg_busy{false};  // an SVG decode found the SVG slot taken
};

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes pixels;  // straight alpha, rows top to bottom
};

// A PNG, or none when the input is SVG and the SVG slot was taken (`svg_busy` is then set), or
// the refusal. `status` may be null (a decode outside a lookup records nothing).
Task<ImageResult<std::optional<Bytes>>> decode(parvex_base::async::BlockingPool& pool,
                                               std::string bytes, std::string content_type,
                                               DecodeStatus* status = nullptr);

// The blocking work of one decode: byte limit, route by media type, fitting and PNG output.
ImageResult<Bytes> decode_now(std::string_view bytes, std::string_view content_type);

// Fits inside 96 × 96 keeping the aspect ratio (triangle filter); smaller images are kept.
RgbaImage fit_avatar(RgbaImage image);

// The SVG route: checks, then rendering so that the longer side is 96 (at most 97) pixels.
ImageResult<RgbaImage> svg(std::string_view bytes);
// The fragment id when `value` is exactly "url(#id)" with an id of the allowed shape.
std::optional<std::string> local_reference(std::string_view value);

}  // namespace parvex_core::avatars::image
