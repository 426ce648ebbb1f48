// The invitation card of the reader, and answering an invitation through an ordinary queued
// reply draft.
#include "parvex_core/sending/calendar.hpp"

#include "parvex_core/sending/schedule.hpp"
#include "parvex_core/triage/payload.hpp"

#include <parvex_model/send_state.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/attachments.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <span>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::calendar {

namespace ut = parvex_model::unicode_text;
using parvex_model::operation::OperationKind;
using parvex_model::operation::ScheduledState;
using parvex_model::operation::SendState;
using parvex_store::Connection;

namespace {

constexpr std::string_view kReplyAttachmentName = "reply.ics";
constexpr std::string_view kReplyContentType = "text/calendar; method=REPLY; charset=utf-8";
constexpr std::size_t kOrganizerChars = 1'024;

bool calendar_part(const Attachment& a) {
    std::optional<std::string_view> type;
    if (a.content_type)
        type = *a.content_type;
    return parvex_mime::calendar::is_calendar_part(a.name, type);
}

// Invisible format characters that never belong in a display line.
bool invisible_format(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [c](const auto& r) { return c >= r.first && c <= r.second; });
}

bool same_ascii_case_insensitive(std::string_view a, std::string_view b) {
    return ut::ascii_lowercase(a) == ut::ascii_lowercase(b);
}

// The invitation of the first calendar part that gives one, through the cache.
Task<EngineResult<std::optional<Invite>>> invite_for_reader(Engine& engine, std::string account_id,
                                                            const Message& message, bool fill) {
    using R = EngineResult<std::optional<Invite>>;
    for (const auto& a : message.attachments) {
        if (!calendar_part(a))
            continue;
        auto reading = calendar_text_cached(engine, account_id, a);
        auto text = co_await std::move(reading);
        if (!text.ok())
            co_return R{parvex_base::Err{std::move(text).error()}};
        std::optional<std::string> found = std::move(text).value();
        if (!found && fill) {
            auto filling = fill_calendar_cache(engine, account_id, a);
            auto filled = co_await std::move(filling);
            if (filled.ok())
                found = std::move(filled).value();
        }
        if (found) {
            if (auto parsed = parvex_mime::calendar::parse_invite(*found))
                co_return std::optional<Invite>{std::move(*parsed)};
        }
    }
    co_return std::optional<Invite>{};
}

// The status of the newest confirmed reply to this invitation (same UID and SEQUENCE, sent to
// its organiser), if any.
std::optional<std::string> confirmed_reply_status(
    const std::vector<parvex_model::operation::Operation>& ops, const Invite& invite) {
    std::optional<std::string> status;
    std::int64_t newest = 0;
    const std::string organizer = ut::lowercase(invite.organizer.email);
    for (const auto& op : ops) {
        if (op.kind != OperationKind::Send || op.state != SendState::Confirmed)
            continue;
        auto sent = parvex_model::send_state::SentPayload::decode(op.payload);
        if (!sent.ok() || !sent->draft.calendar_reply)
            continue;
        const auto& reply = sent->draft.calendar_reply->value();
        if (!reply.is_object())
            continue;
        auto uid = reply.find("uid");
        auto sequence = reply.find("sequence");
        if (uid == reply.end() || !uid->is_string() || uid->get<std::string>() != invite.uid)
            continue;
        if (sequence == reply.end() || !sequence->is_number_integer() ||
            (!sequence->is_number_unsigned() && sequence->get<std::int64_t>() < 0) ||
            sequence->get<std::uint64_t>() != invite.sequence)
            continue;
        if (ut::lowercase(sent->draft.to) != organizer)
            continue;
        auto answer = reply.find("status");
        if (sent->sent_at >= newest && answer != reply.end() && answer->is_string()) {
            status = answer->get<std::string>();
            newest = sent->sent_at;
        }
    }
    return status;
}

std::string queuing_key(std::string_view account_id, std::string_view draft_id) {
    std::string key(account_id);
    key.push_back('\0');
    key.append(draft_id);
    return key;
}

}  // namespace

QueuingGuard::~QueuingGuard() {
    if (engine_ != nullptr)
        engine_->queuing.with([&](std::set<std::string>& keys) { keys.erase(key_); });
}

std::string reply_draft_id(const Invite& invite) {
    const nlohmann::json key = nlohmann::json::array(
        {invite.uid, invite.sequence, ut::lowercase(invite.organizer.email)});
    return "calendar-reply:" +
           parvex_model::sha256_hex(
               key.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string one_line(std::string_view text, std::size_t max_chars) {
    std::string mapped;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < text.size() && taken < max_chars; ++taken) {
        const char32_t c = ut::next_char(text, i);
        if (c == 0x09 || c == 0x0A || c == 0x0D) {
            mapped.push_back(' ');
        } else if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || invisible_format(c)) {
            continue;
        } else {
            ut::append_utf8(mapped, c);
        }
    }
    std::string out;
    std::size_t start = 0;
    while (start <= mapped.size()) {
        std::size_t end = mapped.find(' ', start);
        if (end == std::string::npos)
            end = mapped.size();
        if (end > start) {
            if (!out.empty())
                out.push_back(' ');
            out.append(mapped, start, end - start);
        }
        start = end + 1;
    }
    return out;
}

Task<EngineResult<bool>> reply_pending_stored(Engine& engine, std::string account_id,
                                              Invite invite) {
    using R = EngineResult<bool>;
    const std::string id = reply_draft_id(invite);
    auto listing = parvex_store::co_call(engine.store().scheduled(account_id));
    auto entries = co_await std::move(listing);
    if (!entries.ok())
        co_return R{parvex_base::Err{EngineError(std::move(entries).error())}};
    if (std::any_of(entries->begin(), entries->end(), [&](const auto& e) {
            return e.draft_id == id && e.state != ScheduledState::Failed;
        }))
        co_return true;
    auto reading = parvex_store::co_call(engine.store().operations(account_id));
    auto ops = co_await std::move(reading);
    if (!ops.ok())
        co_return R{parvex_base::Err{EngineError(std::move(ops).error())}};
    co_return std::any_of(ops->begin(), ops->end(), [&](const auto& op) {
        return op.draft_id == std::optional<std::string>(id) &&
               (op.state == SendState::Sending || op.state == SendState::OutcomeUnknown);
    });
}

Task<EngineResult<std::optional<ReaderInvite>>> reader_invite_from(Engine& engine,
                                                                   std::string account_id,
                                                                   Message message, bool fill) {
    using R = EngineResult<std::optional<ReaderInvite>>;
    auto found = engine.session(account_id);
    if (!found.ok())
        co_return R{parvex_base::Err{std::move(found).error()}};
    const auto s = std::move(found).value();
    auto finding = invite_for_reader(engine, s->account_id, message, fill);
    auto invited = co_await std::move(finding);
    if (!invited.ok())
        co_return R{parvex_base::Err{std::move(invited).error()}};
    if (!*invited)
        co_return std::optional<ReaderInvite>{};
    const Invite& inv = **invited;

    ReaderInvite out;
    out.method = inv.method;
    out.uid = inv.uid;
    out.sequence = inv.sequence;
    out.summary = inv.summary;
    out.location = inv.location;
    out.start = inv.start;
    out.end = inv.end;
    out.all_day = inv.all_day;
    out.organizer = inv.organizer;
    out.attendee_count = inv.attendees.size();
    auto me = std::find_if(inv.attendees.begin(), inv.attendees.end(), [&](const Guest& g) {
        return same_ascii_case_insensitive(g.email, s->email);
    });
    out.is_attendee = me != inv.attendees.end();
    if (out.is_attendee)
        out.my_status = me->partstat;

    auto reading = parvex_store::co_call(engine.store().operations(s->account_id));
    auto ops = co_await std::move(reading);
    if (!ops.ok())
        co_return R{parvex_base::Err{EngineError(std::move(ops).error())}};
    if (auto replied = confirmed_reply_status(*ops, inv))
        out.my_status = std::move(replied);

    const std::string draft_id = reply_draft_id(inv);
    out.reply_pending = engine.queuing.with([&](const std::set<std::string>& keys) {
        return keys.count(queuing_key(s->account_id, draft_id)) != 0;
    });
    if (!out.reply_pending) {
        auto asking = reply_pending_stored(engine, s->account_id, inv);
        auto pending = co_await std::move(asking);
        if (!pending.ok())
            co_return R{parvex_base::Err{std::move(pending).error()}};
        out.reply_pending = *pending;
    }
    auto looking = parvex_store::co_call(engine.store().draft(s->account_id, draft_id));
    auto draft = co_await std::move(looking);
    if (!draft.ok())
        co_return R{parvex_base::Err{EngineError(std::move(draft).error())}};
    out.reply_draft_exists = draft->has_value();

    if (inv.all_day && inv.start_date && inv.end_date &&
        parvex_mime::calendar::is_floating_date(*inv.start_date) &&
        parvex_mime::calendar::is_floating_date(*inv.end_date) && *inv.end_date > *inv.start_date) {
        out.start_date = inv.start_date;
        out.end_date = inv.end_date;
    }
    co_return std::optional<ReaderInvite>{std::move(out)};
}

Task<EngineResult<Invite>> invite(Engine& engine, std::string account_id, std::string thread_id,
                                  std::string message_id) {
    using R = EngineResult<Invite>;
    auto reading = parvex_store::co_call(engine.store().thread(account_id, std::move(thread_id)));
    auto thread = co_await std::move(reading);
    if (!thread.ok())
        co_return R{parvex_base::Err{EngineError(std::move(thread).error())}};
    const Message* message = nullptr;
    if (*thread) {
        for (const auto& m : (*thread)->messages) {
            if (m.id == message_id)
                message = &m;
        }
    }
    if (message == nullptr)
        co_return R{parvex_base::Err{EngineError::user_facing(std::string(kMessageNotFoundText))}};
    for (const auto& a : message->attachments) {
        if (!calendar_part(a))
            continue;
        auto fetching = calendar_text(engine, account_id, a);
        auto text = co_await std::move(fetching);
        if (!text.ok() || !*text)
            continue;
        if (auto parsed = parvex_mime::calendar::parse_invite(**text))
            co_return std::move(*parsed);
    }
    co_return R{parvex_base::Err{EngineError::user_facing(std::string(kInviteGoneText))}};
}

Task<EngineResult<parvex_model::operation::ScheduledSend>> queue_invite_reply(
    std::shared_ptr<Engine> engine, std::string account_id, std::string thread_id,
    std::string message_id, InviteReply status, std::optional<InviteExpected> expected) {
    using R = EngineResult<parvex_model::operation::ScheduledSend>;
    auto found = engine->session(account_id);
    if (!found.ok())
        co_return R{parvex_base::Err{std::move(found).error()}};
    const auto s = std::move(found).value();
    auto reading = invite(*engine, s->account_id, std::move(thread_id), std::move(message_id));
    auto invited = co_await std::move(reading);
    if (!invited.ok())
        co_return R{parvex_base::Err{std::move(invited).error()}};
    const Invite inv = std::move(invited).value();
    if (expected && (expected->uid != inv.uid || expected->sequence != inv.sequence ||
                     one_line(expected->organizer, kOrganizerChars) !=
                         one_line(inv.organizer.email, kOrganizerChars)))
        co_return R{parvex_base::Err{EngineError::user_facing(std::string(kInviteChangedText))}};

    const std::string id = reply_draft_id(inv);
    const std::string key = queuing_key(s->account_id, id);
    const bool added = engine->queuing.with(
        [&](std::set<std::string>& keys) { return keys.insert(key).second; });
    if (!added)
        co_return R{parvex_base::Err{EngineError::user_facing(std::string(kReplyQueuedText))}};
    QueuingGuard guard(*engine, key);

    auto asking = reply_pending_stored(*engine, s->account_id, inv);
    auto pending = co_await std::move(asking);
    if (!pending.ok())
        co_return R{parvex_base::Err{std::move(pending).error()}};
    if (*pending)
        co_return R{parvex_base::Err{EngineError::user_facing(std::string(kReplyQueuedText))}};
    auto looking = parvex_store::co_call(engine->store().draft(s->account_id, id));
    auto stored = co_await std::move(looking);
    if (!stored.ok())
        co_return R{parvex_base::Err{EngineError(std::move(stored).error())}};
    if (*stored)
        co_return R{parvex_base::Err{EngineError::user_facing(std::string(kReplyDraftExistsText))}};

    auto built = parvex_mime::calendar::build_reply_draft(inv, s->email, status, id,
                                                          parvex_gmail::client::GmailClient::now());
    if (!built.ok())
        co_return R{parvex_base::Err{EngineError(built.error())}};
    auto reply = std::move(built).value();
    parvex_model::draft::DraftAttachment attachment;
    attachment.id = triage::payload::new_operation_id();
    attachment.name = std::string(kReplyAttachmentName);
    attachment.size = reply.ics.size();
    attachment.content_type = std::string(kReplyContentType);
    reply.draft.attachments = std::vector<parvex_model::draft::DraftAttachment>{attachment};
    const std::int64_t version = reply.draft.updated_at;

    auto storing = parvex_store::co_atomic(
        engine->store(), [a = s->account_id, att = attachment, ics = std::move(reply.ics),
                          d = reply.draft](Connection& db) -> parvex_store::StoreResult<void> {
            const std::span<const std::uint8_t> bytes(
                reinterpret_cast<const std::uint8_t*>(ics.data()), ics.size());
            PARVEX_TRY_VOID(parvex_store::attachments::save_attachment(db, a, att, bytes));
            return parvex_store::drafts::save_draft(db, a, d);
        });
    auto saved = co_await std::move(storing);
    if (!saved.ok())
        co_return R{parvex_base::Err{EngineError(std::move(saved).error())}};
    engine->changed(s->account_id);

    auto queueing = delivery::queue_send(engine, s->account_id, id, version);
    auto queued = co_await std::move(queueing);
    if (!queued.ok())
        co_return R{parvex_base::Err{EngineError::user_facing(std::string(kReplyKeptText))}};
    co_return std::move(queued).value();
}

}  // namespace parvex_core::calendar
