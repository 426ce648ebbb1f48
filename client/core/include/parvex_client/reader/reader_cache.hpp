// The reader's two caches, which make conversations open at once.
//
// `ReaderCache` keeps the last few conversation reads, so showing a conversation again (or one
// the warm-up read ahead) needs no request before the first draw. `RenderedCache` keeps rendered
// bodies alive off screen: warm bodies of neighbouring conversations and parked bodies of the
// conversation just left. Both are bounded by entries and bytes, evict oldest first, and never
// hold two entries for one conversation (reads) or one message (bodies). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_protocol/reader.hpp"

namespace parvex_client::reader {

inline constexpr std::size_t kCacheBytes = 8u << 20;  // 8 MiB, both caches

class ReaderCache {
  public:
    static constexpr std::size_t kMaxEntries = 5;

    struct Entry {
        bool load_remote_images = false;
        std::size_t size = 0;  // the read's length as JSON
        parvex_protocol::reader::ThreadResult result;
    };

    // Stores a read, replacing older reads of the conversation; a strictly newer cached read
    // wins, and a read over 8 MiB is not kept (its older read is gone too).
    void put(bool load_remote_images, parvex_protocol::reader::ThreadResult result);
    // A read made ahead of time: never replaces an equal or newer one.
    void put_prefetched(bool load_remote_images, parvex_protocol::reader::ThreadResult result);
    // A copy of the cached read, marked most recently used.
    std::optional<parvex_protocol::reader::ThreadResult> get(std::string_view account_id,
                                                             std::string_view thread_id,
                                                             bool load_remote_images);
    bool contains(bool load_remote_images, std::string_view account_id,
                  std::string_view thread_id) const;
    void remove(std::string_view account_id, std::string_view thread_id);
    // The picture carried by the newest cached message from `email` (ASCII case ignored).
    std::optional<std::string> thread_sender_avatar_png(std::string_view account_id,
                                                        std::string_view thread_id,
                                                        std::string_view email) const;
    void clear();

    std::size_t size() const noexcept { return entries_.size(); }
    std::size_t bytes() const noexcept { return bytes_; }
    const std::deque<Entry>& entries() const noexcept { return entries_; }

  private:
    std::deque<Entry> entries_;
    std::size_t bytes_ = 0;
};

struct RenderedKey {
    std::string account_id;
    std::string thread_id;
    std::string message_id;
    std::string content_key;
    std::string document;
    bool load_remote_images = false;
    friend bool operator==(const RenderedKey&, const RenderedKey&) = default;
};

template <typename Body>
struct RenderedEntry {
    RenderedKey key;
    Body body;
    bool parked = false;  // a body of a conversation left; else a warm body of a neighbour
};

// Generic over the body handle so the eviction rules can be tested without views; the client
// uses it with `std::shared_ptr<HtmlBody>`. Removing an entry releases its body unless the
// caller takes it.
template <typename Body>
class RenderedCache {
  public:
    static constexpr std::size_t kMaxWarm = 3;
    static constexpr std::size_t kMaxParked = 5;
    using Entry = RenderedEntry<Body>;

    // Stores a body, evicting as needed; entries of `protected_thread` are never evicted here.
    void put(Entry entry, std::string_view protected_thread) {
        if (entry.key.content_key.empty() || entry.key.document.size() > kCacheBytes)
            return;
        std::erase_if(entries_, [&](const Entry& e) {
            return e.key.account_id == entry.key.account_id &&
                   e.key.thread_id == entry.key.thread_id &&
                   e.key.message_id == entry.key.message_id;
        });
        const std::size_t limit = entry.parked ? kMaxParked : kMaxWarm;
        for (;;) {
            std::size_t same = 0;
            std::size_t total = 0;
            for (const auto& e : entries_) {
                if (e.parked == entry.parked)
                    ++same;
                total += e.key.document.size();
            }
            if (same < limit && total + entry.key.document.size() <= kCacheBytes) {
                entries_.push_back(std::move(entry));
                return;
            }
            auto victim = entries_.end();
            auto oldest = [&](auto&& pick) {
                for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                    if (it->key.thread_id != protected_thread && pick(*it))
                        return it;
                }
                return entries_.end();
            };
            if (same < limit) {
                victim = oldest([](const Entry& e) { return !e.parked; });
                if (victim == entries_.end() && entry.parked)
                    victim = oldest([](const Entry&) { return true; });
            } else {
                victim = oldest([&](const Entry& e) { return e.parked == entry.parked; });
            }
            if (victim == entries_.end())
                return;  // nothing may go: the new body is released instead
            entries_.erase(victim);
        }
    }

    // Removes and returns the body stored under exactly `key`.
    std::optional<Body> take(const RenderedKey& key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->key == key) {
                Body body = std::move(it->body);
                entries_.erase(it);
                return body;
            }
        }
        return std::nullopt;
    }

    // The document of a stored body of that message version, without removing it.
    std::optional<std::string> document(std::string_view account_id, std::string_view thread_id,
                                        std::string_view message_id, std::string_view content_key,
                                        bool load_remote_images) const {
        if (content_key.empty())
            return std::nullopt;
        for (const auto& e : entries_) {
            if (e.key.account_id == account_id && e.key.thread_id == thread_id &&
                e.key.message_id == message_id && e.key.content_key == content_key &&
                e.key.load_remote_images == load_remote_images)
                return e.key.document;
        }
        return std::nullopt;
    }

    bool holds(const RenderedKey& key) const {
        for (const auto& e : entries_) {
            if (e.key == key)
                return true;
        }
        return false;
    }

    // Drops warm bodies of conversations no longer among `neighbors`; parked ones stay.
    void retain_neighbors(const std::vector<std::string>& neighbors) {
        std::erase_if(entries_, [&](const Entry& e) {
            if (e.parked)
                return false;
            for (const auto& n : neighbors) {
                if (n == e.key.thread_id)
                    return false;
            }
            return true;
        });
    }

    const std::deque<Entry>& entries() const noexcept { return entries_; }
    std::size_t size() const noexcept { return entries_.size(); }

  private:
    std::deque<Entry> entries_;
};

}  // namespace parvex_client::reader
