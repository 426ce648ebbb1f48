// The reader pane's bookkeeping of message bodies: which are expanded, which HTML documents are
// requested or installed, which failed over to plain text, thumbnails, and the caches of recent
// conversations and of the warm-up of neighbouring ones.
//
// Native body views live in the toolkit layer behind `BodyHost`; the state keeps a `BodyView` id
// for each body it asked the host to make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "parvex_base/result.hpp"

namespace parvex_protocol::reader {
struct ThreadResult;
}

namespace parvex_client::reader {

// A remote-image choice the user made for a message.
enum class ImageChoice : std::uint8_t { None, Allow, Block };

// Why a message shows its plain-text fallback with Retry.
enum class HtmlFailure : std::uint8_t {
    LoadFailed,        // the body could not be shown
    Interrupted,       // its document request was cut by a new engine session, no choice
    InterruptedAllow,  // ... with remote images allowed
    InterruptedBlock,  // ... with remote images blocked
};

// Whether the failure keeps an explicit remote-image choice for the retry.
bool keeps_image_choice(HtmlFailure failure) noexcept;
HtmlFailure interrupted_with(ImageChoice choice) noexcept;

// The toolkit's message-body views. Ids are the host's; 0 names none.
class BodyHost {
  public:
    virtual ~BodyHost() = default;
    // A body view for a message's document, hidden until shown; its id or the error text.
    virtual parvex_base::Result<std::uint64_t, std::string> create(const std::string& message_key,
                                                                   const std::string& document) = 0;
    // Loads a new document; `keep_height` keeps the last measured height while it loads.
    virtual parvex_base::Result<void, std::string> set_document(std::uint64_t view,
                                                                const std::string& document,
                                                                bool keep_height) = 0;
    // Lays a hidden view out at a width, so that showing it later is immediate.
    virtual void prepare_hidden(std::uint64_t view, double width) = 0;
    virtual void remove(std::uint64_t view) = 0;
    // Hides a view until the reader shows it again.
    virtual void hide(std::uint64_t /*view*/) {}
};

struct HtmlBody {
    std::uint64_t view = 0;
    std::string content_key;
    bool visible = false;
};

// Recent conversation answers, newest last, bounded in entries and bytes.
class ReaderCache {
  public:
    static constexpr std::size_t kMaxEntries = 24;
    static constexpr std::size_t kMaxBytes = 16u << 20;

    struct Entry {
        std::string account_id;
        std::string thread_id;
        bool load_remote_images = false;
        std::shared_ptr<const parvex_protocol::reader::ThreadResult> result;
        std::size_t bytes = 0;
    };

    // A copy of the cached answer, marked most recent.
    std::shared_ptr<const parvex_protocol::reader::ThreadResult> get(const std::string& account_id,
                                                                     const std::string& thread_id,
                                                                     bool load_remote_images);
    void put(bool load_remote_images, parvex_protocol::reader::ThreadResult result);
    void clear();
    std::size_t size() const noexcept { return entries_.size(); }

  private:
    std::deque<Entry> entries_;
    std::size_t bytes_ = 0;
};

// The warm-up of the open row's neighbours: a new one gets new hash keys, so work keyed by the
// old one is not used.
struct ReaderWarmup {
    std::uint64_t key = 0;
    bool scheduled = false;
    std::set<std::string> warmed;  // conversation ids

    static ReaderWarmup fresh();
};

struct ReaderState {
    std::set<std::string> expanded;                          // message ids
    std::map<std::string, HtmlBody> bodies;                  // by message key
    std::set<std::string> requested_documents;               // message keys
    std::map<std::string, std::uint64_t> document_requests;  // message key -> request number
    std::set<std::string> prefetch_requests;                 // "key:contentKey:prefetch"
    std::set<std::string> prefetched;                        // message keys with a hidden body
    std::map<std::string, HtmlFailure> failures;             // by message key
    std::set<std::string> pending_fallbacks;
    std::set<std::string> fallbacks;    // shown as plain text after a failure
    std::set<std::string> plain_shown;  // the user chose plain text
    std::map<std::string, ImageChoice> image_choices;
    std::map<std::string, std::string> thumbnails;  // attachment key -> file path
    std::set<std::string> pending_thumbnails;       // attachment keys
    std::uint64_t document_numbers = 0;             // numbers of document requests
    std::optional<std::string> draft_marker;        // the reader's draft id
    bool expanding_all = false;  // Expand All waits for earlier messages to load
    ReaderCache cache;
    ReaderWarmup warmup = ReaderWarmup::fresh();
};

// The pending-prefetch key of a message's content.
std::string prefetch_key(const std::string& message_key, const std::string& content_key);

}  // namespace parvex_client::reader
