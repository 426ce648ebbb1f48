// The reader page: each stored message of the page turned into the reader's record (body,
// document, trackers, attachments, invitation, reply targets, avatar) within the page budgets.
#include "reader_page.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <parvex_base/async/time.hpp>
#include <parvex_core/avatars/reads.hpp>
#include <parvex_core/documents/html_jobs.hpp>
#include <parvex_core/documents/message_document.hpp>
#include <parvex_core/documents/remote_images.hpp>
#include <parvex_core/documents/services.hpp>
#include <parvex_mime/calendar.hpp>
#include <parvex_mime/recipients.hpp>
#include <parvex_protocol/wire.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/mailbox.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/params.hpp"
#include "parvex_rpc/reply.hpp"
#include "parvex_rpc/wire.hpp"

namespace parvex_rpc::rpc::queries::reader_page {

namespace {

namespace rd = parvex_protocol::reader;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kPageTimeBound = 253'402'300'799'000;
constexpr std::uint64_t kPageSequenceBound = 9'007'199'254'740'992;
// A comma, the key "toPeople" in quotes and a colon.
constexpr std::uint64_t kPeopleKeyBytes = 12;

// The compact JSON length of a list of records.
template <typename T>
std::uint64_t page_list_bytes(const std::vector<T>& items) {
    std::uint64_t total = 2;
    for (const auto& item : items)
        total += params::json_bytes(item) + 1;
    return items.empty() ? total : total - 1;
}

bool page_calendar_part(const parvex_model::mail::Attachment& a) {
    std::optional<std::string_view> type;
    if (a.content_type)
        type = *a.content_type;
    return parvex_mime::calendar::is_calendar_part(a.name, type);
}

std::string page_upper(std::string text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The time left until the page's deadline; none once it has passed.
std::optional<Clock::duration> page_left(Clock::time_point deadline) {
    const auto now = Clock::now();
    if (now >= deadline)
        return std::nullopt;
    return deadline - now;
}

struct PageDocument {
    std::optional<std::string> text;
    bool cut = false;
};

constexpr std::string_view kPageMessageGone = "Message not found. Open the conversation again.";
constexpr std::string_view kPageNoHtml = "This message has no HTML. Plain text is available.";
constexpr std::string_view kPageTooComplex =
    "This message is too large or complex to format. Plain text is available.";

// The message's reader document from the stored copy as it is now: a message changed since the
// page was chosen renders as changed, one deleted meanwhile is refused.
Task<parvex_core::EngineResult<parvex_core::documents::RenderedDocument>> page_render_stored(
    std::shared_ptr<parvex_core::engine::Engine> engine, std::string account_id,
    std::string thread_id, std::string message_id,
    parvex_core::documents::RemoteImagesContext remote_images) {
    using parvex_core::EngineError;
    // Only the one message is read: a page renders up to its whole length of messages.
    auto job = [account_id, thread_id, message_id](parvex_store::Connection& db) {
        return parvex_store::mailbox::read_thread_message(db, account_id, thread_id, message_id);
    };
    auto reading = parvex_store::co_read(engine->store(), std::move(job));
    auto read = co_await std::move(reading);
    if (!read.ok())
        co_return parvex_base::Err{EngineError(std::move(read).error())};
    auto found = std::move(read).value();
    if (!found)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kPageMessageGone))};
    if (!found->html)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kPageNoHtml))};
    const bool remote = parvex_core::documents::message_remote_images(remote_images, *found);
    auto& services = engine->documents();
    auto rendering = parvex_core::documents::reader_document(
        engine, services, std::move(account_id), std::move(*found),
        parvex_mime::html::DocumentVariant::Mac, remote, true);
    auto rendered = co_await std::move(rendering);
    if (!rendered.ok())
        co_return parvex_base::Err{std::move(rendered).error()};
    if (!*rendered)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kPageTooComplex))};
    co_return std::move(**rendered);
}

Task<PageDocument> page_render(std::shared_ptr<parvex_core::engine::Engine> engine,
                               std::string account_id, std::string thread_id,
                               const parvex_model::mail::Message& message,
                               const parvex_core::documents::RemoteImagesContext& remote_images,
                               Clock::time_point deadline) {
    PageDocument out;
    if (params::char_count(*message.html) > kRenderedHtmlChars) {
        out.cut = true;
        co_return out;
    }
    auto left = page_left(deadline);
    if (!left)
        co_return out;
    auto rendering = page_render_stored(std::move(engine), std::move(account_id),
                                        std::move(thread_id), message.id, remote_images);
    auto timed = parvex_base::async::with_timeout(*left, std::move(rendering));
    auto rendered = co_await std::move(timed);
    if (!rendered)
        co_return out;  // the deadline passed: no document, not a cut
    if (!rendered->ok()) {
        out.cut = rendered->error().message() != parvex_core::documents::kBusyText;
        co_return out;
    }
    out.text = std::move((**rendered).page);
    co_return out;
}

Task<std::uint64_t> page_trackers(std::shared_ptr<parvex_core::engine::Engine> engine,
                                  std::string account_id,
                                  const parvex_model::mail::Message& message,
                                  Clock::time_point deadline) {
    auto left = page_left(deadline);
    if (!left)
        co_return 0;
    // The body alone goes to the job: the message's attachments are not copied.
    auto counting = parvex_core::documents::html_trackers(
        engine->documents(), parvex_core::documents::message_job_key(account_id, message),
        *message.html);
    auto timed = parvex_base::async::with_timeout(*left, std::move(counting));
    auto counted = co_await std::move(timed);
    if (!counted || !counted->ok())
        co_return 0;
    co_return **counted;
}

std::vector<rd::ReplyPerson> page_to_people(const std::string& to) {
    std::vector<rd::ReplyPerson> out;
    for (auto& r : parvex_mime::recipients::parse_recipients_lenient(to))
        out.push_back(rd::ReplyPerson{r.name.value_or(""), std::move(r.address)});
    return out;
}

rd::MailMessage page_record(const parvex_model::mail::Message& m) {
    rd::MailMessage out;
    out.id = m.id;
    out.from = m.from;
    out.email = m.email;
    out.image_sender = m.image_sender;
    out.to = m.to;
    out.cc = m.cc;
    out.reply_addresses = m.reply_addresses;
    out.list_unsubscribe = m.list_unsubscribe;
    out.list_unsubscribe_post = m.list_unsubscribe_post;
    out.list_id = m.list_id;
    out.list_post = m.list_post;
    if (m.labels)
        out.labels = std::vector<std::string>(m.labels->begin(), m.labels->end());
    out.history_id = m.history_id;
    out.date = m.date;
    out.content_version = m.content_version;
    if (m.content_state)
        out.content_state = static_cast<rd::ContentState>(*m.content_state);
    out.message_id = m.message_id;
    out.has_html = m.html.has_value();
    return out;
}

}  // namespace

std::optional<rd::CalendarInvite> shown_invite(const parvex_core::calendar::ReaderInvite& invite) {
    using parvex_core::calendar::one_line;
    if (std::abs(invite.start) > kPageTimeBound || std::abs(invite.end) > kPageTimeBound ||
        invite.sequence >= kPageSequenceBound || invite.uid.empty())
        return std::nullopt;
    auto organizer = one_line(invite.organizer.email, 1024);
    if (organizer.find('@') == std::string::npos)
        return std::nullopt;
    rd::CalendarInvite out;
    out.method = invite.method == parvex_mime::calendar::Method::Cancel ? rd::InviteMethod::Cancel
                                                                        : rd::InviteMethod::Request;
    out.uid = invite.uid;
    out.sequence = invite.sequence;
    out.summary = one_line(invite.summary, 1024);
    if (invite.location) {
        auto location = one_line(*invite.location, 1024);
        if (!location.empty())
            out.location = std::move(location);
    }
    out.start = invite.start;
    out.end = std::max(invite.start, invite.end);
    out.all_day = invite.all_day;
    out.start_date = invite.start_date;
    out.end_date = invite.end_date;
    out.organizer.email = std::move(organizer);
    if (invite.organizer.name) {
        auto name = one_line(*invite.organizer.name, 512);
        if (!name.empty())
            out.organizer.name = std::move(name);
    }
    out.attendee_count = invite.attendee_count;
    if (invite.my_status) {
        const auto status = page_upper(*invite.my_status);
        if (status == "ACCEPTED")
            out.my_status = rd::InviteReply::Accepted;
        else if (status == "TENTATIVE")
            out.my_status = rd::InviteReply::Tentative;
        else if (status == "DECLINED")
            out.my_status = rd::InviteReply::Declined;
    }
    out.is_attendee = invite.is_attendee;
    out.reply_pending = invite.reply_pending;
    out.reply_draft_exists = invite.reply_draft_exists;
    return out;
}

Task<RpcResult<Page>> build(MailRpc& rpc, const PageRequest& request,
                            const std::vector<parvex_model::mail::Message>& messages,
                            std::size_t start, std::size_t end) {
    auto engine = rpc.engine_handle();
    const auto& account = request.account_id;
    const bool defer = request.defer_documents;
    const auto deadline = Clock::now() + engine->config().html_budget;
    Page page;
    page.oldest = end;
    std::vector<std::vector<rd::ReplyPerson>> people;  // set aside, oldest first
    std::uint64_t total = request.base_bytes;
    std::uint64_t body_left = kBodyBudget;
    std::uint64_t document_left = kDocumentBudget;
    std::uint64_t attachments_left = kAttachmentBudget;
    // Read once for the page, with its first message.
    std::optional<parvex_core::documents::RemoteImagesContext> remote_images;
    parvex_core::avatars::SenderAvatars avatars;
    // The account's own addresses as the reply targets compare them.
    std::optional<std::set<std::string>> own;

    for (std::size_t i = end; i > start; --i) {
        const auto& m = messages[i - 1];
        auto out = page_record(m);
        // 1. Body.
        out.body = parvex_protocol::first_chars(m.body, body_left);
        out.body_total = params::char_count(m.body);
        out.body_has_more = out.body.size() < m.body.size();
        // 2. Remote images.
        if (!remote_images) {
            auto reading = parvex_core::documents::remote_images_context(engine, account);
            auto context = co_await std::move(reading);
            if (!context.ok())
                co_return parvex_base::Err{RpcError::from(context.error())};
            remote_images = std::move(context).value();
        }
        const bool decision = parvex_core::documents::message_remote_images(*remote_images, m);
        out.load_remote_images = decision;
        out.content_key = m.id + ":" + std::to_string(m.content_version.value_or(0)) + ":" +
                          (decision ? "true" : "false");
        // 3-4. Document.
        std::uint64_t document_bytes = 0;
        if (m.html && !defer) {
            auto rendering =
                page_render(engine, account, request.thread_id, m, *remote_images, deadline);
            auto rendered = co_await std::move(rendering);
            page.cut = page.cut || rendered.cut;
            if (rendered.text) {
                const auto bytes = params::string_bytes(*rendered.text);
                if (bytes <= document_left) {
                    out.document = std::move(rendered.text);
                    document_bytes = bytes;
                } else {
                    page.cut = true;
                }
            }
        }
        // 5. Trackers.
        if (m.html) {
            auto counting = page_trackers(engine, account, m, deadline);
            out.trackers = co_await std::move(counting);
        }
        // 6. Attachments.
        std::uint64_t list_bytes = 2;
        out.attachment_embedded_total = static_cast<std::uint64_t>(std::count_if(
            m.attachments.begin(), m.attachments.end(), [](const auto& a) { return a.embedded; }));
        for (const auto& a : m.attachments) {
            if (out.attachments.size() >= kAttachmentsListed)
                break;
            auto record = wire::attachment(a);
            const auto bytes = params::json_bytes(record) + (out.attachments.empty() ? 0 : 1);
            if (list_bytes + bytes > attachments_left)
                break;
            list_bytes += bytes;
            out.attachments.push_back(std::move(record));
        }
        out.attachment_total = m.attachments.size();
        out.attachments_has_more = out.attachments.size() < m.attachments.size();
        // 7. Invitation: only a calendar part can hold one.
        const bool calendar =
            std::any_of(m.attachments.begin(), m.attachments.end(), page_calendar_part);
        if (calendar) {
            auto inviting = parvex_core::calendar::reader_invite_from(*engine, account, m, !defer);
            auto invite = co_await std::move(inviting);
            if (invite.ok() && *invite)
                out.invite = shown_invite(**invite);
        }
        // 8. Reply targets.
        namespace reply = actions::reply;
        if (!own)
            own = reply::own_set(request.account_address, request.own_addresses);
        auto targets = reply::reply_targets_among(m, *own);
        out.reply = std::move(targets.reply);
        if (targets.all.people.size() > out.reply.people.size())
            out.reply_all = std::move(targets.all);
        // 9. Avatar.
        auto picturing = parvex_core::avatars::sender_avatar(engine, account, m, avatars);
        auto picture = co_await std::move(picturing);
        if (!picture.ok())
            co_return parvex_base::Err{RpcError::from(picture.error())};
        out.avatar_png = std::move(picture).value();
        // 10-11. Measure, without the people list.
        auto to_people = page_to_people(m.to);
        auto size = params::json_bytes(out) + 1;
        if (total + size > kResponseBudget) {
            if (!page.messages.empty())
                break;
            if (out.document) {
                out.document.reset();
                document_bytes = 0;
                page.cut = true;
                size = params::json_bytes(out) + 1;
            }
            if (total + size > kResponseBudget)
                co_return parvex_base::Err{RpcError::user(
                    "Message metadata exceeds the RPC response limit.", protocol::kTooLarge)};
        }
        // 12. Accept.
        if (defer && !out.invite && calendar)
            page.invites.push_back(m);
        // 13. Spend.
        page.oldest = i - 1;
        total += size;
        body_left -= std::min<std::uint64_t>(body_left, params::char_count(out.body));
        document_left -= std::min(document_left, document_bytes);
        attachments_left -= std::min(attachments_left, list_bytes);
        page.cut = page.cut || out.body_has_more || out.attachments_has_more;
        page.messages.push_back(std::move(out));
        people.push_back(std::move(to_people));
    }
    // Newest first so far: turn both lists oldest first.
    std::reverse(page.messages.begin(), page.messages.end());
    std::reverse(people.begin(), people.end());

    // 14. The people lists, newest message first, while they fit.
    std::uint64_t remaining = kResponseBudget > total ? kResponseBudget - total : 0;
    for (std::size_t k = page.messages.size(); k > 0; --k) {
        auto& list = people[k - 1];
        if (list.empty())
            continue;
        const auto cost = page_list_bytes(list) + kPeopleKeyBytes;
        if (cost > remaining)
            continue;
        remaining -= cost;
        page.messages[k - 1].to_people = std::move(list);
    }
    co_return page;
}

}  // namespace parvex_rpc::rpc::queries::reader_page
