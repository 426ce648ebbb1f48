// The demo mailbox's generated attachment files: two PNG images and a one-page PDF, each made once
// per process on first use and shared read-only afterwards.
#include "parvex_core/demo/demo.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace parvex_core::demo {

namespace {

std::uint32_t png_crc(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFU;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xFFU] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

void put_u32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>((v >> 24) & 0xFF));
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

void png_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body.append(data);
    out.append(body);
    put_u32(out, png_crc(body));
}

// A zlib stream of stored (uncompressed) deflate blocks: the files are small and fixed, so
// compressing them buys nothing.
std::string zlib_stored(std::string_view raw) {
    std::string out("\x78\x01", 2);
    std::size_t pos = 0;
    do {
        const std::size_t len = std::min<std::size_t>(raw.size() - pos, 65535);
        const bool last = pos + len == raw.size();
        out.push_back(static_cast<char>(last ? 1 : 0));
        out.push_back(static_cast<char>(len & 0xFF));
        out.push_back(static_cast<char>(len >> 8));
        out.push_back(static_cast<char>(~len & 0xFF));
        out.push_back(static_cast<char>((~len >> 8) & 0xFF));
        out.append(raw.substr(pos, len));
        pos += len;
    } while (pos < raw.size());
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_u32(out, (b << 16) | a);
    return out;
}

// An 8-bit PNG (colour type 2 RGB or 6 RGBA) from rows of raw pixels.
template <typename Pixel>
std::string encode_png(std::uint32_t width, std::uint32_t height, int channels, Pixel pixel) {
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + width * static_cast<std::uint32_t>(channels)));
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0');  // no filter
        for (std::uint32_t x = 0; x < width; ++x)
            pixel(x, y, raw);
    }
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    ihdr.push_back(8);
    ihdr.push_back(static_cast<char>(channels == 4 ? 6 : 2));
    ihdr.append(std::string(3, '\0'));
    png_chunk(out, "IHDR", ihdr);
    png_chunk(out, "IDAT", zlib_stored(raw));
    png_chunk(out, "IEND", "");
    return out;
}

std::string make_image() {
    return encode_png(480, 300, 3, [](std::uint32_t x, std::uint32_t y, std::string& out) {
        out.push_back(static_cast<char>(238 - x / 12));
        out.push_back(static_cast<char>(232 - y / 10));
        out.push_back(static_cast<char>(((x / 60 + y / 60) % 2 == 0) ? 241 : 250));
    });
}

std::string make_mark() {
    return encode_png(64, 64, 4, [](std::uint32_t x, std::uint32_t y, std::string& out) {
        const auto dx = 2 * static_cast<std::int64_t>(x) - 63;
        const auto dy = 2 * static_cast<std::int64_t>(y) - 63;
        out.push_back(static_cast<char>(0xE0));
        out.push_back(static_cast<char>(0x66));
        out.push_back(static_cast<char>(0x3A));
        out.push_back(static_cast<char>(dx * dx + dy * dy <= 3600 ? 0xFF : 0x00));
    });
}

std::string ten_digits(std::size_t v) {
    std::string s = std::to_string(v);
    return std::string(10 - s.size(), '0') + s;
}

std::string make_document() {
    const std::string stream = "BT /F1 18 Tf 72 720 Td (Reading view review notes) Tj ET";
    const std::string bodies[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
        "/Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string out = "%PDF-1.4\n";
    std::size_t offsets[5] = {};
    for (std::size_t i = 0; i < 5; ++i) {
        offsets[i] = out.size();
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 6\n0000000000 65535 f \n";
    for (auto off : offsets)
        out += ten_digits(off) + " 00000 n \n";
    out += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace

// Function-local statics: made once, thread-safe on first use.
const std::string& demo_image() {
    static const std::string bytes = make_image();
    return bytes;
}

const std::string& demo_mark() {
    static const std::string bytes = make_mark();
    return bytes;
}

const std::string& demo_document() {
    static const std::string bytes = make_document();
    return bytes;
}

}  // namespace parvex_core::demo
