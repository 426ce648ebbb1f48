#include "parvex_protocol/people.hpp"

#include <nlohmann/json.hpp>

namespace parvex_protocol::snapshot {

json::Status read_json(const nlohmann::json& v, SendIdentity& out) {
    json::FieldReader r(v);
    r.required("email", out.email);
    r.required("name", out.name);
    r.required("isPrimary", out.is_primary);
    r.required("isDefault", out.is_default);
    return r.finish();
}

void write_json(json::Writer& w, const SendIdentity& s) {
    w.begin_object();
    json::field(w, "email", s.email);
    json::field(w, "isDefault", s.is_default);
    json::field(w, "isPrimary", s.is_primary);
    json::field(w, "name", s.name);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, Contact& out) {
    json::FieldReader r(v);
    r.optional("avatarPng", out.avatar_png);
    r.required("email", out.email);
    r.required("name", out.name);
    r.required("lastUsed", out.last_used);
    return r.finish();
}

void write_json(json::Writer& w, const Contact& c) {
    w.begin_object();
    nullable_field(w, "avatarPng", c.avatar_png);
    json::field(w, "email", c.email);
    json::field(w, "lastUsed", c.last_used);
    json::field(w, "name", c.name);
    w.end_object();
}

}  // namespace parvex_protocol::snapshot
