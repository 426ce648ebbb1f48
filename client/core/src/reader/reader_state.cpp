#include "parvex_client/reader/reader_state.hpp"

#include <algorithm>
#include <array>

namespace parvex_client::reader {
namespace {

// The code point at `i` of UTF-8 text and its length; invalid bytes count as one byte that is
// not blank.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    auto cont = [&](std::size_t k) {
        return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F);
    };
    if (b < 0x80)
        return {b, 1};
    if ((b & 0xE0) == 0xC0 && cont(1))
        return {(static_cast<char32_t>(b & 0x1F) << 6) | bits(1), 2};
    if ((b & 0xF0) == 0xE0 && cont(1) && cont(2))
        return {(static_cast<char32_t>(b & 0x0F) << 12) | (bits(1) << 6) | bits(2), 3};
    if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3))
        return {
            (static_cast<char32_t>(b & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3),
            4};
    return {0xFFFD, 1};
}

bool paragraph_blank(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::string document_request_key(std::string_view message_id, std::string_view content_key,
                                 bool prefetch) {
    std::string key;
    key.reserve(message_id.size() + content_key.size() + 10);
    key.append(message_id).append(":").append(content_key);
    if (prefetch)
        key += ":prefetch";
    return key;
}

std::string thumbnail_key(std::string_view message_id, std::string_view attachment_id) {
    std::string key(message_id);
    key += ':';
    key += attachment_id;
    return key;
}

std::string paragraph_key(std::string_view message_id, std::size_t paragraph) {
    if (paragraph == 0)
        return std::string(message_id);
    std::string key(1, '\0');
    key += message_id;
    key += '\0';
    key += std::to_string(paragraph);
    return key;
}

std::vector<std::string_view> paragraphs(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t search = 0;
    for (;;) {
        const std::size_t first = text.find('\n', search);
        if (first == std::string_view::npos)
            break;
        std::size_t last = first;
        std::size_t i = first + 1;
        while (i < text.size()) {
            auto [c, len] = code_point_at(text, i);
            if (!paragraph_blank(c))
                break;
            if (c == U'\n')
                last = i;
            i += len;
        }
        if (last == first) {
            search = first + 1;
            continue;
        }
        out.push_back(text.substr(start, first - start));
        start = last + 1;
        search = start;
    }
    out.push_back(text.substr(start));
    return out;
}

float reader_body_width(float column_width) {
    const float c = std::max(column_width, 192.0F);
    const float p = std::clamp(0.7F * c, 760.0F, 960.0F);
    return std::min(c, p) - 48 - 2 - 60 - 16 + 20;
}

std::vector<std::string> collapsed_html(const parvex_protocol::reader::MailThread& thread,
                                        const std::set<std::string>& expanded) {
    std::vector<std::string> out;
    for (auto m = thread.messages.rbegin(); m != thread.messages.rend() && out.size() < 6; ++m) {
        if (m->has_html && !expanded.contains(m->id))
            out.push_back(m->id);
    }
    return out;
}

parvex_protocol::reads::ThreadDocumentParams document_params(std::string_view account_id,
                                                             std::string_view thread_id,
                                                             std::string_view message_id,
                                                             ImageChoice choice, bool prefetch,
                                                             bool hold_images) {
    parvex_protocol::reads::ThreadDocumentParams params;
    params.account_id = std::string(account_id);
    params.thread_id = std::string(thread_id);
    params.message_id = std::string(message_id);
    if (prefetch)
        params.prefetch = true;
    if (auto flag = choice_flag(choice))
        params.load_remote_images = *flag;
    else if (prefetch || hold_images)
        params.load_remote_images = false;
    return params;
}

bool has_image_preview(const parvex_protocol::reader::MailAttachment& attachment) {
    static constexpr std::array<std::string_view, 11> kExtensions = {
        "png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "avif"};
    static constexpr std::array<std::string_view, 9> kTypes = {
        "image/png",  "image/jpeg", "image/gif",  "image/bmp", "image/tiff",
        "image/webp", "image/heic", "image/heif", "image/avif"};
    if (const auto dot = attachment.name.rfind('.'); dot != std::string::npos) {
        const std::string ext = ascii_lower(std::string_view(attachment.name).substr(dot + 1));
        if (std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end())
            return true;
    }
    if (attachment.content_type) {
        const std::string type = ascii_lower(*attachment.content_type);
        return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
    }
    return false;
}

}  // namespace parvex_client::reader
