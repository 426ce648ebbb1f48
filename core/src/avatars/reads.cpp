#include "parvex_core/avatars/reads.hpp"

#include "parvex_core/avatars/demo.hpp"
#include "parvex_core/avatars/target.hpp"
#include "parvex_core/avatars/worker.hpp"
#include "parvex_core/engine/engine.hpp"

#include <parvex_mime/base64.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/avatars.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>

namespace parvex_core::avatars {

namespace {
using parvex_store::Connection;
}  // namespace

Task<EngineResult<std::optional<std::string>>> cached_png(std::shared_ptr<engine::Engine> engine,
                                                          std::string key) {
    const std::int64_t now = engine->now();
    auto job = [key = std::move(key), now](Connection& db) {
        return parvex_store::avatars::avatar(db, key, now);
    };
    auto reading = parvex_store::co_read(engine->store(), std::move(job));
    auto row = co_await std::move(reading);
    if (!row.ok())
        co_return parvex_base::Err{EngineError(std::move(row).error())};
    if (!row->has_value() || !(*row)->png)
        co_return std::optional<std::string>{};
    const auto& png = *(*row)->png;
    co_return std::optional<std::string>{parvex_mime::base64::encode(
        std::string_view(reinterpret_cast<const char*>(png.data()), png.size()))};
}

Task<EngineResult<bool>> sender_logos(std::shared_ptr<engine::Engine> engine) {
    auto job = [](Connection& db) { return parvex_store::avatars::sender_logos(db); };
    auto reading = parvex_store::co_read(engine->store(), std::move(job));
    auto on = co_await std::move(reading);
    if (!on.ok())
        co_return parvex_base::Err{EngineError(std::move(on).error())};
    co_return *on;
}

Task<EngineResult<std::optional<std::string>>> sender_avatar(
    std::shared_ptr<engine::Engine> engine, std::string account_id,
    parvex_model::mail::Message message) {
    SenderAvatars page;
    auto picturing = sender_avatar(std::move(engine), std::move(account_id), message, page);
    co_return co_await std::move(picturing);
}

Task<EngineResult<std::optional<std::string>>> sender_avatar(
    std::shared_ptr<engine::Engine> engine, std::string account_id,
    const parvex_model::mail::Message& message, SenderAvatars& page) {
    if (!page.logos) {
        auto asking = sender_logos(engine);
        auto on = co_await std::move(asking);
        if (!on.ok())
            co_return parvex_base::Err{std::move(on).error()};
        page.logos = *on;
    }
    if (!*page.logos)
        co_return std::optional<std::string>{};
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    if ((*session)->mode == "demo")
        co_return demo::demo_logo(message.email);
    auto target = target::sender_target(message);
    if (!target)
        co_return std::optional<std::string>{};
    std::string key = std::string(kSenderPrefix) + target->site;
    if (auto it = page.pictures.find(key); it != page.pictures.end())
        co_return it->second;
    auto reading = cached_png(engine, key);
    auto png = co_await std::move(reading);
    if (png.ok())
        page.pictures.emplace(std::move(key), *png);
    co_return png;
}

Task<EngineResult<std::optional<std::string>>> account_avatar(
    std::shared_ptr<engine::Engine> engine, std::string account_id) {
    if (account_id == "demo")
        co_return std::optional<std::string>{demo::demo_account_picture()};
    auto reading = cached_png(engine, std::string(kAccountPrefix) + account_id);
    co_return co_await std::move(reading);
}

Task<EngineResult<std::optional<std::string>>> saved_name(std::shared_ptr<engine::Engine> engine,
                                                           std::string key, bool read_connection) {
    parvex_store::StoreResult<std::optional<std::string>> value = std::optional<std::string>{};
    if (read_connection) {
        auto job = [key = std::move(key)](Connection& db) {
            return parvex_store::budget::preference(db, key);
        };
        auto reading = parvex_store::co_read(engine->store(), std::move(job));
        value = co_await std::move(reading);
    } else {
        auto reading = parvex_store::co_call(engine->store().preference(std::move(key)));
        value = co_await std::move(reading);
    }
    if (!value.ok())
        co_return parvex_base::Err{EngineError(std::move(value).error())};
    if (!value->has_value())
        co_return std::optional<std::string>{};
    const std::string_view trimmed = parvex_model::unicode_text::trim(**value);
    if (trimmed.empty())
        co_return std::optional<std::string>{};
    co_return std::optional<std::string>{std::string(trimmed)};
}

Task<EngineResult<std::optional<std::string>>> profile_name(
    std::shared_ptr<engine::Engine> engine, std::string account_id, bool read_connection) {
    auto full = saved_name(engine, std::string(kFullNamePrefix) + account_id, read_connection);
    auto name = co_await std::move(full);
    if (!name.ok() || name->has_value())
        co_return name;
    auto first = saved_name(engine, std::string(kFirstNamePrefix) + account_id, read_connection);
    co_return co_await std::move(first);
}

Task<EngineResult<std::optional<std::string>>> account_first_name(
    std::shared_ptr<engine::Engine> engine, std::string account_id, bool read_connection) {
    auto first = saved_name(engine, std::string(kFirstNamePrefix) + account_id, read_connection);
    co_return co_await std::move(first);
}

}  // namespace parvex_core::avatars
