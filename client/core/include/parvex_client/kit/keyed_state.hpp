// Keyed per-element state: what must outlive one frame of a widget that is rebuilt or recycled
// (hover reveals, entrance starts, tooltip lifetimes, focus handles) lives in a map under the
// element's id. Every frame that draws the element touches its entry; `sweep` at the end of the
// frame drops the entries no one touched, so state goes with the element that stops being drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>

namespace parvex_client::kit {

template <typename T>
class KeyedState {
  public:
    // The entry under `key`, made from `T{}` on first use; marks it as drawn this frame.
    T& touch(const std::string& key) {
        auto [it, fresh] = entries_.try_emplace(key);
        it->second.frame = frame_;
        return it->second.value;
    }
    // The entry without marking it; null when there is none.
    T* find(const std::string& key) {
        const auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second.value;
    }
    // Ends the frame: drops every entry not touched since the previous sweep.
    void sweep() {
        for (auto it = entries_.begin(); it != entries_.end();)
            it = it->second.frame == frame_ ? std::next(it) : entries_.erase(it);
        ++frame_;
    }
    std::size_t size() const noexcept { return entries_.size(); }

  private:
    struct Entry {
        T value{};
        std::uint64_t frame = 0;
    };
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t frame_ = 0;
};

// An element id joined from a name and a key ("attachment-hover" and "a1": "attachment-hover/a1").
inline std::string element_key(std::string_view name, std::string_view key) {
    std::string out(name);
    out += '/';
    out += key;
    return out;
}

}  // namespace parvex_client::kit
