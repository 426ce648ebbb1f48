// The account's send identities: the last good list Gmail gave, cached in the store, refreshed
// in the background and on request; and the addresses that count as the user.
#include "parvex_core/sending/draft_sync.hpp"
#include "parvex_core/sending/reminders.hpp"

#include <parvex_base/json_read.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/lookups.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::draft_sync {

namespace ut = parvex_model::unicode_text;
using parvex_store::Connection;

namespace {

constexpr std::string_view kIdentitiesKey = "send-identities:";
// identity.refresh is work a user waits for.
constexpr std::uint32_t kRefreshContext = 0x000100;

// One metadata value, read on the read connection or through the writer.
Task<EngineResult<std::optional<std::string>>> read_value(const parvex_store::Store& store,
                                                          std::string key, bool from_reader) {
    auto reading = parvex_store::co_call(from_reader ? store.read_preference(std::move(key))
                                                     : store.preference(std::move(key)));
    auto value = co_await std::move(reading);
    if (!value.ok())
        co_return parvex_base::Err{EngineError(std::move(value).error())};
    co_return std::move(value).value();
}

// A name preference trimmed, none when absent or blank.
Task<EngineResult<std::optional<std::string>>> saved_name(const parvex_store::Store& store,
                                                          std::string key, bool from_reader) {
    auto reading = read_value(store, std::move(key), from_reader);
    auto value = co_await std::move(reading);
    if (!value.ok() || !*value)
        co_return value;
    const auto trimmed = ut::trim(**value);
    if (trimmed.empty())
        co_return std::optional<std::string>{};
    co_return std::optional<std::string>{std::string(trimmed)};
}

Task<EngineResult<std::optional<std::string>>> profile_name(const parvex_store::Store& store,
                                                            std::string account_id,
                                                            bool from_reader) {
    auto full = saved_name(store, "account-full-name:" + account_id, from_reader);
    auto name = co_await std::move(full);
    if (!name.ok() || *name)
        co_return name;
    auto first = saved_name(store, "account-first-name:" + account_id, from_reader);
    co_return co_await std::move(first);
}

}  // namespace

std::string identities_text(const std::vector<SendIdentity>& identities) {
    return parvex_base::json::to_text(identities);
}

std::optional<std::vector<SendIdentity>> read_identities_text(std::string_view text) {
    auto parsed = parvex_base::json::parse(text, parvex_base::json::Duplicates::LastWins);
    if (!parsed.ok() || !parsed->is_array())
        return std::nullopt;
    std::vector<SendIdentity> out;
    for (const auto& element : *parsed) {
        if (!element.is_object())
            return std::nullopt;
        SendIdentity identity;
        if (!parvex_gmail::drafts::read_json(element, identity).ok())
            return std::nullopt;
        out.push_back(std::move(identity));
    }
    return out;
}

Task<EngineResult<std::vector<SendIdentity>>> send_identities(Engine& engine,
                                                              std::string account_id,
                                                              bool from_reader) {
    using R = EngineResult<std::vector<SendIdentity>>;
    auto found = engine.session(account_id);
    if (!found.ok())
        co_return R{parvex_base::Err{std::move(found).error()}};
    const auto s = std::move(found).value();
    auto reading = read_value(engine.store(), std::string(kIdentitiesKey) + s->account_id,
                              from_reader);
    auto value = co_await std::move(reading);
    if (!value.ok())
        co_return R{parvex_base::Err{std::move(value).error()}};
    std::optional<std::vector<SendIdentity>> list;
    if (*value)
        list = read_identities_text(**value);
    if (!list)
        list = std::vector<SendIdentity>{SendIdentity{s->email, "", true, true}};
    auto unnamed = std::find_if(list->begin(), list->end(), [](const SendIdentity& i) {
        return i.is_primary && ut::is_blank(i.name);
    });
    if (unnamed != list->end()) {
        auto naming = profile_name(engine.store(), s->account_id, from_reader);
        auto name = co_await std::move(naming);
        if (!name.ok())
            co_return R{parvex_base::Err{std::move(name).error()}};
        if (*name)
            unnamed->name = std::move(**name);
    }
    co_return std::move(*list);
}

Task<EngineResult<std::vector<SendIdentity>>> fetch_identities(Engine& engine,
                                                               std::string account_id,
                                                               std::uint32_t context) {
    using R = EngineResult<std::vector<SendIdentity>>;
    auto found = engine.session(account_id);
    if (!found.ok())
        co_return R{parvex_base::Err{std::move(found).error()}};
    const auto s = std::move(found).value();
    auto client = s->gmail();
    if (!client)
        co_return R{parvex_base::Err{EngineError::not_connected()}};
    // Counted as an attempt before the request, so a failing account is not asked sooner.
    const std::int64_t now = engine.now();
    s->sync.with([now](background::SyncStatus& st) { st.identities_at = now; });
    auto asking = client->send_identities(s->email, context);
    auto identities = co_await std::move(asking);
    if (!identities.ok())
        co_return R{parvex_base::Err{EngineError(std::move(identities).error())}};
    std::string text = identities_text(*identities);
    const std::string key = std::string(kIdentitiesKey) + s->account_id;
    auto reading = read_value(engine.store(), key, false);
    auto current = co_await std::move(reading);
    if (!current.ok())
        co_return R{parvex_base::Err{std::move(current).error()}};
    if (*current == std::optional<std::string>(text))
        co_return std::move(identities).value();
    auto writing = parvex_store::co_call(engine.store().set_preference(key, std::move(text)));
    auto written = co_await std::move(writing);
    if (!written.ok())
        co_return R{parvex_base::Err{EngineError(std::move(written).error())}};
    engine.changed(s->account_id);
    co_return std::move(identities).value();
}

Task<EngineResult<std::vector<SendIdentity>>> refresh_identities(Engine& engine,
                                                                 std::string account_id) {
    auto fetching = fetch_identities(engine, account_id, kRefreshContext);
    auto fetched = co_await std::move(fetching);
    if (!fetched.ok())
        co_return fetched;
    auto reading = send_identities(engine, std::move(account_id), false);
    co_return co_await std::move(reading);
}

}  // namespace parvex_core::draft_sync

namespace parvex_core::reminders {

parvex_base::async::Task<EngineResult<std::set<std::string>>> own_addresses_from(engine::Engine& engine,
                                                             std::string account_id,
                                                             bool from_reader) {
    using R = EngineResult<std::set<std::string>>;
    auto found = engine.session(account_id);
    if (!found.ok())
        co_return R{parvex_base::Err{std::move(found).error()}};
    const auto s = std::move(found).value();
    parvex_store::StoreResult<std::set<std::string>> sent{std::set<std::string>{}};
    if (from_reader) {
        auto reading = parvex_store::co_read(
            engine.store(), [a = s->account_id](parvex_store::Connection& db) {
                return parvex_store::list_rows::read_sent_from_addresses(db, a);
            });
        sent = co_await std::move(reading);
    } else {
        auto reading = parvex_store::co_call(engine.store().sent_from_addresses(s->account_id));
        sent = co_await std::move(reading);
    }
    if (!sent.ok())
        co_return R{parvex_base::Err{EngineError(std::move(sent).error())}};
    std::set<std::string> own = std::move(sent).value();
    own.insert(parvex_model::unicode_text::lowercase(s->email));
    auto asking = draft_sync::send_identities(engine, s->account_id, from_reader);
    auto identities = co_await std::move(asking);
    if (identities.ok()) {
        for (const auto& i : *identities)
            own.insert(parvex_model::unicode_text::lowercase(i.email));
    }
    co_return own;
}

}  // namespace parvex_core::reminders
