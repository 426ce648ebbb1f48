// Reading single conversations from Gmail into the engine's `Thread` records, safely.
//
// The reads are members of GmailClient (client.hpp): read_thread / thread_with_ticket (full, with
// text bodies fetched separately when Gmail names them only by attachment id), thread_metadata,
// metadata_or_deleted (404 means gone), fetch_metadata (several, one after another),
// hydrate_bodies, and the shared reads thread_shared / promote_read (one Gmail read per
// conversation at a time, its outcome copied to everyone waiting for it).
//
// Promises: drafts are never conversations (a conversation of drafts only fails with status 404,
// so every caller that maps 404 to "gone" drops it); a conversation whose bodies or stored form
// would exceed 2 MiB, or whose answer exceeds the request core's limit, comes back as the
// placeholder conversation of `oversized_thread`, never as an error; the part walk is bounded
// (10,000 parts, depth 50, at most 5 separate body fetches).
#pragma once

#include "parvex_gmail/client.hpp"
#include "parvex_gmail/error.hpp"
#include "parvex_gmail/requests.hpp"
#include "parvex_gmail/sync.hpp"

#include <parvex_base/async/notifier.hpp>
#include <parvex_base/result.hpp>
#include <parvex_mime/gmail.hpp>
#include <parvex_model/mail.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_gmail::mailbox {

using parvex_mime::gmail::GmailMessage;
using parvex_mime::gmail::GmailThread;
using parvex_model::mail::Thread;
using requests::GmailResult;
// The listing of conversations that the history backfill pages through.
using sync::ThreadList;
using sync::ThreadRef;

inline constexpr std::size_t kThreadByteBudget = 2'097'152;
inline constexpr std::size_t kMaxBodyFetches = 5;
inline constexpr std::size_t kMaxWalkedParts = 10'000;
inline constexpr std::size_t kMaxPartDepth = 50;
inline constexpr std::size_t kPlaceholderMessages = 100;

inline constexpr std::string_view kPlaceholderBody =
    "This conversation exceeds the safe download limit. Read its full contents in Gmail.";
inline constexpr std::string_view kOnlyDraftsMessage = "This conversation holds only drafts.";
inline constexpr std::string_view kOtherThreadMessage = "Gmail returned a different conversation.";
inline constexpr std::string_view kNoMessageIdMessage = "Gmail omitted the message ID.";
inline constexpr std::string_view kNoBodyMessage = "Gmail omitted the message body.";

// The headers that metadata reads ask for and placeholders keep, in this order.
inline constexpr std::string_view kMetadataHeaders[] = {
    "Subject", "From",     "To",          "Cc",         "Reply-To",        "Message-ID",
    "Date",    "List-Id", "List-Post", "List-Unsubscribe", "List-Unsubscribe-Post"};

// Gmail's answer to a body or attachment read.
struct AttachmentBody {
    std::optional<std::string> data;  // URL-safe base64
    std::uint64_t size = 0;
};

// The request query of a metadata read: format "metadata" and the eleven header names.
client::Query metadata_query();

// The conversation without its draft messages. Drafts only: Invalid with status 404 when Gmail
// answered the conversation asked for, else "Gmail returned a different conversation.".
GmailResult<GmailThread> without_drafts(std::string_view id, GmailThread thread);

// The placeholder of a conversation over the safe size, from the metadata of `source` when it is
// usable (its newest 100 messages, headers cut short) or as one lone notice message. Never fails.
Thread oversized_thread(std::string_view id, const GmailThread* source);

// The distinct ids in first-seen order.
std::vector<std::string> unique(const std::vector<std::string>& ids);

// ---- shared body reads ----

// The reads in flight of one client, by conversation id.
class BodyReads {
  public:
    struct Slot {
        std::mutex mu;
        std::optional<GmailResult<Thread>> outcome;  // set once
    };
    struct SharedRead {
        std::shared_ptr<requests::Ticket> ticket;
        std::shared_ptr<parvex_base::async::Notifier> wake;
        std::shared_ptr<Slot> slot;
    };

    std::mutex mu;
    std::map<std::string, SharedRead, std::less<>> reads;
};

}  // namespace parvex_gmail::mailbox

namespace parvex_gmail::client {
template <>
struct Answer<mailbox::GmailThread> {
    static std::optional<mailbox::GmailThread> decode(std::string_view text);
};
template <>
struct Answer<mailbox::AttachmentBody> {
    static std::optional<mailbox::AttachmentBody> decode(std::string_view text);
};
}  // namespace parvex_gmail::client
