#include "parvex_protocol/activity.hpp"

#include <nlohmann/json.hpp>

namespace parvex_protocol::snapshot {

json::Status read_bulk_summary_keys(const nlohmann::json& v, BulkSummary& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("operationId", out.operation_id);
    r.required("kind", out.kind);
    r.required("state", out.state);
    r.required("total", out.total);
    r.required("saved", out.saved);
    r.required("done", out.done);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, BulkSummary& out) {
    return read_bulk_summary_keys(v, out);
}

void write_bulk_summary_keys(json::Writer& w, const BulkSummary& s) {
    json::field(w, "accountId", s.account_id);
    json::field(w, "done", s.done);
    json::field(w, "kind", s.kind);
    json::field(w, "operationId", s.operation_id);
    json::field(w, "saved", s.saved);
    json::field(w, "state", s.state);
    json::field(w, "total", s.total);
}

void write_json(json::Writer& w, const BulkSummary& s) {
    w.begin_object();
    write_bulk_summary_keys(w, s);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, MailNotification& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("title", out.title);
    r.required("body", out.body);
    r.required("sequence", out.sequence);
    return r.finish();
}

void write_json(json::Writer& w, const MailNotification& n) {
    w.begin_object();
    json::field(w, "body", n.body);
    json::field(w, "id", n.id);
    json::field(w, "sequence", n.sequence);
    json::field(w, "title", n.title);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, DeliveryProblem& out) {
    json::FieldReader r(v);
    r.required("sequence", out.sequence);
    r.required("accountId", out.account_id);
    r.required("message", out.message);
    return r.finish();
}

void write_json(json::Writer& w, const DeliveryProblem& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "message", p.message);
    json::field(w, "sequence", p.sequence);
    w.end_object();
}

}  // namespace parvex_protocol::snapshot
