#include "parvex_protocol/context.hpp"

#include <nlohmann/json.hpp>

namespace parvex_protocol::context {

namespace {
constexpr std::string_view kContextRecentParamKeys[] = {"accountId", "threadId"};
}  // namespace

json::Status read_json(const nlohmann::json& v, ContextRecentParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kContextRecentParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.optional("threadId", out.thread_id);
    return r.finish();
}

void write_json(json::Writer& w, const ContextRecentParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::optional_field(w, "threadId", p.thread_id);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, Correspondent& out) {
    json::FieldReader r(v);
    r.required("email", out.email);
    r.required("name", out.name);
    r.optional("avatarPng", out.avatar_png);
    return r.finish();
}

void write_json(json::Writer& w, const Correspondent& c) {
    w.begin_object();
    json::optional_field(w, "avatarPng", c.avatar_png);
    json::field(w, "email", c.email);
    json::field(w, "name", c.name);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, Person& out) {
    json::FieldReader r(v);
    r.required("name", out.name);
    r.required("email", out.email);
    r.required("conversations", out.conversations);
    return r.finish();
}

void write_json(json::Writer& w, const Person& p) {
    w.begin_object();
    json::field(w, "conversations", p.conversations);
    json::field(w, "email", p.email);
    json::field(w, "name", p.name);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SearchPeople& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("people", out.people);
    return r.finish();
}

void write_json(json::Writer& w, const SearchPeople& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "people", s.people);
    json::field(w, "revision", s.revision);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SearchConversations& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("rows", out.rows);
    return r.finish();
}

void write_json(json::Writer& w, const SearchConversations& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "revision", s.revision);
    json::field(w, "rows", s.rows);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, RecentConversations& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("rows", out.rows);
    r.optional("correspondent", out.correspondent);
    return r.finish();
}

void write_json(json::Writer& w, const RecentConversations& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    nullable_field(w, "correspondent", s.correspondent);
    json::field(w, "revision", s.revision);
    json::field(w, "rows", s.rows);
    w.end_object();
}

}  // namespace parvex_protocol::context
