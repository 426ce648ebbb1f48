#include "parvex_client/kit/attachment.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <vector>

#include "utf8.hpp"

namespace parvex_client::kit {
namespace {

bool line_break(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Byte offsets of the grapheme boundaries of a UTF-8 text, 0 and size included.
std::vector<std::size_t> grapheme_bounds(std::string_view text) {
    std::vector<std::size_t> bounds{0};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (U_FAILURE(status) || !it) {
        bounds.push_back(text.size());
        return bounds;
    }
    it->setText(u);
    // Walk UTF-16 boundaries and the UTF-8 text side by side.
    std::size_t byte = 0;
    int32_t unit = 0;
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        while (unit < b && byte < text.size()) {
            const UChar32 c = detail::next_utf8(text, byte);
            unit += c > 0xFFFF ? 2 : 1;
        }
        bounds.push_back(byte);
    }
    if (bounds.back() != text.size())
        bounds.push_back(text.size());
    return bounds;
}

bool white_at_end(std::string_view s, std::size_t& end) {
    // The last code point before `end` is white space: move `end` before it.
    if (end == 0)
        return false;
    std::size_t at = end;
    const UChar32 c = detail::previous_utf8(s, at);
    if (c < 0 || !u_isUWhiteSpace(c))
        return false;
    end = at;
    return true;
}

std::string trim_end_white(std::string_view s) {
    std::size_t end = s.size();
    while (white_at_end(s, end)) {
    }
    return std::string(s.substr(0, end));
}

bool has_white_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const UChar32 c = detail::next_utf8(s, i);
        if (c >= 0 && u_isUWhiteSpace(c))
            return true;
    }
    return false;
}

// The largest n in [0, hi] for which `fits(n)` holds, assuming it holds for 0.
template <typename Fits>
std::size_t largest_fitting(std::size_t hi, Fits fits) {
    std::size_t lo = 0;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

constexpr std::string_view kEllipsis = "\u2026";

bool ends_with_ascii_ci(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size())
        return false;
    const auto tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

}  // namespace

std::string single_line_name(std::string_view text) {
    std::string out;
    bool pending = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const UChar32 c = detail::next_utf8(text, i);
        if (c >= 0 && line_break(c)) {
            pending = true;
            continue;
        }
        if (pending && !out.empty()) {
            const bool here_space = c == ' ';
            const bool last_space = out.back() == ' ';
            if (here_space && last_space)
                continue;  // the break stays pending, so following spaces go too
            if (!here_space && !last_space)
                out += ' ';
        }
        out.append(text.substr(start, i - start));
        pending = false;
    }
    return out;
}

std::string shorten_name(std::string_view text, double max_width, const Measure& measure) {
    // Extension: from the last "." when it is neither first nor last and no white space follows.
    std::string_view stem = text;
    std::string_view extension;
    if (const auto dot = text.rfind('.'); dot != std::string_view::npos && dot != 0 &&
                                          dot + 1 != text.size() &&
                                          !has_white_space(text.substr(dot + 1))) {
        stem = text.substr(0, dot);
        extension = text.substr(dot);
    }
    const auto bounds = grapheme_bounds(stem);
    const std::size_t t = bounds.size() - 1;
    const bool has_extension = !extension.empty();
    auto prefix = [&](std::size_t p) { return trim_end_white(stem.substr(0, bounds[p])); };

    if (has_extension || t >= 2) {
        const std::size_t first_k = t == 0 ? 0 : std::min<std::size_t>(t - 1, 4);
        const std::size_t last_k = has_extension ? 0 : 1;
        for (std::size_t k = first_k + 1; k-- > last_k;) {
            std::string suffix(kEllipsis);
            suffix += stem.substr(bounds[t - k]);
            suffix += extension;
            if (measure(suffix) > max_width)
                continue;
            const std::size_t p = largest_fitting(
                t - k, [&](std::size_t n) { return measure(prefix(n) + suffix) <= max_width; });
            if (p >= 1) {
                auto kept = prefix(p);
                if (!kept.empty())
                    return kept + suffix;
            }
        }
    }
    // Middle cut of the whole text.
    const auto all = grapheme_bounds(text);
    const std::size_t n = all.size() - 1;
    auto middle = [&](std::size_t m) {
        std::string out(text.substr(0, all[m]));
        out += kEllipsis;
        out += text.substr(all[n - m]);
        return out;
    };
    const std::size_t m =
        largest_fitting(n / 2, [&](std::size_t k) { return measure(middle(k)) <= max_width; });
    return middle(m);
}

icons::IconName attachment_icon(std::string_view file_name,
                                std::optional<std::string_view> mime_type, bool has_image_preview) {
    if (has_image_preview)
        return icons::IconName::kFileImage;
    if (mime_type && (mime_type->starts_with("text/") || *mime_type == "application/pdf"))
        return icons::IconName::kFileText;
    static constexpr std::array<std::string_view, 8> kTextExtensions{
        ".pdf", ".txt", ".md", ".doc", ".docx", ".rtf", ".csv", ".ics"};
    for (const auto extension : kTextExtensions) {
        if (ends_with_ascii_ci(file_name, extension))
            return icons::IconName::kFileText;
    }
    return icons::IconName::kFile;
}

}  // namespace parvex_client::kit
