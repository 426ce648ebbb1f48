#include "parvex_protocol/accounts.hpp"

#include <nlohmann/json.hpp>

namespace parvex_protocol::snapshot {

json::Status read_json(const nlohmann::json& v, AccountSummary& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("email", out.email);
    r.required("mode", out.mode);
    r.required("displayName", out.display_name);
    r.optional("avatarPng", out.avatar_png);
    out.signed_out = false;
    r.defaulted("signedOut", out.signed_out);
    return r.finish();
}

void write_json(json::Writer& w, const AccountSummary& a) {
    w.begin_object();
    nullable_field(w, "avatarPng", a.avatar_png);
    json::field(w, "displayName", a.display_name);
    json::field(w, "email", a.email);
    json::field(w, "id", a.id);
    json::field(w, "mode", a.mode);
    json::field(w, "signedOut", a.signed_out);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, Capabilities& out) {
    json::FieldReader r(v);
    r.required("canConnectGmail", out.can_connect_gmail);
    out.account_settings = false;
    out.compose_account = false;
    r.defaulted("accountSettings", out.account_settings);
    r.defaulted("composeAccount", out.compose_account);
    return r.finish();
}

void write_json(json::Writer& w, const Capabilities& c) {
    w.begin_object();
    json::field(w, "accountSettings", c.account_settings);
    json::field(w, "canConnectGmail", c.can_connect_gmail);
    json::field(w, "composeAccount", c.compose_account);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, ConnectOperation& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("kind", out.kind);
    r.required("state", out.state);
    r.required("message", out.message);
    r.optional("details", out.details);
    r.optional("authorizationUrl", out.authorization_url);
    r.optional("callbackScheme", out.callback_scheme);
    return r.finish();
}

void write_json(json::Writer& w, const ConnectOperation& o) {
    const bool pair = o.authorization_url.has_value() && o.callback_scheme.has_value();
    w.begin_object();
    if (pair)
        json::field(w, "authorizationUrl", *o.authorization_url);
    if (pair)
        json::field(w, "callbackScheme", *o.callback_scheme);
    json::optional_field(w, "details", o.details);
    json::field(w, "id", o.id);
    json::field(w, "kind", o.kind);
    json::field(w, "message", o.message);
    json::field(w, "state", o.state);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SyncStatus& out) {
    json::FieldReader r(v);
    r.required("state", out.state);
    r.required("message", out.message);
    r.required("received", out.received);
    r.required("userFacing", out.user_facing);
    r.optional("severity", out.severity);
    r.optional("lastSuccess", out.last_success);
    r.optional("nextAttempt", out.next_attempt);
    return r.finish();
}

void write_json(json::Writer& w, const SyncStatus& s) {
    w.begin_object();
    json::optional_field(w, "lastSuccess", s.last_success);
    json::field(w, "message", s.message);
    json::optional_field(w, "nextAttempt", s.next_attempt);
    json::field(w, "received", s.received);
    nullable_field(w, "severity", s.severity);
    json::field(w, "state", s.state);
    json::field(w, "userFacing", s.user_facing);
    w.end_object();
}

}  // namespace parvex_protocol::snapshot

namespace parvex_protocol::accounts {

namespace {
constexpr std::string_view kAccountsAccountSwitchParamKeys[] = {
    "accountId", "targetAccountId", "folder", "split", "limit", "includeDrafts"};
constexpr std::string_view kAccountsAccountDisconnectParamKeys[] = {"accountId", "targetAccountId"};
constexpr std::string_view kAccountsConnectCancelParamKeys[] = {"accountId", "operationId"};
constexpr std::string_view kAccountsOperationParamKeys[] = {"accountId", "operationId"};
constexpr std::string_view kAccountsNoticeClearParamKeys[] = {"accountId", "noticeId"};
constexpr std::string_view kAccountsNotificationsAckParamKeys[] = {"accountId", "through"};
constexpr std::string_view kAccountsSetFrontmostParamKeys[] = {"frontmost"};
constexpr std::string_view kAccountsSetNetworkParamKeys[] = {"network"};
constexpr std::string_view kAccountsCacheLimitParamKeys[] = {"accountId", "bytes"};
constexpr std::string_view kAccountsCacheSetParamKeys[] = {"accountId", "range", "paused"};
}  // namespace

json::Status read_json(const nlohmann::json& v, AccountSwitchParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAccountsAccountSwitchParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("targetAccountId", out.target_account_id);
    r.optional("folder", out.folder);
    r.optional("split", out.split);
    r.optional("limit", out.limit);
    r.optional("includeDrafts", out.include_drafts);
    return r.finish();
}

void write_json(json::Writer& w, const AccountSwitchParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "targetAccountId", p.target_account_id);
    json::optional_field(w, "folder", p.folder);
    json::optional_field(w, "split", p.split);
    json::optional_field(w, "limit", p.limit);
    json::optional_field(w, "includeDrafts", p.include_drafts);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, AccountDisconnectParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAccountsAccountDisconnectParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.optional("targetAccountId", out.target_account_id);
    return r.finish();
}

void write_json(json::Writer& w, const AccountDisconnectParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::optional_field(w, "targetAccountId", p.target_account_id);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, ConnectCancelParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAccountsConnectCancelParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.custom("operationId", maybe_null_reader(out.operation_id));
    return r.finish();
}

void write_json(json::Writer& w, const ConnectCancelParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    maybe_null_field(w, "operationId", p.operation_id);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, OperationParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAccountsOperationParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("operationId", out.operation_id);
    return r.finish();
}

void write_json(json::Writer& w, const OperationParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "operationId", p.operation_id);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, NoticeClearParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAccountsNoticeClearParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.optional("noticeId", out.notice_id);
    return r.finish();
}

void write_json(json::Writer& w, const NoticeClearParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::optional_field(w, "noticeId", p.notice_id);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, NotificationsAckParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAccountsNotificationsAckParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("through", out.through);
    return r.finish();
}

void write_json(json::Writer& w, const NotificationsAckParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "through", p.through);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SetFrontmostParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAccountsSetFrontmostParamKeys));
    json::FieldReader r(v);
    r.required("frontmost", out.frontmost);
    return r.finish();
}

void write_json(json::Writer& w, const SetFrontmostParams& p) {
    w.begin_object();
    json::field(w, "frontmost", p.frontmost);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SetNetworkParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAccountsSetNetworkParamKeys));
    json::FieldReader r(v);
    r.required("network", out.network);
    return r.finish();
}

void write_json(json::Writer& w, const SetNetworkParams& p) {
    w.begin_object();
    json::field(w, "network", p.network);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, CacheLimitParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAccountsCacheLimitParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("bytes", out.bytes);
    return r.finish();
}

void write_json(json::Writer& w, const CacheLimitParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "bytes", p.bytes);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, CacheSetParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kAccountsCacheSetParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("range", out.range);
    r.required("paused", out.paused);
    return r.finish();
}

void write_json(json::Writer& w, const CacheSetParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "range", p.range);
    json::field(w, "paused", p.paused);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, StateChanged& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    return r.finish();
}

void write_json(json::Writer& w, const StateChanged& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "revision", p.revision);
    w.end_object();
}

}  // namespace parvex_protocol::accounts
