// Calendar invitations in received mail: their iCalendar text (fetched once and kept, with a
// back-off for parts that keep failing), the invitation card the reader shows (with the user's
// answer and whether a reply is on its way), and answering an invitation: the iCalendar REPLY is
// stored as an ordinary draft with a "reply.ics" attachment and queued like any send, so it goes
// out through the undo-send delay and the delivery machinery.
#pragma once

#include "parvex_core/engine/engine.hpp"
#include "parvex_core/error.hpp"

#include <parvex_base/async/task.hpp>
#include <parvex_mime/calendar.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_model/operation.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_core::calendar {

using engine::Engine;
using parvex_base::async::Task;
using parvex_mime::calendar::Guest;
using parvex_mime::calendar::Invite;
using parvex_mime::calendar::InviteReply;
using parvex_model::mail::Attachment;
using parvex_model::mail::Message;

// A calendar part larger than this has no text here.
inline constexpr std::uint64_t kCalendarTextLimit = 262'144;
// Inline data longer than this is not decoded.
inline constexpr std::size_t kCalendarInlineLimit = 349'532;

inline constexpr std::string_view kMessageNotFoundText =
    "Message not found. Open the conversation again.";
inline constexpr std::string_view kInviteGoneText = "This invitation is no longer available.";
inline constexpr std::string_view kInviteChangedText =
    "The invitation changed. Review it before replying.";
inline constexpr std::string_view kReplyQueuedText =
    "A reply for this invitation is already queued or unconfirmed.";
inline constexpr std::string_view kReplyDraftExistsText =
    "A reply draft already exists. Open Drafts to review or discard it.";
inline constexpr std::string_view kReplyKeptText =
    "The reply was kept in Drafts. Review it before sending.";

// ---- attachment bytes and the calendar text cache ----

// The part's text (bytes as UTF-8, bad sequences as U+FFFD), its bytes read as every
// attachment's are (`attachments::attachment_bytes`: a draft upload, the inline data, a kept
// part, else Gmail); none when the part is too large. Never touches the cache.
Task<EngineResult<std::optional<std::string>>> calendar_text(Engine& engine,
                                                             std::string account_id,
                                                             Attachment attachment);
// Without any Gmail request: from the inline data, else from the cache.
Task<EngineResult<std::optional<std::string>>> calendar_text_cached(Engine& engine,
                                                                    std::string account_id,
                                                                    Attachment attachment);
// Reads the text and keeps it, one fetch per part at a time; a failing part is not fetched
// again before its back-off ends (one minute, doubling to an hour).
Task<EngineResult<std::optional<std::string>>> fill_calendar_cache(Engine& engine,
                                                                   std::string account_id,
                                                                   Attachment attachment);
// Warms the cache for one message and announces the account when an invitation became
// readable. Every failure is dropped.
Task<void> refresh_invite(std::shared_ptr<Engine> engine, std::string account_id, Message message);
// The cache key of a part.
std::string calendar_cache_key(std::string_view account_id, const Attachment& attachment);

// ---- the invitation in the reader ----

struct ReaderInvite {
    parvex_mime::calendar::Method method = parvex_mime::calendar::Method::Request;
    std::string uid;
    std::uint64_t sequence = 0;
    std::string summary;
    std::optional<std::string> location;
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool all_day = false;
    std::optional<std::string> start_date;
    std::optional<std::string> end_date;
    Guest organizer;
    std::uint64_t attendee_count = 0;
    bool is_attendee = false;
    std::optional<std::string> my_status;
    bool reply_pending = false;
    bool reply_draft_exists = false;

    friend bool operator==(const ReaderInvite&, const ReaderInvite&) = default;
};

// The invitation of a stored message as the reader shows it; none when no calendar part gives
// one. `fill` allows fetching text that is not cached yet.
Task<EngineResult<std::optional<ReaderInvite>>> reader_invite_from(Engine& engine,
                                                                   std::string account_id,
                                                                   Message message, bool fill);
// Whether an answer to the invitation is scheduled, being sent or of unknown outcome.
Task<EngineResult<bool>> reply_pending_stored(Engine& engine, std::string account_id,
                                              Invite invite);
// The fixed draft id of the reply to one invitation: "calendar-reply:" and a SHA-256 digest of
// its UID, SEQUENCE and organiser.
std::string reply_draft_id(const Invite& invite);
// Invitation text as one display line of at most `max_chars` characters.
std::string one_line(std::string_view text, std::size_t max_chars);

// ---- answering ----

// The invitation as the client showed it.
struct InviteExpected {
    std::string uid;
    std::string organizer;
    std::uint64_t sequence = 0;
};

// The current invitation of a stored message, read fresh.
Task<EngineResult<Invite>> invite(Engine& engine, std::string account_id, std::string thread_id,
                                  std::string message_id);
// Stores the reply draft with its "reply.ics" and queues it; the scheduled send it made.
Task<EngineResult<parvex_model::operation::ScheduledSend>> queue_invite_reply(
    std::shared_ptr<Engine> engine, std::string account_id, std::string thread_id,
    std::string message_id, InviteReply status, std::optional<InviteExpected> expected);

// A reply being queued; dropping it ends the claim on its invitation.
class QueuingGuard {
  public:
    QueuingGuard(Engine& engine, std::string key) : engine_(&engine), key_(std::move(key)) {}
    QueuingGuard(QueuingGuard&& other) noexcept
        : engine_(std::exchange(other.engine_, nullptr)), key_(std::move(other.key_)) {}
    QueuingGuard& operator=(QueuingGuard&&) = delete;
    QueuingGuard(const QueuingGuard&) = delete;
    QueuingGuard& operator=(const QueuingGuard&) = delete;
    ~QueuingGuard();

  private:
    Engine* engine_;
    std::string key_;
};

}  // namespace parvex_core::calendar
