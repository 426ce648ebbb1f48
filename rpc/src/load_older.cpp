// Loading older mail: the next older page (five conversations) of the current account's whole
// conversation list into the local store, continuing where the last call stopped, and the offline
// cache's status that the answer carries.
#include <parvex_gmail/sync.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/cache.hpp>
#include <parvex_store/cache_budget.hpp>
#include <parvex_store/cursor.hpp>
#include <parvex_store/list_rows.hpp>
#include <parvex_store/mailbox.hpp>

#include "parvex_rpc/mail_rpc.hpp"

namespace parvex_rpc::rpc {

namespace {

// The walk's Gmail requests: foreground work the user waits for.
constexpr std::uint32_t kOlderContext = 0x010000;
constexpr std::uint32_t kOlderListCost = 10;

using parvex_core::EngineError;
using parvex_core::EngineResult;
using parvex_model::sync::SyncCursor;

parvex_protocol::OfflineRange older_wire_range(const parvex_model::cache::OfflineRange& r) {
    return r.is_all() ? parvex_protocol::OfflineRange::all()
                      : parvex_protocol::OfflineRange::days(*r.days);
}

}  // namespace

// The page step itself; holds both of the session's mailbox locks for the fetch and the store.
Task<EngineResult<void>> load_older(std::shared_ptr<Engine> engine, std::string account_id) {
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    auto s = std::move(session).value();
    if (!s->gmail())
        co_return parvex_base::Err{EngineError::not_connected()};
    auto sync_guard = co_await s->sync_lock.lock();
    auto mailbox_guard = co_await s->mailbox_lock.lock();
    auto client = s->gmail();
    if (!client)
        co_return parvex_base::Err{EngineError::not_connected()};
    auto cursor_reading = parvex_store::co_with(
        engine->store(),
        [account_id](parvex_store::Connection& db) { return parvex_store::cursor::cursor(db, account_id); });
    auto cursor = co_await std::move(cursor_reading);
    if (!cursor.ok())
        co_return parvex_base::Err{EngineError(std::move(cursor).error())};
    auto verifying = engine->verify_identity(client, kOlderContext);
    auto verified = co_await std::move(verifying);
    if (!verified.ok())
        co_return parvex_base::Err{std::move(verified).error()};
    auto known_reading = parvex_store::co_read(
        engine->store(), [account_id](parvex_store::Connection& db) {
            return parvex_store::mailbox::known_ids(db, account_id);
        });
    auto known = co_await std::move(known_reading);
    if (!known.ok())
        co_return parvex_base::Err{EngineError(std::move(known).error())};
    const std::set<std::string> stored(known->first.begin(), known->first.end());

    SyncCursor next = *cursor;
    std::vector<parvex_model::mail::Thread> fetched;
    if (!cursor->complete.value_or(false)) {
        parvex_gmail::client::Query query = {{"maxResults", "5"}, {"includeSpamTrash", "true"}};
        const auto& token = cursor->older_page_token;
        if (token)
            query.emplace_back("pageToken", *token);
        auto listing_request = client->get<parvex_gmail::sync::ThreadList>(
            "users/me/threads", std::move(query), kOlderListCost, kOlderContext);
        auto listing = co_await std::move(listing_request);
        if (!listing.ok())
            co_return parvex_base::Err{EngineError(std::move(listing).error())};
        auto checked = parvex_gmail::sync::next_token(
            listing->next_page_token,
            token ? std::optional<std::string_view>(*token) : std::nullopt,
            cursor->older_previous_tokens);
        if (!checked.ok())
            co_return parvex_base::Err{EngineError(std::move(checked).error())};
        std::vector<std::string> missing;
        auto listed = parvex_gmail::sync::thread_ids(listing->threads);
        for (auto& id : listed) {
            if (!stored.contains(id) && std::find(missing.begin(), missing.end(), id) == missing.end())
                missing.push_back(std::move(id));
        }
        if (!missing.empty()) {
            auto fetching =
                client->fetch_metadata(std::move(missing), std::nullopt, kOlderContext);
            auto metadata = co_await std::move(fetching);
            if (!metadata.ok())
                co_return parvex_base::Err{EngineError(std::move(metadata).error())};
            fetched = std::move(metadata->threads);
        }
        if (!*checked) {
            next.complete = true;
            next.older_page_token.reset();
        } else {
            auto previous = cursor->older_previous_tokens.value_or(std::vector<std::string>{});
            if (token)
                previous.push_back(*token);
            next.older_previous_tokens = std::move(previous);
            next.older_page_token = *checked;
            next.complete = false;
        }
    }
    auto writing = parvex_store::co_atomic(
        engine->store(),
        [account_id, fetched = std::move(fetched), next, now = client->now(),
         overlay = engine->store().overlay()](parvex_store::Connection& db) {
            return parvex_store::mailbox::apply_sync(db, account_id, fetched, {}, next, now,
                                                     overlay);
        });
    auto written = co_await std::move(writing);
    if (!written.ok())
        co_return parvex_base::Err{EngineError(std::move(written).error())};
    if (!written->threads.empty())
        engine->changed(account_id);
    co_return EngineResult<void>{};
}

Task<RpcResult<parvex_protocol::CacheSettings>> MailRpc::cache_settings_of(std::string id) {
    if (id.empty())
        co_return parvex_protocol::CacheSettings{};
    auto reading = parvex_store::co_read(
        engine_->store(),
        [id](parvex_store::Connection& db) { return parvex_store::cache::cache_settings(db, id); });
    auto stored = co_await std::move(reading);
    if (!stored.ok())
        co_return parvex_base::Err{RpcError::internal(stored.error().message())};
    co_return parvex_protocol::CacheSettings{older_wire_range(stored->range), stored->paused};
}

Task<RpcResult<parvex_protocol::snapshot::CacheStatus>> MailRpc::cache_status_of(
    std::string id, std::optional<parvex_store::list_rows::CacheFlags> flags) {
    auto usage_reading = parvex_store::co_read(
        engine_->store(),
        [](parvex_store::Connection& db) { return parvex_store::cache_budget::cache_usage(db); });
    auto usage = co_await std::move(usage_reading);
    if (!usage.ok())
        co_return parvex_base::Err{RpcError::internal(usage.error().message())};
    auto settings_reading = cache_settings_of(id);
    auto settings = co_await std::move(settings_reading);
    if (!settings.ok())
        co_return parvex_base::Err{std::move(settings).error()};
    parvex_protocol::snapshot::CacheStatus out;
    out.user_facing = true;
    out.range = settings->range;
    out.stored_threads = static_cast<std::uint64_t>(std::max<std::int64_t>(usage->threads, 0));
    out.used_bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(usage->bytes, 0));
    out.max_bytes = usage->byte_limit;
    if (id.empty()) {
        out.state = "idle";
        out.inbox_complete = true;
        out.can_load_more = false;
        co_return out;
    }
    auto session = engine_->session(id);
    if (!session.ok())
        co_return parvex_base::Err{RpcError::from(session.error())};
    if (!flags) {
        auto flags_reading = parvex_store::co_read(
            engine_->store(),
            [id](parvex_store::Connection& db) { return parvex_store::list_rows::read_cache_flags(db, id); });
        auto read = co_await std::move(flags_reading);
        if (!read.ok())
            co_return parvex_base::Err{RpcError::internal(read.error().message())};
        flags = *read;
    }
    auto status_reading = engine_->cache_status_with_session_flags(*session, *flags);
    auto status = co_await std::move(status_reading);
    if (!status.ok())
        co_return parvex_base::Err{RpcError::from(status.error())};
    out.state = status->state;
    out.message = status->message;
    out.inbox_complete = status->inbox_complete;
    out.can_load_more = status->can_load_more;
    co_return out;
}

Task<RpcResult<parvex_protocol::accounts::CacheStatusResult>> MailRpc::cache_load_older(
    const nlohmann::json& params) {
    auto p = co_await account_params<parvex_protocol::AccountParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::string id = account_id();
    auto loading = load_older(engine_, id);
    auto loaded = co_await std::move(loading);
    if (!loaded.ok())
        co_return parvex_base::Err{RpcError::from(loaded.error())};
    auto status_reading = cache_status_of(id, std::nullopt);
    auto status = co_await std::move(status_reading);
    if (!status.ok())
        co_return parvex_base::Err{std::move(status).error()};
    co_return parvex_protocol::accounts::CacheStatusResult{id, shared_->revision(),
                                                           std::move(status).value()};
}

}  // namespace parvex_rpc::rpc
