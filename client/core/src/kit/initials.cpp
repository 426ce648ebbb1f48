#include "parvex_client/kit/initials.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "utf8.hpp"

namespace parvex_client::kit {
namespace {

// Decodes one code point at byte `i`, advancing it; invalid bytes give a negative value.
UChar32 next_code_point(std::string_view s, std::size_t& i) {
    return detail::next_utf8(s, i);
}

bool white(UChar32 c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

std::string_view trim_white(std::string_view s) {
    // Leading.
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        if (!white(next_code_point(s, next)))
            break;
        i = next;
    }
    s.remove_prefix(i);
    // Trailing: find the end of the last non-white code point.
    std::size_t end = 0;
    for (std::size_t j = 0; j < s.size();) {
        const UChar32 c = next_code_point(s, j);
        if (!white(c))
            end = j;
    }
    return s.substr(0, end);
}

bool has_white(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (white(next_code_point(s, i)))
            return true;
    }
    return false;
}

icu::UnicodeString unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8_of(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The grapheme clusters of a text, in order.
std::vector<icu::UnicodeString> graphemes(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        for (int32_t i = 0; i < text.length();) {
            const int32_t next = text.moveIndex32(i, 1);
            out.push_back(text.tempSubStringBetween(i, next));
            i = next;
        }
        return out;
    }
    it->setText(text);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out.push_back(text.tempSubStringBetween(start, end));
    return out;
}

bool numeric(UChar32 c) {
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::optional<icu::UnicodeString> word_initial(std::string_view word) {
    for (const auto& cluster : graphemes(unicode(word))) {
        const UChar32 first = cluster.char32At(0);
        if (u_isUAlphabetic(first))
            return cluster;
        if (numeric(first))
            return std::nullopt;
    }
    return std::nullopt;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

bool name_suffix(std::string_view word) {
    while (!word.empty() && word.back() == '.')
        word.remove_suffix(1);
    static constexpr std::array<std::string_view, 9> kSuffixes{"jr",  "sr",  "ii",  "iv", "md",
                                                               "iii", "phd", "esq", "dds"};
    const auto lower = lower_ascii(word);
    return std::find(kSuffixes.begin(), kSuffixes.end(), lower) != kSuffixes.end();
}

std::vector<std::string_view> name_words(std::string_view name) {
    const auto commas = std::count(name.begin(), name.end(), ',');
    if (commas != 1)
        return words(name);
    const auto comma = name.find(',');
    auto left = words(name.substr(0, comma));
    auto right = words(name.substr(comma + 1));
    if (right.size() == 1 && name_suffix(right.front()))
        return left;
    if (left.size() == 1 && !right.empty()) {
        right.push_back(left.front());
        return right;
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

std::vector<std::string_view> split_local_part(std::string_view local) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= local.size(); ++i) {
        if (i == local.size() || local[i] == '.' || local[i] == '_' || local[i] == '-' ||
            local[i] == '+') {
            pieces.push_back(local.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const UChar32 c = next_code_point(text, i);
        if (c == ',' || white(c)) {
            if (at > start)
                out.push_back(text.substr(start, at - start));
            start = i;
        }
    }
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

std::string word_initials(const std::vector<std::string_view>& list) {
    std::vector<icu::UnicodeString> found;
    for (const auto word : list) {
        if (auto initial = word_initial(word))
            found.push_back(*initial);
    }
    if (found.empty())
        return {};
    icu::UnicodeString out = found.front();
    if (found.size() >= 2)
        out += found.back();
    out.toUpper(icu::Locale::getRoot());
    return utf8_of(out);
}

std::string contact_initials(std::string_view name, std::string_view address) {
    if (const auto lt = name.find('<'); lt != std::string_view::npos) {
        const auto before = name.substr(0, lt);
        if (!trim_white(before).empty()) {
            name = before;
        } else {
            auto after = name.substr(lt + 1);
            after = trim_white(after);
            while (!after.empty() && after.back() == '>')
                after.remove_suffix(1);
            name = after;
        }
    }
    name = trim_white(name);
    address = trim_white(address);

    std::string initials;
    if (address.empty() && name.find('@') != std::string_view::npos && !has_white(name)) {
        address = name;
    } else {
        initials = word_initials(name_words(name));
    }
    if (initials.empty()) {
        const auto at = address.rfind('@');
        const auto local = at == std::string_view::npos ? address : address.substr(0, at);
        initials = word_initials(split_local_part(local));
    }
    if (initials.empty())
        initials = "\u2022";

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString text = unicode(initials);
    if (U_SUCCESS(status) && nfc) {
        const auto normalized = nfc->normalize(text, status);
        if (U_SUCCESS(status))
            text = normalized;
    }
    icu::UnicodeString joined;
    for (const auto& cluster : graphemes(text)) {
        if (!joined.isEmpty())
            joined += u' ';
        joined += cluster;
    }
    return utf8_of(joined);
}

std::size_t initials_hue(std::string_view initials) noexcept {
    // FNV-1a: stable across runs and builds.
    std::uint32_t hash = 2166136261u;
    for (const char c : initials) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash % 12;
}

std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0)
                return std::nullopt;  // data after padding
            v[k] = base64_value(c);
            if (v[k] < 0)
                return std::nullopt;
        }
        const std::uint32_t n =
            (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        // Canonical form: the bits under the padding are zero.
        if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0))
            return std::nullopt;
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2)
            out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(n & 0xFF);
    }
    return out;
}

bool has_png_signature(std::string_view bytes) noexcept {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    return bytes.size() >= 8 && bytes.substr(0, 8) == kSignature;
}

std::shared_ptr<const PhotoImage> PhotoCache::image(std::string_view photo,
                                                    const PhotoFactory& make) {
    if (photo.size() > kMaxText)
        return nullptr;
    std::lock_guard lock(mutex_);
    const std::string key(photo);
    if (const auto it = entries_.find(key); it != entries_.end()) {
        it->second.stamp = ++uses_;
        return it->second.image;
    }
    const auto bytes = decode_base64(photo);
    if (!bytes || !has_png_signature(*bytes))
        return nullptr;
    auto made = make ? make(*bytes) : nullptr;
    if (!made)
        return nullptr;
    const std::size_t cost = bytes->size() + photo.size();
    if (cost > kMaxCost)
        return made;
    while (!entries_.empty() && (entries_.size() >= kMaxEntries || total_ + cost > kMaxCost)) {
        // The least recently used entry.
        const std::string* oldest_key = nullptr;
        std::uint64_t oldest_stamp = 0;
        std::size_t oldest_cost = 0;
        for (const auto& [entry_key, entry] : entries_) {
            if (!oldest_key || entry.stamp < oldest_stamp) {
                oldest_key = &entry_key;
                oldest_stamp = entry.stamp;
                oldest_cost = entry.cost;
            }
        }
        total_ = total_ > oldest_cost ? total_ - oldest_cost : 0;
        entries_.erase(*oldest_key);
    }
    entries_.emplace(key, Entry{++uses_, cost, made});
    total_ += cost;
    return made;
}

std::size_t PhotoCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t PhotoCache::cost() const {
    std::lock_guard lock(mutex_);
    return total_;
}

bool PhotoCache::contains(std::string_view photo) const {
    std::lock_guard lock(mutex_);
    return entries_.count(std::string(photo)) != 0;
}

PhotoCache& photo_cache() {
    static PhotoCache cache;
    return cache;
}

}  // namespace parvex_client::kit
