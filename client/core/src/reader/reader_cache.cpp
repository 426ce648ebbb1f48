#include "parvex_client/reader/reader_cache.hpp"

#include <algorithm>

#include "parvex_base/json_read.hpp"

namespace parvex_client::reader {
namespace {

bool same_read(const ReaderCache::Entry& e, std::string_view account_id,
               std::string_view thread_id) {
    return e.result.account_id == account_id && e.result.thread.id == thread_id;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

void ReaderCache::put(bool load_remote_images, parvex_protocol::reader::ThreadResult result) {
    for (const auto& e : entries_) {
        if (same_read(e, result.account_id, result.thread.id) &&
            e.result.revision > result.revision)
            return;
    }
    remove(result.account_id, result.thread.id);
    const std::size_t size = parvex_base::json::to_text(result).size();
    if (size > kCacheBytes)
        return;
    if (entries_.size() >= kMaxEntries || bytes_ + size > kCacheBytes) {
        while (!entries_.empty() &&
               (entries_.size() > kMaxEntries - 1 || bytes_ + size > kCacheBytes)) {
            bytes_ -= entries_.front().size;
            entries_.pop_front();
        }
    }
    bytes_ += size;
    entries_.push_back(Entry{load_remote_images, size, std::move(result)});
}

void ReaderCache::put_prefetched(bool load_remote_images,
                                 parvex_protocol::reader::ThreadResult result) {
    for (const auto& e : entries_) {
        if (same_read(e, result.account_id, result.thread.id) &&
            e.result.revision >= result.revision)
            return;
    }
    put(load_remote_images, std::move(result));
}

std::optional<parvex_protocol::reader::ThreadResult> ReaderCache::get(std::string_view account_id,
                                                                      std::string_view thread_id,
                                                                      bool load_remote_images) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->load_remote_images == load_remote_images && same_read(*it, account_id, thread_id)) {
            Entry e = std::move(*it);
            entries_.erase(it);
            entries_.push_back(std::move(e));
            return entries_.back().result;
        }
    }
    return std::nullopt;
}

bool ReaderCache::contains(bool load_remote_images, std::string_view account_id,
                           std::string_view thread_id) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.load_remote_images == load_remote_images && same_read(e, account_id, thread_id);
    });
}

void ReaderCache::remove(std::string_view account_id, std::string_view thread_id) {
    std::erase_if(entries_, [&](const Entry& e) {
        if (!same_read(e, account_id, thread_id))
            return false;
        bytes_ -= e.size;
        return true;
    });
}

std::optional<std::string> ReaderCache::thread_sender_avatar_png(std::string_view account_id,
                                                                 std::string_view thread_id,
                                                                 std::string_view email) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (!same_read(*it, account_id, thread_id))
            continue;
        const auto& messages = it->result.thread.messages;
        for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
            if (ascii_equal_ignoring_case(m->email, email))
                return m->avatar_png;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void ReaderCache::clear() {
    entries_.clear();
    bytes_ = 0;
}

}  // namespace parvex_client::reader
