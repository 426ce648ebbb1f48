// The iCalendar text of invitation parts: read from the attachment, and kept in the store so
// that the reader never waits for Gmail.
#include "parvex_core/sending/calendar.hpp"

#include "parvex_core/documents/attachments.hpp"

#include <parvex_gmail/drafts.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/awaitable.hpp>

#include <algorithm>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::calendar {

namespace {

// The middle byte of the request context of a Gmail read of a calendar part.
constexpr std::uint8_t kCalendarReadFlag = 1;
constexpr std::int64_t kFillClaimMs = 60'000;
constexpr std::int64_t kFillBackoffCapMs = 3'600'000;

// The bytes as UTF-8 text, each byte that does not start a well-formed sequence as U+FFFD.
std::string lossy_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();)
        parvex_model::unicode_text::append_utf8(out, parvex_model::unicode_text::next_char(bytes, i));
    return out;
}

std::int64_t fill_backoff(std::uint32_t failures) {
    const std::uint32_t doublings = std::min<std::uint32_t>(failures, 6);
    return std::min<std::int64_t>(kFillClaimMs << doublings, kFillBackoffCapMs);
}

}  // namespace

std::string calendar_cache_key(std::string_view account_id, const Attachment& attachment) {
    return "calendar-text:" + std::string(account_id) + ":" + attachment.message_id + ":" +
           attachment.id;
}

Task<EngineResult<std::optional<std::string>>> calendar_text(Engine& engine,
                                                             std::string account_id,
                                                             Attachment attachment) {
    using R = EngineResult<std::optional<std::string>>;
    if (attachment.size > kCalendarTextLimit)
        co_return std::optional<std::string>{};
    if (attachment.inline_data && attachment.inline_data->size() > kCalendarInlineLimit)
        co_return std::optional<std::string>{};
    // The engine's one reading of attachment bytes: a draft upload, the inline data or a kept
    // part, else Gmail; with its limits and failure texts.
    auto reading = attachments::attachment_bytes(engine.shared_from_this(), engine.documents(),
                                                 std::move(account_id), std::move(attachment),
                                                 kCalendarReadFlag);
    auto bytes = co_await std::move(reading);
    if (!bytes.ok())
        co_return R{parvex_base::Err{std::move(bytes).error()}};
    if (bytes->size() > kCalendarTextLimit)
        co_return std::optional<std::string>{};
    co_return std::optional<std::string>{
        lossy_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))};
}

Task<EngineResult<std::optional<std::string>>> calendar_text_cached(Engine& engine,
                                                                    std::string account_id,
                                                                    Attachment attachment) {
    using R = EngineResult<std::optional<std::string>>;
    if (attachment.size > kCalendarTextLimit)
        co_return std::optional<std::string>{};
    if (attachment.inline_data) {
        if (attachment.inline_data->size() > kCalendarInlineLimit)
            co_return std::optional<std::string>{};
        auto decoded = parvex_gmail::drafts::decode_base64url(*attachment.inline_data);
        if (!decoded || decoded->size() > kCalendarTextLimit)
            co_return std::optional<std::string>{};
        co_return std::optional<std::string>{lossy_text(*decoded)};
    }
    auto reading = parvex_store::co_call(
        engine.store().preference(calendar_cache_key(account_id, attachment)));
    auto cached = co_await std::move(reading);
    if (!cached.ok())
        co_return R{parvex_base::Err{EngineError(std::move(cached).error())}};
    co_return std::move(cached).value();
}

Task<EngineResult<std::optional<std::string>>> fill_calendar_cache(Engine& engine,
                                                                   std::string account_id,
                                                                   Attachment attachment) {
    using R = EngineResult<std::optional<std::string>>;
    const std::string key = calendar_cache_key(account_id, attachment);
    const std::int64_t now = engine.now();
    using FillMap = std::map<std::string, std::pair<std::int64_t, std::uint32_t>>;
    const std::optional<std::uint32_t> claimed = engine.calendar_fill.with(
        [&](FillMap& fills) -> std::optional<std::uint32_t> {
            auto& entry = fills[key];  // a new entry: no wait, no failures
            if (entry.first > now)
                return std::nullopt;
            entry.first = now + kFillClaimMs;
            return entry.second;
        });
    if (!claimed)
        co_return std::optional<std::string>{};
    const std::uint32_t failures = *claimed;
    auto reading = calendar_text(engine, account_id, attachment);
    auto text = co_await std::move(reading);
    if (!text.ok()) {
        engine.calendar_fill.with([&](FillMap& fills) {
            fills[key] = {now + fill_backoff(failures), failures + 1};
        });
        co_return text;
    }
    if (!*text)
        co_return text;  // too large: the claim keeps it from being fetched again for a while
    auto storing = parvex_store::co_call(engine.store().set_preference(key, **text));
    auto stored = co_await std::move(storing);
    if (!stored.ok())
        co_return R{parvex_base::Err{EngineError(std::move(stored).error())}};
    engine.calendar_fill.with([&](FillMap& fills) { fills.erase(key); });
    co_return text;
}

Task<void> refresh_invite(std::shared_ptr<Engine> engine, std::string account_id,
                          Message message) {
    for (const auto& a : message.attachments) {
        std::optional<std::string_view> type;
        if (a.content_type)
            type = *a.content_type;
        if (!parvex_mime::calendar::is_calendar_part(a.name, type))
            continue;
        auto reading = calendar_text_cached(*engine, account_id, a);
        auto cached = co_await std::move(reading);
        if (!cached.ok() || *cached)
            continue;
        auto filling = fill_calendar_cache(*engine, account_id, a);
        auto filled = co_await std::move(filling);
        if (filled.ok() && *filled && parvex_mime::calendar::parse_invite(**filled)) {
            engine->changed(account_id);
            co_return;
        }
    }
}

}  // namespace parvex_core::calendar
