// The share format's rules on strings: body normalization and limits, file-name cleaning and
// unique names, UUIDs, links and the manifest's JSON.
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "parvex_share/shared_draft.hpp"
#include "share_files.hpp"

namespace parvex_share::shared_draft {
namespace {

std::u32string scalars_of(std::string_view text) {
    std::u32string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

std::string utf8_of(const std::u32string& scalars) {
    std::string out;
    for (char32_t c : scalars) {
        std::uint8_t buffer[4];
        std::int32_t n = 0;
        UBool error = false;
        U8_APPEND(buffer, n, 4, static_cast<UChar32>(c), error);
        if (!error)
            out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    return out;
}

// The platform's white-space-and-newline set: category Z, U+000A to U+000D and U+0085.
bool blank_scalar(char32_t c) {
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool control_or_format(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

std::u32string trimmed_scalars(std::u32string s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && blank_scalar(s[begin]))
        ++begin;
    while (end > begin && blank_scalar(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// The text after the last "."; empty when there is none or nothing follows it.
std::string path_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return std::string(name.substr(dot + 1));
}

// Removes whole characters (extended grapheme clusters) from the end of `text` until it is at
// most `limit` bytes long (or empty).
std::string cut_to_bytes(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const auto unicode = icu::UnicodeString::fromUTF8(text);
    if (U_FAILURE(status) || !it) {
        std::string out = text.substr(0, limit);
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
            out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0)
            out.pop_back();
        return out;
    }
    it->setText(unicode);
    std::string best;
    for (std::int32_t end = it->first(); end != icu::BreakIterator::DONE; end = it->next()) {
        std::string prefix;
        unicode.tempSubString(0, end).toUTF8String(prefix);
        if (prefix.size() > limit)
            break;
        best = std::move(prefix);
    }
    return best;
}

std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

}  // namespace

std::string valid_text(std::string_view text) {
    return utf8_of(scalars_of(text));
}

std::string trimmed_text(std::string_view text) {
    return utf8_of(trimmed_scalars(scalars_of(text)));
}

std::string normalized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c != '\0') {
            out.push_back(c);
        }
    }
    return out;
}

parvex_base::Result<void, Refusal> check(std::string_view body, const Limits& limits) {
    if (static_cast<std::int64_t>(scalar_count(body)) > limits.body_scalars ||
        static_cast<std::int64_t>(body.size()) > limits.body_bytes)
        return parvex_base::Err{Refusal{"The text is too long for one draft."}};
    return {};
}

std::string clean_name(std::string_view name) {
    // 1. The last piece between "/" and "\".
    const auto scalars = scalars_of(name);
    std::u32string piece;
    std::u32string current;
    for (char32_t c : scalars) {
        if (c == U'/' || c == U'\\') {
            if (!current.empty())
                piece = std::exchange(current, {});
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        piece = std::move(current);
    // 2. No control or format characters.
    std::erase_if(piece, control_or_format);
    // 3. and 4. Trimmed, without leading dots.
    piece = trimmed_scalars(std::move(piece));
    while (!piece.empty() && piece.front() == U'.')
        piece.erase(piece.begin());
    std::string out = utf8_of(piece);
    // 5. At most 255 bytes, keeping a short extension.
    if (out.size() > 255) {
        const std::string extension = path_extension(out);
        if (!extension.empty() && extension.size() <= 20) {
            const std::string stem = out.substr(0, out.size() - extension.size() - 1);
            out = cut_to_bytes(stem, 254 - extension.size()) + "." + extension;
        } else {
            out = cut_to_bytes(out, 255);
        }
    }
    return out.empty() ? std::string("attachment") : out;
}

std::string folded_name(std::string_view name) {
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    unicode.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    std::string out;
    if (U_SUCCESS(status) && nfc) {
        auto composed = nfc->normalize(unicode, status);
        if (U_SUCCESS(status)) {
            composed.toUTF8String(out);
            return out;
        }
    }
    unicode.toUTF8String(out);
    return out;
}

std::string unique(std::string_view name, std::set<std::string>& taken) {
    std::string chosen(name);
    if (taken.contains(folded_name(chosen))) {
        std::string extension = path_extension(name);
        if (extension.size() > 20)
            extension.clear();
        const std::string stem =
            extension.empty() ? std::string(name)
                              : std::string(name.substr(0, name.size() - extension.size() - 1));
        for (std::uint64_t n = 2;; ++n) {
            std::string suffix = " " + std::to_string(n);
            if (!extension.empty())
                suffix += "." + extension;
            const std::string shortened =
                suffix.size() >= 256 ? std::string() : cut_to_bytes(stem, 255 - suffix.size());
            chosen = shortened + suffix;
            if (!taken.contains(folded_name(chosen)))
                break;
        }
    }
    taken.insert(folded_name(chosen));
    return chosen;
}

bool is_uuid(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string share_link(std::string_view uuid) {
    return std::string(kLinkPrefix) + std::string(uuid);
}

std::string encode_manifest(const Manifest& manifest) {
    nlohmann::ordered_json j;
    j["version"] = manifest.version;
    j["body"] = manifest.body;
    j["attachments"] = manifest.attachments;
    j["created"] = manifest.created;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Manifest> decode_manifest(std::string_view text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto version = j.find("version");
    const auto body = j.find("body");
    const auto attachments = j.find("attachments");
    const auto created = j.find("created");
    if (version == j.end() || !version->is_number_integer() || body == j.end() ||
        !body->is_string() || attachments == j.end() || !attachments->is_array() ||
        created == j.end() || !created->is_number())
        return std::nullopt;
    Manifest m;
    m.version = version->get<std::int64_t>();
    m.body = body->get<std::string>();
    for (const auto& a : *attachments) {
        if (!a.is_string())
            return std::nullopt;
        m.attachments.push_back(a.get<std::string>());
    }
    m.created = created->get<double>();
    return m;
}

}  // namespace parvex_share::shared_draft
