#include "parvex_gmail/mailbox.hpp"

#include "parvex_gmail/sync.hpp"

#include <parvex_base/async/scope_guard.hpp>
#include <parvex_base/json_read.hpp>
#include <parvex_mime/base64.hpp>
#include <parvex_model/unicode_text.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <set>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_gmail::mailbox {

namespace json = parvex_base::json;
using parvex_base::Err;
using parvex_mime::gmail::Header;
using parvex_mime::gmail::MessagePart;
using parvex_mime::gmail::PartBody;

namespace {

GmailError invalid_read(std::string message, std::optional<std::uint16_t> status = std::nullopt) {
    auto e = GmailError::with_message(GmailErrorKind::Invalid, std::move(message));
    e.status = status;
    return e;
}

// The request core's answer-size refusal: the one failure that turns a read into a placeholder.
bool over_answer_limit(const GmailError& e) {
    return e.kind == GmailErrorKind::Oversized && !e.status;
}

// The first `n` characters (Unicode scalar values) of the text.
std::string cut_to_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; count < n && i < text.size(); ++count)
        parvex_model::unicode_text::next_char(text, i);
    return std::string(text.substr(0, i));
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A signed 64-bit decimal with an optional sign; none on anything else or an overflow.
std::optional<std::int64_t> parse_internal_date(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || (text.front() == '-' && text.size() == 1))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool is_text_body(const MessagePart& part) {
    if (part.filename && !part.filename->empty())
        return false;
    if (!part.mime_type)
        return false;
    return ascii_iequal(*part.mime_type, "text/plain") || ascii_iequal(*part.mime_type, "text/html");
}

struct BodyTarget {
    std::string message_id;
    std::vector<std::size_t> path;
};

// Walks the part trees, adding up inline sizes and collecting the text bodies to fetch. False
// when the walk is over its bounds or the byte budget.
struct BodyWalk {
    std::size_t total = 0;
    std::size_t visited = 0;
    std::vector<BodyTarget> targets;

    bool walk(const MessagePart& part, std::size_t depth, const std::string& message_id,
              std::vector<std::size_t>& path) {
        if (++visited > kMaxWalkedParts || depth > kMaxPartDepth)
            return false;
        const bool text = is_text_body(part);
        std::size_t estimate = 0;
        if (part.body && part.body->data)
            estimate = part.body->data->size() / 4 * 3 + part.body->data->size() % 4 * 3 / 4;
        std::size_t add = estimate;
        if (text && part.body)
            add = std::max<std::size_t>(estimate, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                      part.body->size, kThreadByteBudget + 1)));
        total += add;
        if (total > kThreadByteBudget)
            return false;
        if (text && part.body && part.body->attachment_id && !part.body->data)
            targets.push_back({message_id, path});
        for (std::size_t i = 0; i < part.parts.size(); ++i) {
            path.push_back(i);
            const bool ok = walk(part.parts[i], depth + 1, message_id, path);
            path.pop_back();
            if (!ok)
                return false;
        }
        return true;
    }
};

MessagePart* part_at(GmailThread& thread, const BodyTarget& target) {
    for (auto& m : thread.messages) {
        if (m.id != target.message_id)
            continue;
        if (!m.payload)
            return nullptr;
        MessagePart* part = &*m.payload;
        for (auto index : target.path) {
            if (index >= part->parts.size())
                return nullptr;
            part = &part->parts[index];
        }
        return part;
    }
    return nullptr;
}

std::size_t decoded_length(std::string_view data) {
    while (!data.empty() && data.back() == '=')
        data.remove_suffix(1);
    auto decoded = parvex_mime::base64::decode_url(data);
    return decoded ? decoded->size() : 0;
}

std::size_t serialized_size(const Thread& thread) {
    return json::to_text(thread).size();
}

GmailError conversion_error(parvex_mime::MimeError error) {
    return invalid_read(std::string(parvex_mime::display_text(error)));
}

// A copy whose message payloads keep only their headers.
GmailThread headers_only(const GmailThread& thread) {
    GmailThread copy = thread;
    for (auto& m : copy.messages) {
        if (!m.payload)
            continue;
        MessagePart only;
        only.headers = std::move(m.payload->headers);
        m.payload = std::move(only);
    }
    return copy;
}

}  // namespace

client::Query metadata_query() {
    client::Query q{{"format", "metadata"}};
    for (auto name : kMetadataHeaders)
        q.emplace_back("metadataHeaders", std::string(name));
    return q;
}

GmailResult<GmailThread> without_drafts(std::string_view id, GmailThread thread) {
    auto is_draft = [](const GmailMessage& m) {
        return std::find(m.label_ids.begin(), m.label_ids.end(), "DRAFT") != m.label_ids.end();
    };
    const auto drafts = std::count_if(thread.messages.begin(), thread.messages.end(), is_draft);
    if (drafts == 0)
        return thread;
    if (static_cast<std::size_t>(drafts) == thread.messages.size()) {
        if (thread.id == id)
            return Err{invalid_read(std::string(kOnlyDraftsMessage), 404)};
        return Err{invalid_read(std::string(kOtherThreadMessage))};
    }
    std::erase_if(thread.messages, is_draft);
    return thread;
}

Thread oversized_thread(std::string_view id, const GmailThread* source) {
    bool usable = source != nullptr && source->id == id && !source->messages.empty();
    std::vector<std::pair<std::int64_t, const GmailMessage*>> dated;
    if (usable) {
        for (const auto& m : source->messages) {
            auto date = m.internal_date ? parse_internal_date(*m.internal_date) : std::nullopt;
            if (m.id.empty() || !m.payload || !date) {
                usable = false;
                break;
            }
            dated.emplace_back(*date, &m);
        }
    }
    const std::string body = parvex_mime::base64::encode_url(kPlaceholderBody);
    auto notice_payload = [&] {
        MessagePart p;
        p.mime_type = "text/plain";
        p.body = PartBody{std::nullopt, kPlaceholderBody.size(), body};
        return p;
    };

    GmailThread placeholder;
    placeholder.id = std::string(id);
    bool incomplete = false;
    if (usable) {
        std::stable_sort(dated.begin(), dated.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        incomplete = dated.size() > kPlaceholderMessages;
        const std::size_t from = incomplete ? dated.size() - kPlaceholderMessages : 0;
        for (std::size_t i = from; i < dated.size(); ++i) {
            const GmailMessage& src = *dated[i].second;
            GmailMessage m;
            m.id = cut_to_chars(src.id, 256);
            m.thread_id = std::string(id);
            for (std::size_t k = 0; k < src.label_ids.size() && k < 20; ++k)
                m.label_ids.push_back(cut_to_chars(src.label_ids[k], 100));
            m.internal_date = src.internal_date;
            m.payload = notice_payload();
            for (auto name : kMetadataHeaders) {
                const auto& headers = src.payload->headers;
                auto it = std::find_if(headers.begin(), headers.end(),
                                       [&](const Header& h) { return ascii_iequal(h.name, name); });
                if (it == headers.end() || it->value.empty())
                    continue;
                m.payload->headers.push_back(Header{std::string(name), cut_to_chars(it->value, 256)});
            }
            placeholder.messages.push_back(std::move(m));
        }
        if (source->snippet)
            placeholder.snippet = cut_to_chars(*source->snippet, 1000);
    } else {
        GmailMessage m;
        m.id = "oversized-" + std::string(id);
        m.thread_id = std::string(id);
        m.internal_date = "0";
        m.payload = notice_payload();
        placeholder.messages.push_back(std::move(m));
    }

    auto converted = parvex_mime::gmail::parse_thread(placeholder);
    Thread thread;
    if (converted.ok()) {
        thread = std::move(converted).value();
    } else {
        // The placeholder is built to convert; should the conversion still refuse it, the
        // conversation is kept as a bare notice rather than lost.
        thread.id = std::string(id);
        parvex_model::mail::Message m;
        m.id = "oversized-" + std::string(id);
        m.body = std::string(kPlaceholderBody);
        thread.messages.push_back(std::move(m));
        usable = false;
    }
    thread.body_hydrated = true;
    thread.metadata_unavailable = usable ? std::nullopt : std::optional<bool>(true);
    thread.metadata_incomplete = incomplete ? std::optional<bool>(true) : std::nullopt;
    for (auto& m : thread.messages)
        m.content_state = parvex_model::mail::ContentState::Oversized;
    return thread;
}

std::vector<std::string> unique(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    std::set<std::string_view> seen;
    for (const auto& id : ids) {
        if (seen.insert(id).second)
            out.push_back(id);
    }
    return out;
}

json::Status read_json(const nlohmann::json& v, AttachmentBody& out) {
    json::FieldReader r(v);
    r.optional("data", out.data).defaulted("size", out.size);
    return r.finish();
}

}  // namespace parvex_gmail::mailbox

namespace parvex_gmail::client {

using mailbox::GmailThread;
using mailbox::Thread;
using parvex_base::Err;

std::optional<GmailThread> Answer<GmailThread>::decode(std::string_view text) {
    auto r = parvex_mime::gmail::read_thread(text);
    if (!r.ok())
        return std::nullopt;
    return std::move(r).value();
}

std::optional<mailbox::AttachmentBody> Answer<mailbox::AttachmentBody>::decode(
    std::string_view text) {
    auto r = parvex_base::json::read_text<mailbox::AttachmentBody>(
        text, parvex_base::json::Duplicates::Refuse);
    if (!r.ok())
        return std::nullopt;
    return std::move(r).value();
}

namespace {

std::string thread_path(std::string_view id) {
    return "users/me/threads/" + sync::path_segment(id);
}

}  // namespace

Task<GmailResult<Thread>> GmailClient::read_thread(std::string id, std::shared_ptr<Ticket> ticket) {
    auto self = shared_from_this();
    auto reading = safe_request<GmailThread>(thread_path(id), {{"format", "full"}}, std::nullopt,
                                             ticket, "GET", 120, 0);
    auto full = co_await std::move(reading);
    if (!full.ok()) {
        if (!mailbox::over_answer_limit(full.error()))
            co_return Err{std::move(full).error()};
        // The metadata fallback: the same ticket, so a promotion reaches it too.
        auto meta_reading = safe_request<GmailThread>(thread_path(id), mailbox::metadata_query(),
                                                      std::nullopt, ticket, "GET", 40, 0);
        auto meta = co_await std::move(meta_reading);
        if (!meta.ok()) {
            if (mailbox::over_answer_limit(meta.error()))
                co_return mailbox::oversized_thread(id, nullptr);
            co_return Err{std::move(meta).error()};
        }
        auto kept = mailbox::without_drafts(id, std::move(meta).value());
        if (!kept.ok())
            co_return Err{std::move(kept).error()};
        co_return mailbox::oversized_thread(id, &*kept);
    }
    auto kept = mailbox::without_drafts(id, std::move(full).value());
    if (!kept.ok())
        co_return Err{std::move(kept).error()};
    GmailThread thread = std::move(kept).value();
    auto hydrating = hydrate_bodies(thread, ticket);
    auto hydrated = co_await std::move(hydrating);
    if (!hydrated.ok())
        co_return Err{std::move(hydrated).error()};
    if (!*hydrated)
        co_return mailbox::oversized_thread(id, &thread);
    auto converted = parvex_mime::gmail::parse_thread(thread);
    if (!converted.ok())
        co_return Err{mailbox::conversion_error(converted.error())};
    if (mailbox::serialized_size(*converted) > mailbox::kThreadByteBudget)
        co_return mailbox::oversized_thread(id, &thread);
    co_return std::move(converted).value();
}

Task<GmailResult<Thread>> GmailClient::thread_with_ticket(std::string id,
                                                          std::shared_ptr<Ticket> ticket) {
    auto self = shared_from_this();
    auto task = read_thread(std::move(id), std::move(ticket));
    co_return co_await std::move(task);
}

Task<GmailResult<bool>> GmailClient::hydrate_bodies(GmailThread& thread,
                                                    std::shared_ptr<Ticket> ticket) {
    auto self = shared_from_this();
    mailbox::BodyWalk walk;
    for (const auto& m : thread.messages) {
        if (!m.payload)
            continue;
        std::vector<std::size_t> path;
        if (!walk.walk(*m.payload, 0, m.id, path))
            co_return false;
    }
    if (walk.targets.size() > mailbox::kMaxBodyFetches)
        co_return false;
    for (const auto& target : walk.targets) {
        if (target.message_id.empty())
            co_return Err{mailbox::invalid_read(std::string(mailbox::kNoMessageIdMessage))};
        auto* part = mailbox::part_at(thread, target);
        if (part == nullptr || !part->body || !part->body->attachment_id)
            continue;
        std::string path = "users/me/messages/" + sync::path_segment(target.message_id) +
                           "/attachments/" + sync::path_segment(*part->body->attachment_id);
        auto fetching = safe_request<mailbox::AttachmentBody>(std::move(path), {}, std::nullopt,
                                                             ticket, "GET", 20, 0);
        auto fetched = co_await std::move(fetching);
        if (!fetched.ok()) {
            if (mailbox::over_answer_limit(fetched.error()))
                co_return false;
            co_return Err{std::move(fetched).error()};
        }
        if (!fetched->data)
            co_return Err{mailbox::invalid_read(std::string(mailbox::kNoBodyMessage))};
        const auto length = mailbox::decoded_length(*fetched->data);
        if (length > fetched->size)
            walk.total += length - static_cast<std::size_t>(fetched->size);
        if (walk.total > mailbox::kThreadByteBudget)
            co_return false;
        // `thread` is the caller's and nothing else changes it while this runs.
        part->body->data = std::move(fetched->data);
    }
    co_return true;
}

Task<GmailResult<Thread>> GmailClient::thread_metadata(std::string id, std::uint32_t context) {
    auto self = shared_from_this();
    auto reading = safe_request<GmailThread>(thread_path(id), mailbox::metadata_query(),
                                             std::nullopt, Ticket::make(context), "GET", 40, 0);
    auto meta = co_await std::move(reading);
    if (!meta.ok()) {
        if (mailbox::over_answer_limit(meta.error()))
            co_return mailbox::oversized_thread(id, nullptr);
        co_return Err{std::move(meta).error()};
    }
    auto kept = mailbox::without_drafts(id, std::move(meta).value());
    if (!kept.ok())
        co_return Err{std::move(kept).error()};
    auto converted = parvex_mime::gmail::parse_thread(mailbox::headers_only(*kept));
    if (!converted.ok())
        co_return Err{mailbox::conversion_error(converted.error())};
    if (mailbox::serialized_size(*converted) > mailbox::kThreadByteBudget)
        co_return mailbox::oversized_thread(id, &*kept);
    Thread thread = std::move(converted).value();
    for (auto& m : thread.messages) {
        m.body.clear();
        m.html.reset();
        m.attachments.clear();
        m.content_state = parvex_model::mail::ContentState::Pending;
    }
    co_return thread;
}

Task<GmailResult<std::optional<Thread>>> GmailClient::metadata_or_deleted(std::string id,
                                                                          std::uint32_t context) {
    auto self = shared_from_this();
    auto reading = thread_metadata(std::move(id), context);
    auto read = co_await std::move(reading);
    if (!read.ok()) {
        if (read.error().status == 404)
            co_return std::optional<Thread>{};
        co_return Err{std::move(read).error()};
    }
    co_return std::optional<Thread>(std::move(read).value());
}

Task<GmailResult<sync::Fetched>> GmailClient::fetch_metadata(
    std::vector<std::string> ids, std::optional<std::set<std::string>> inbox,
    std::uint32_t context) {
    auto self = shared_from_this();
    sync::Fetched fetched;
    for (auto& id : mailbox::unique(ids)) {
        auto reading = metadata_or_deleted(id, context);
        auto read = co_await std::move(reading);
        if (!read.ok())
            co_return Err{std::move(read).error()};
        fetched.add(std::move(id), std::move(read).value(), inbox ? &*inbox : nullptr);
    }
    co_return fetched;
}

// ---- shared reads ----

namespace {

// Hands the outcome over to the followers when the leader goes away without one.
class LeaderGuard {
  public:
    LeaderGuard(std::string id, std::shared_ptr<mailbox::BodyReads> reads,
                mailbox::BodyReads::SharedRead entry)
        : id_(std::move(id)), reads_(std::move(reads)), entry_(std::move(entry)) {}
    LeaderGuard(const LeaderGuard&) = delete;
    LeaderGuard& operator=(const LeaderGuard&) = delete;
    ~LeaderGuard() {
        if (!armed_)
            return;
        remove_entry();
        {
            std::lock_guard lock(entry_.slot->mu);
            if (!entry_.slot->outcome) {
                entry_.slot->outcome =
                    GmailResult<Thread>(Err{GmailError::make(GmailErrorKind::Cancelled)});
            }
        }
        entry_.wake->notify_all();
    }

    // Publishes the leader's outcome: slot first, then the map, then the wake-up.
    void publish(const GmailResult<Thread>& outcome) {
        {
            std::lock_guard lock(entry_.slot->mu);
            entry_.slot->outcome = outcome;
        }
        armed_ = false;
        remove_entry();
        entry_.wake->notify_all();
    }

  private:
    void remove_entry() {
        std::lock_guard lock(reads_->mu);
        auto it = reads_->reads.find(id_);
        if (it != reads_->reads.end() && it->second.slot == entry_.slot)
            reads_->reads.erase(it);
    }

    std::string id_;
    std::shared_ptr<mailbox::BodyReads> reads_;
    mailbox::BodyReads::SharedRead entry_;
    bool armed_ = true;
};

}  // namespace

Task<GmailResult<Thread>> GmailClient::thread_shared(std::string id, std::uint32_t context,
                                                     std::function<bool()> cancelled) {
    auto self = shared_from_this();
    mailbox::BodyReads::SharedRead entry;
    bool leader = false;
    {
        std::lock_guard lock(body_reads_->mu);
        auto it = body_reads_->reads.find(id);
        if (it != body_reads_->reads.end()) {
            if ((context & requests::kUrgent) != 0)
                it->second.ticket->promote();
            entry = it->second;
        } else {
            leader = true;
            entry.ticket = Ticket::make(context);
            if (cancelled)
                entry.ticket->set_cancel_check(std::move(cancelled));
            entry.wake = std::make_shared<parvex_base::async::Notifier>();
            entry.slot = std::make_shared<mailbox::BodyReads::Slot>();
            body_reads_->reads.emplace(id, entry);
        }
    }
    if (!leader) {
        for (;;) {
            auto registration = entry.wake->register_waiter();
            {
                std::lock_guard lock(entry.slot->mu);
                if (entry.slot->outcome)
                    co_return *entry.slot->outcome;
            }
            auto waiting = registration.wait();
            co_await std::move(waiting);
        }
    }
    LeaderGuard guard(id, body_reads_, entry);
    auto reading = thread_with_ticket(id, entry.ticket);
    auto outcome = co_await std::move(reading);
    guard.publish(outcome);
    co_return outcome;
}

Task<GmailResult<Thread>> GmailClient::thread_shared(
    std::string id, std::uint32_t context, std::shared_ptr<const std::atomic<bool>> cancelled) {
    auto self = shared_from_this();
    std::function<bool()> check;
    if (cancelled)
        check = [flag = std::move(cancelled)] { return flag->load(std::memory_order_acquire); };
    auto task = thread_shared(std::move(id), context, std::move(check));
    co_return co_await std::move(task);
}

void GmailClient::promote_read(std::string_view id) {
    std::lock_guard lock(body_reads_->mu);
    auto it = body_reads_->reads.find(id);
    if (it != body_reads_->reads.end())
        it->second.ticket->promote();
}

}  // namespace parvex_gmail::client
