#include "parvex_client/reader/reader_state.hpp"

#include "parvex_base/json_read.hpp"
#include "parvex_protocol/reader.hpp"

namespace parvex_client::reader {

bool keeps_image_choice(HtmlFailure failure) noexcept {
    return failure == HtmlFailure::InterruptedAllow || failure == HtmlFailure::InterruptedBlock;
}

HtmlFailure interrupted_with(ImageChoice choice) noexcept {
    switch (choice) {
        case ImageChoice::Allow:
            return HtmlFailure::InterruptedAllow;
        case ImageChoice::Block:
            return HtmlFailure::InterruptedBlock;
        case ImageChoice::None:
            break;
    }
    return HtmlFailure::Interrupted;
}

std::shared_ptr<const parvex_protocol::reader::ThreadResult> ReaderCache::get(
    const std::string& account_id, const std::string& thread_id, bool load_remote_images) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->account_id == account_id && it->thread_id == thread_id &&
            it->load_remote_images == load_remote_images) {
            Entry e = std::move(*it);
            entries_.erase(it);
            entries_.push_back(std::move(e));
            return entries_.back().result;
        }
    }
    return nullptr;
}

void ReaderCache::put(bool load_remote_images, parvex_protocol::reader::ThreadResult result) {
    Entry e;
    e.account_id = result.account_id;
    e.thread_id = result.thread.id;
    e.load_remote_images = load_remote_images;
    e.bytes = parvex_base::json::to_text(result).size();
    e.result = std::make_shared<const parvex_protocol::reader::ThreadResult>(std::move(result));
    std::erase_if(entries_, [&](const Entry& old) {
        const bool same = old.account_id == e.account_id && old.thread_id == e.thread_id &&
                          old.load_remote_images == load_remote_images;
        if (same)
            bytes_ -= old.bytes;
        return same;
    });
    bytes_ += e.bytes;
    entries_.push_back(std::move(e));
    while (!entries_.empty() && (entries_.size() > kMaxEntries || bytes_ > kMaxBytes)) {
        bytes_ -= entries_.front().bytes;
        entries_.pop_front();
    }
}

void ReaderCache::clear() {
    entries_.clear();
    bytes_ = 0;
}

ReaderWarmup ReaderWarmup::fresh() {
    static std::uint64_t next = 0;
    ReaderWarmup w;
    w.key = ++next;
    return w;
}

std::string prefetch_key(const std::string& message_key, const std::string& content_key) {
    return message_key + ":" + content_key + ":prefetch";
}

}  // namespace parvex_client::reader
