// Accounts on the wire: the snapshot's account summaries, the engine's capabilities, the Google
// sign-in in progress and the sync status; the parameters of the account methods; and the
// `state.changed` notification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "parvex_protocol/settings.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::snapshot {

// `mode`, the sign-in `kind` and `state`, and the sync `state` and `severity` are text: the words
// the engine writes are given beside each field, and a reader keeps any other word.
struct AccountSummary {
    std::string id;
    std::string email;
    std::string mode;  // "gmail" or "demo"
    std::string display_name;
    std::optional<std::string> avatar_png;  // standard Base64 of a PNG; written as null
    bool signed_out = false;                // defaulted
    friend bool operator==(const AccountSummary&, const AccountSummary&) = default;
};

struct Capabilities {
    bool can_connect_gmail = false;
    bool account_settings = true;  // defaulted (false when missing)
    bool compose_account = true;   // defaulted (false when missing)
    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

struct ConnectOperation {
    std::string id;
    std::string kind = "connect";
    std::string state;  // "running", "succeeded" or "failed"
    std::string message;
    std::optional<std::string> details;            // left out when empty
    std::optional<std::string> authorization_url;  // left out when empty; written as a pair
    std::optional<std::string> callback_scheme;    // left out when empty; written as a pair
    friend bool operator==(const ConnectOperation&, const ConnectOperation&) = default;
};

struct SyncStatus {
    std::string state = "idle";  // "idle", "syncing" or "error"
    std::string message;
    std::uint64_t received = 0;
    bool user_facing = true;
    std::optional<std::string> severity;       // "action", "blocked", "transient"; written as null
    std::optional<std::int64_t> last_success;  // left out when empty
    std::optional<std::int64_t> next_attempt;  // left out when empty
    friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

json::Status read_json(const nlohmann::json& v, AccountSummary& out);
json::Status read_json(const nlohmann::json& v, Capabilities& out);
json::Status read_json(const nlohmann::json& v, ConnectOperation& out);
json::Status read_json(const nlohmann::json& v, SyncStatus& out);
void write_json(json::Writer& w, const AccountSummary& account);
void write_json(json::Writer& w, const Capabilities& capabilities);
// `authorizationUrl` and `callbackScheme` are written only together: holding one alone writes
// neither.
void write_json(json::Writer& w, const ConnectOperation& operation);
void write_json(json::Writer& w, const SyncStatus& status);

}  // namespace parvex_protocol::snapshot

namespace parvex_protocol::accounts {

struct AccountSwitchParams {
    std::string account_id;
    std::string target_account_id;
    std::optional<std::string> folder;
    std::optional<std::string> split;
    std::optional<std::int64_t> limit;
    std::optional<bool> include_drafts;
    friend bool operator==(const AccountSwitchParams&, const AccountSwitchParams&) = default;
};

struct AccountDisconnectParams {
    std::string account_id;
    std::optional<std::string> target_account_id;
    friend bool operator==(const AccountDisconnectParams&,
                           const AccountDisconnectParams&) = default;
};

// `operationId` keeps its three states end to end: left out, null, or an id.
struct ConnectCancelParams {
    std::string account_id;
    MaybeNull<std::string> operation_id;
    friend bool operator==(const ConnectCancelParams&, const ConnectCancelParams&) = default;
};

struct OperationParams {
    std::string account_id;
    std::string operation_id;
    friend bool operator==(const OperationParams&, const OperationParams&) = default;
};

struct NoticeClearParams {
    std::string account_id;
    std::optional<std::string> notice_id;
    friend bool operator==(const NoticeClearParams&, const NoticeClearParams&) = default;
};

struct NotificationsAckParams {
    std::string account_id;
    std::int64_t through = 0;
    friend bool operator==(const NotificationsAckParams&, const NotificationsAckParams&) = default;
};

struct SetFrontmostParams {
    bool frontmost = false;
    friend bool operator==(const SetFrontmostParams&, const SetFrontmostParams&) = default;
};

struct SetNetworkParams {
    snapshot::Network network = snapshot::Network::Unmetered;
    friend bool operator==(const SetNetworkParams&, const SetNetworkParams&) = default;
};

struct CacheLimitParams {
    std::string account_id;
    std::int64_t bytes = 0;
    friend bool operator==(const CacheLimitParams&, const CacheLimitParams&) = default;
};

struct CacheSetParams {
    std::string account_id;
    OfflineRange range;
    bool paused = false;
    friend bool operator==(const CacheSetParams&, const CacheSetParams&) = default;
};

// The params of the "state.changed" notification.
struct StateChanged {
    std::string account_id;
    std::uint64_t revision = 0;
    friend bool operator==(const StateChanged&, const StateChanged&) = default;
};

inline constexpr std::string_view kStateChangedMethod = "state.changed";

json::Status read_json(const nlohmann::json& v, AccountSwitchParams& out);
json::Status read_json(const nlohmann::json& v, AccountDisconnectParams& out);
json::Status read_json(const nlohmann::json& v, ConnectCancelParams& out);
json::Status read_json(const nlohmann::json& v, OperationParams& out);
json::Status read_json(const nlohmann::json& v, NoticeClearParams& out);
json::Status read_json(const nlohmann::json& v, NotificationsAckParams& out);
json::Status read_json(const nlohmann::json& v, SetFrontmostParams& out);
json::Status read_json(const nlohmann::json& v, SetNetworkParams& out);
json::Status read_json(const nlohmann::json& v, CacheLimitParams& out);
json::Status read_json(const nlohmann::json& v, CacheSetParams& out);
// StateChanged is a result-like record: extra keys are skipped.
json::Status read_json(const nlohmann::json& v, StateChanged& out);
void write_json(json::Writer& w, const AccountSwitchParams& p);
void write_json(json::Writer& w, const AccountDisconnectParams& p);
void write_json(json::Writer& w, const ConnectCancelParams& p);
void write_json(json::Writer& w, const OperationParams& p);
void write_json(json::Writer& w, const NoticeClearParams& p);
void write_json(json::Writer& w, const NotificationsAckParams& p);
void write_json(json::Writer& w, const SetFrontmostParams& p);
void write_json(json::Writer& w, const SetNetworkParams& p);
void write_json(json::Writer& w, const CacheLimitParams& p);
void write_json(json::Writer& w, const CacheSetParams& p);
void write_json(json::Writer& w, const StateChanged& p);

}  // namespace parvex_protocol::accounts
