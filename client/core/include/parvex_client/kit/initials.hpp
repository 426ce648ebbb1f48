// Initials of a person, for the round avatar drawn where there is no photo; and the process-wide
// cache of decoded photos (PNG images the engine sends in Base64), so a photo shown in many rows is
// decoded once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace parvex_client::kit {

// Splits at Unicode white space and commas; empty pieces are dropped.
std::vector<std::string_view> words(std::string_view text);
// The first word's initial, and the last word's when there are two or more, upper-cased (full
// case mapping: "ß" gives "SS"). A word's initial is its first grapheme that begins with a letter;
// a word whose first letter-or-digit is a digit has none.
std::string word_initials(const std::vector<std::string_view>& words);
// The avatar's initials from a display name (which may hold a whole mailbox) and an address:
// "Doe, Jane" turned round, a name suffix dropped, the address's local part as a fallback, "•"
// at worst. NFC, one blank between graphemes ("J D").
std::string contact_initials(std::string_view name, std::string_view address);

// The avatar's colour: one of 12 hues, picked by a stable hash of the shown letters.
std::size_t initials_hue(std::string_view initials) noexcept;

// Strict standard Base64 (padding required, no stray bits); none when malformed.
std::optional<std::string> decode_base64(std::string_view text);
bool has_png_signature(std::string_view bytes) noexcept;

// A decoded photo, as the toolkit layer makes it from the PNG bytes.
struct PhotoImage {
    virtual ~PhotoImage() = default;
};
using PhotoFactory = std::function<std::shared_ptr<const PhotoImage>(const std::string& png)>;

// At most 32 photos and 2 MiB (decoded bytes plus Base64 text), least recently used leave first;
// a single photo over 2 MiB is shown but never cached. Any thread.
class PhotoCache {
  public:
    static constexpr std::size_t kMaxEntries = 32;
    static constexpr std::size_t kMaxCost = 2 * 1024 * 1024;
    static constexpr std::size_t kMaxText = 65'536;

    // The image of a photo text; none when the text is too long, not Base64 or not a PNG.
    std::shared_ptr<const PhotoImage> image(std::string_view photo, const PhotoFactory& make);

    std::size_t size() const;
    std::size_t cost() const;
    bool contains(std::string_view photo) const;

  private:
    struct Entry {
        std::uint64_t stamp = 0;
        std::size_t cost = 0;
        std::shared_ptr<const PhotoImage> image;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t uses_ = 0;
    std::size_t total_ = 0;
};

// The cache of the process.
PhotoCache& photo_cache();

}  // namespace parvex_client::kit
