// Attachment bytes, offline keeping, the automatic-download preferences and the ahead-of-time
// limit.
// g++ 12 reports a false -Wmismatched-new-delete on Asio coroutine frames inlined here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "parvex_core/documents/attachments.hpp"

#include <parvex_diagnostics/log.hpp>
#include <parvex_mime/base64.hpp>
#include <parvex_store/attachments.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>
#include <parvex_store/cache.hpp>

namespace parvex_core::attachments {

namespace {

constexpr parvex_diagnostics::Logger kAttachmentsLog{"attachments"};

constexpr std::string_view kDownloadsKey = "attachment-downloads";
constexpr std::string_view kDownloadBytesKey = "attachment-download-bytes";
constexpr std::chrono::seconds kReportFreshness{30};
constexpr std::uint64_t kReportFreshnessMs = 30'000;
constexpr std::int64_t kDayMs = 86'400'000;

using parvex_model::mail::Attachment;

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

bool offered_size(std::uint64_t bytes) {
    return bytes == 1'000'000 || bytes == 5'000'000 || bytes == 8'000'000;
}

Task<EngineResult<std::optional<std::string>>> read_store_preference(std::shared_ptr<Engine> engine,
                                                                     std::string key) {
    auto r_task = parvex_store::co_read(engine->store(),
                                        [key = std::move(key)](parvex_store::Connection& db) {
                                            return parvex_store::budget::preference(db, key);
                                        });
    auto r = co_await std::move(r_task);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return std::move(r).value();
}

Task<EngineResult<void>> write_store_preference(std::shared_ptr<Engine> engine, std::string key,
                                                std::string value) {
    auto r_task = parvex_store::co_atomic(
        engine->store(),
        [key = std::move(key), value = std::move(value)](parvex_store::Connection& db) {
            return parvex_store::budget::set_preference(db, key, value);
        });
    auto r = co_await std::move(r_task);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return parvex_base::ok_void<EngineError>();
}

}  // namespace

Task<EngineResult<std::optional<Bytes>>> stored_attachment(std::shared_ptr<Engine> engine,
                                                           std::string account_id,
                                                           Attachment attachment) {
    using Out = std::optional<Bytes>;
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    if (attachment.local_id) {
        parvex_model::draft::DraftAttachment upload{
            *attachment.local_id, attachment.name, attachment.size,
            attachment.content_type.value_or("application/octet-stream")};
        auto bytes_task = parvex_store::co_with(
            engine->store(),
            [account_id, upload = std::move(upload)](parvex_store::Connection& db) {
                return parvex_store::attachments::attachment(db, account_id, upload);
            });
        auto bytes = co_await std::move(bytes_task);
        // A missing or mismatched upload is no failure: the next source is tried.
        if (bytes.ok())
            co_return Out{std::move(bytes).value()};
    }
    if (attachment.inline_data) {
        auto decoded = parvex_mime::base64::decode_url(*attachment.inline_data);
        if (!decoded)
            co_return parvex_base::Err{
                EngineError::user_facing(std::string(kInvalidAttachmentText))};
        co_return Out{bytes_of(*decoded)};
    }
    if (!attachment.part_id || attachment.part_id->empty())
        co_return Out{};
    auto kept_task = parvex_store::co_read(
        engine->store(),
        [account_id, attachment = std::move(attachment)](parvex_store::Connection& db) {
            return parvex_store::parts::read_kept_part_in(db, account_id, attachment);
        });
    auto kept = co_await std::move(kept_task);
    if (!kept.ok())
        co_return parvex_base::Err{EngineError(std::move(kept).error())};
    co_return std::move(kept).value();
}

Task<EngineResult<ReadAttachment>> read_attachment(std::shared_ptr<Engine> engine,
                                                   documents::Services& services,
                                                   std::string account_id, Attachment attachment,
                                                   std::uint32_t context) {
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    if (attachment.size > kAttachmentLimit)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kTooLargeText))};
    auto local_task = stored_attachment(engine, account_id, attachment);
    auto local = co_await std::move(local_task);
    if (!local.ok())
        co_return parvex_base::Err{std::move(local).error()};
    if (*local)
        co_return ReadAttachment{std::move(**local), false};
    auto client = (*session)->gmail();
    if (!client || !services.fetch)
        co_return parvex_base::Err{EngineError::not_connected()};
    auto verified_task = client->verify_identity(context);
    auto verified = co_await std::move(verified_task);
    if (!verified.ok())
        co_return parvex_base::Err{EngineError(std::move(verified).error())};
    auto fetched_task = services.fetch(client, attachment.message_id, attachment.id, context);
    auto fetched = co_await std::move(fetched_task);
    if (!fetched.ok())
        co_return parvex_base::Err{std::move(fetched).error()};
    if (fetched->size() > kAttachmentLimit)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kTooLargeText))};
    co_return ReadAttachment{bytes_of(*fetched), true};
}

Task<EngineResult<Bytes>> attachment_bytes(std::shared_ptr<Engine> engine,
                                           documents::Services& services, std::string account_id,
                                           Attachment attachment, std::uint8_t flag) {
    auto read_task = read_attachment(std::move(engine), services, std::move(account_id),
                                     std::move(attachment), request_context(0, flag, 0));
    auto read = co_await std::move(read_task);
    if (!read.ok())
        co_return parvex_base::Err{std::move(read).error()};
    co_return std::move(read->bytes);
}

Task<void> keep_parts(std::shared_ptr<Engine> engine, std::string account_id,
                      std::string message_id, std::vector<KeptPart> parts) {
    auto r_task = parvex_store::co_atomic(
        engine->store(), [account_id, message_id = std::move(message_id),
                          parts = std::move(parts)](parvex_store::Connection& db) mutable {
            return parvex_store::parts::save_parts(db, account_id, message_id, std::move(parts),
                                                      true);
        });
    auto r = co_await std::move(r_task);
    if (!r.ok()) {
        kAttachmentsLog.warn("keep_parts_failed",
                             {{"account_id", account_id},
                              {"outcome", "failed"},
                              {"error_kind", error::store_error_kind(r.error())}});
    }
}

DownloadPolicy parse_download_policy(const std::optional<std::string>& stored) {
    if (stored && *stored == "always")
        return DownloadPolicy::Always;
    if (stored && *stored == "never")
        return DownloadPolicy::Never;
    return DownloadPolicy::Unmetered;
}

std::uint64_t parse_download_bytes(const std::optional<std::string>& stored) {
    if (!stored)
        return kDefaultDownloadBytes;
    std::string_view text = *stored;
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return kDefaultDownloadBytes;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return kDefaultDownloadBytes;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return kDefaultDownloadBytes;
        value = value * 10 + digit;
    }
    return offered_size(value) ? value : kDefaultDownloadBytes;
}

std::string_view policy_text(DownloadPolicy policy) {
    switch (policy) {
        case DownloadPolicy::Always:
            return "always";
        case DownloadPolicy::Never:
            return "never";
        case DownloadPolicy::Unmetered:
            break;
    }
    return "unmetered";
}

Task<EngineResult<std::pair<DownloadPolicy, std::uint64_t>>> attachment_downloads(
    std::shared_ptr<Engine> engine) {
    auto policy_task = read_store_preference(engine, std::string(kDownloadsKey));
    auto policy = co_await std::move(policy_task);
    if (!policy.ok())
        co_return parvex_base::Err{std::move(policy).error()};
    auto bytes_task = read_store_preference(engine, std::string(kDownloadBytesKey));
    auto bytes = co_await std::move(bytes_task);
    if (!bytes.ok())
        co_return parvex_base::Err{std::move(bytes).error()};
    co_return std::pair{parse_download_policy(*policy), parse_download_bytes(*bytes)};
}

Task<EngineResult<void>> set_attachment_downloads(std::shared_ptr<Engine> engine,
                                                  DownloadPolicy policy) {
    auto awaited_37 = write_store_preference(std::move(engine), std::string(kDownloadsKey),
                                             std::string(policy_text(policy)));
    co_return co_await std::move(awaited_37);
}

Task<EngineResult<void>> set_attachment_download_bytes(std::shared_ptr<Engine> engine,
                                                       std::uint64_t bytes) {
    if (!offered_size(bytes))
        co_return parvex_base::Err{EngineError::user_facing(std::string(kUnofferedSizeText))};
    auto awaited_38 = write_store_preference(std::move(engine), std::string(kDownloadBytesKey),
                                             std::to_string(bytes));
    co_return co_await std::move(awaited_38);
}

void note_network(documents::Services& services, NetworkKind network, std::int64_t wall_ms) {
    const auto now = services.clock->elapsed();
    services.network.set(NetworkNote{network, wall_ms, now});
}

std::optional<std::uint64_t> limit_for(NetworkKind network, DownloadPolicy policy,
                                       std::uint64_t bytes) {
    if (policy == DownloadPolicy::Never)
        return std::nullopt;
    switch (network) {
        case NetworkKind::Constrained:
            return std::nullopt;
        case NetworkKind::Metered:
            if (policy != DownloadPolicy::Always)
                return std::nullopt;
            return std::min(bytes, kMeteredCap);
        case NetworkKind::Unmetered:
            break;
    }
    return bytes;
}

Task<EngineResult<std::optional<std::uint64_t>>> ahead_limit(std::shared_ptr<Engine> engine,
                                                             documents::Services& services,
                                                             std::string account_id,
                                                             std::int64_t newest) {
    using Out = std::optional<std::uint64_t>;
    const auto note = services.network.get();
    if (!note)
        co_return Out{};
    const auto now = services.clock->elapsed();
    const auto elapsed = now > note->recorded ? now - note->recorded : std::chrono::nanoseconds{0};
    if (elapsed > kReportFreshness)
        co_return Out{};
    const std::int64_t wall = std::max<std::int64_t>(services.clock->wall_ms(), 0);
    const std::uint64_t age =
        static_cast<std::uint64_t>(wall) - static_cast<std::uint64_t>(note->wall_ms);
    if (age > kReportFreshnessMs)
        co_return Out{};
    auto prefs_task = attachment_downloads(engine);
    auto prefs = co_await std::move(prefs_task);
    if (!prefs.ok())
        co_return parvex_base::Err{std::move(prefs).error()};
    const Out limit = limit_for(note->network, prefs->first, prefs->second);
    if (!limit)
        co_return Out{};
    auto awaited_40 =
        parvex_store::co_with(engine->store(), [account_id](parvex_store::Connection& db) {
            return parvex_store::cache::cache_settings(db, account_id);
        });
    auto settings = co_await std::move(awaited_40);
    if (!settings.ok())
        co_return parvex_base::Err{EngineError(std::move(settings).error())};
    if (settings->paused || settings->until_sign_in)
        co_return Out{};
    if (settings->range.days) {
        const std::int64_t cutoff =
            wall - static_cast<std::int64_t>(*settings->range.days) * kDayMs;
        if (newest < cutoff)
            co_return Out{};
    }
    co_return limit;
}

}  // namespace parvex_core::attachments
