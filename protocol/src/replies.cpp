#include "parvex_protocol/replies.hpp"

#include <nlohmann/json.hpp>

namespace parvex_protocol::replies {

namespace {
void replies_stamp_reader(json::FieldReader& r, std::string& account_id, std::uint64_t& revision) {
    r.required("accountId", account_id);
    r.required("revision", revision);
}
}  // namespace

json::Status read_json(const nlohmann::json& v, Stamped& out) {
    json::FieldReader r(v);
    replies_stamp_reader(r, out.account_id, out.revision);
    return r.finish();
}

void write_json(json::Writer& w, const Stamped& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "revision", s.revision);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, LabelResult& out) {
    json::FieldReader r(v);
    replies_stamp_reader(r, out.account_id, out.revision);
    r.required("label", out.label);
    return r.finish();
}

void write_json(json::Writer& w, const LabelResult& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "label", s.label);
    json::field(w, "revision", s.revision);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, LabelsResult& out) {
    json::FieldReader r(v);
    replies_stamp_reader(r, out.account_id, out.revision);
    r.required("labels", out.labels);
    return r.finish();
}

void write_json(json::Writer& w, const LabelsResult& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "labels", s.labels);
    json::field(w, "revision", s.revision);
    w.end_object();
}

void write_json(json::Writer& w, const LabelsDeleted& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "deleted", s.deleted);
    json::field(w, "revision", s.revision);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, ListWindow& out) {
    json::FieldReader r(v);
    replies_stamp_reader(r, out.account_id, out.revision);
    r.required("offset", out.offset);
    r.required("total", out.total);
    r.required("conversationTotal", out.conversation_total);
    r.required("rows", out.rows);
    return r.finish();
}

void write_json(json::Writer& w, const ListWindow& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "conversationTotal", s.conversation_total);
    json::field(w, "offset", s.offset);
    json::field(w, "revision", s.revision);
    json::field(w, "rows", s.rows);
    json::field(w, "total", s.total);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SearchResult& out) {
    json::FieldReader r(v);
    replies_stamp_reader(r, out.account_id, out.revision);
    r.required("searchState", out.search_state);
    return r.finish();
}

void write_json(json::Writer& w, const SearchResult& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "revision", s.revision);
    json::field(w, "searchState", s.search_state);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SettingsResult& out) {
    json::FieldReader r(v);
    replies_stamp_reader(r, out.account_id, out.revision);
    r.required("settings", out.settings);
    r.optional("preferences", out.preferences);
    r.optional("cacheSettings", out.cache_settings);
    r.optional("cacheStatus", out.cache_status);
    r.optional("identities", out.identities);
    return r.finish();
}

void write_json(json::Writer& w, const SettingsResult& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::optional_field(w, "cacheSettings", s.cache_settings);
    json::optional_field(w, "cacheStatus", s.cache_status);
    json::optional_field(w, "identities", s.identities);
    json::optional_field(w, "preferences", s.preferences);
    json::field(w, "revision", s.revision);
    json::field(w, "settings", s.settings);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, PreferencesResult& out) {
    json::FieldReader r(v);
    replies_stamp_reader(r, out.account_id, out.revision);
    r.required("preferences", out.preferences);
    return r.finish();
}

void write_json(json::Writer& w, const PreferencesResult& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "preferences", s.preferences);
    json::field(w, "revision", s.revision);
    w.end_object();
}

void write_json(json::Writer& w, const ImageSendersResult& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "imageSenders", s.image_senders);
    json::field(w, "revision", s.revision);
    w.end_object();
}

void write_json(json::Writer& w, const DefaultSplitIcon& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "icon", s.icon);
    json::field(w, "revision", s.revision);
    w.end_object();
}

void write_json(json::Writer& w, const InboxSplit& s) {
    w.begin_object();
    json::field(w, "builtIn", s.built_in);
    json::field(w, "defaultIcon", s.default_icon);
    json::field(w, "hidden", s.hidden);
    json::optional_field(w, "hideEmpty", s.hide_empty);
    json::optional_field(w, "icon", s.icon);
    json::field(w, "id", s.id);
    json::field(w, "name", s.name);
    json::optional_field(w, "query", s.query);
    w.end_object();
}

void write_json(json::Writer& w, const SplitList& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "revision", s.revision);
    json::field(w, "splits", s.splits);
    w.end_object();
}

void write_json(json::Writer& w, const SplitSuggestion& s) {
    w.begin_object();
    json::field(w, "count", s.count);
    json::field(w, "id", s.id);
    json::field(w, "name", s.name);
    json::field(w, "query", s.query);
    w.end_object();
}

void write_json(json::Writer& w, const SplitSuggestions& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "partial", s.partial);
    json::field(w, "revision", s.revision);
    json::field(w, "suggestions", s.suggestions);
    w.end_object();
}

}  // namespace parvex_protocol::replies

namespace parvex_protocol::accounts {

json::Status read_json(const nlohmann::json& v, VacationPage& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("url", out.url);
    return r.finish();
}

void write_json(json::Writer& w, const VacationPage& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "revision", s.revision);
    json::field(w, "url", s.url);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SyncRequested& out) {
    json::FieldReader r(v);
    r.required("ok", out.ok);
    return r.finish();
}

void write_json(json::Writer& w, const SyncRequested& s) {
    w.begin_object();
    json::field(w, "ok", s.ok);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, ConnectStarted& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("accepted", out.accepted);
    r.required("operation", out.operation);
    return r.finish();
}

void write_json(json::Writer& w, const ConnectStarted& s) {
    w.begin_object();
    json::field(w, "accepted", s.accepted);
    json::field(w, "accountId", s.account_id);
    json::field(w, "operation", s.operation);
    json::field(w, "revision", s.revision);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, CacheStatusResult& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("cacheStatus", out.cache_status);
    return r.finish();
}

void write_json(json::Writer& w, const CacheStatusResult& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "cacheStatus", s.cache_status);
    json::field(w, "revision", s.revision);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, CacheSettingsResult& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("cacheSettings", out.cache_settings);
    r.required("cacheStatus", out.cache_status);
    return r.finish();
}

void write_json(json::Writer& w, const CacheSettingsResult& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "cacheSettings", s.cache_settings);
    json::field(w, "cacheStatus", s.cache_status);
    json::field(w, "revision", s.revision);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, Switched& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("snapshot", out.snapshot);
    return r.finish();
}

void write_json(json::Writer& w, const Switched& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "revision", s.revision);
    json::field(w, "snapshot", s.snapshot);
    w.end_object();
}

}  // namespace parvex_protocol::accounts
