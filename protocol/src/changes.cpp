#include "parvex_protocol/changes.hpp"

#include <nlohmann/json.hpp>

namespace parvex_protocol::changes {

namespace {

json::Error changes_no_variant(std::string_view record) {
    return json::make_error(json::ErrorKind::InvalidValue,
                            "data did not match any variant of untagged enum " +
                                std::string(record));
}

}  // namespace

// ---- Accepted, BulkAccepted ----

json::Status read_json(const nlohmann::json& v, Accepted& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("accepted", out.accepted);
    r.required("operationId", out.operation_id);
    r.required("total", out.total);
    r.required("saved", out.saved);
    return r.finish();
}

void write_json(json::Writer& w, const Accepted& a) {
    w.begin_object();
    json::field(w, "accepted", a.accepted);
    json::field(w, "accountId", a.account_id);
    json::field(w, "operationId", a.operation_id);
    json::field(w, "revision", a.revision);
    json::field(w, "saved", a.saved);
    json::field(w, "total", a.total);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, BulkAccepted& out) {
    PARVEX_TRY_VOID(read_json(v, out.accepted));
    json::FieldReader r(v);
    r.optional("undoId", out.undo_id);
    return r.finish();
}

void write_json(json::Writer& w, const BulkAccepted& b) {
    const Accepted& a = b.accepted;
    w.begin_object();
    json::field(w, "accepted", a.accepted);
    json::field(w, "accountId", a.account_id);
    json::field(w, "operationId", a.operation_id);
    json::field(w, "revision", a.revision);
    json::field(w, "saved", a.saved);
    json::field(w, "total", a.total);
    nullable_field(w, "undoId", b.undo_id);
    w.end_object();
}

// ---- BulkOutcome, BulkChange, BulkAnswer ----

json::Status read_json(const nlohmann::json& v, BulkOutcome& out) {
    json::FieldReader r(v);
    r.required("succeeded", out.succeeded);
    r.required("failed", out.failed);
    r.required("unchanged", out.unchanged);
    r.optional("undoId", out.undo_id);
    return r.finish();
}

void write_json(json::Writer& w, const BulkOutcome& o) {
    w.begin_object();
    json::field(w, "failed", o.failed);
    json::field(w, "succeeded", o.succeeded);
    json::field(w, "unchanged", o.unchanged);
    nullable_field(w, "undoId", o.undo_id);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, BulkChange& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    PARVEX_TRY_VOID(r.finish());
    return read_json(v, out.outcome);
}

void write_json(json::Writer& w, const BulkChange& c) {
    w.begin_object();
    json::field(w, "accountId", c.account_id);
    json::field(w, "failed", c.outcome.failed);
    json::field(w, "revision", c.revision);
    json::field(w, "succeeded", c.outcome.succeeded);
    json::field(w, "unchanged", c.outcome.unchanged);
    nullable_field(w, "undoId", c.outcome.undo_id);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, BulkAnswer& out) {
    BulkChange change;
    if (read_json(v, change).ok()) {
        out = std::move(change);
        return {};
    }
    BulkAccepted accepted;
    if (read_json(v, accepted).ok()) {
        out = std::move(accepted);
        return {};
    }
    return parvex_base::Err{changes_no_variant("BulkAnswer")};
}

void write_json(json::Writer& w, const BulkAnswer& a) {
    std::visit([&w](const auto& form) { write_json(w, form); }, a);
}

void write_field_order(json::Writer& w, const BulkAnswer& a) {
    w.begin_object();
    if (const auto* c = std::get_if<BulkChange>(&a)) {
        json::field(w, "accountId", c->account_id);
        json::field(w, "revision", c->revision);
        json::field(w, "succeeded", c->outcome.succeeded);
        json::field(w, "failed", c->outcome.failed);
        json::field(w, "unchanged", c->outcome.unchanged);
        nullable_field(w, "undoId", c->outcome.undo_id);
    } else {
        const auto& b = std::get<BulkAccepted>(a);
        json::field(w, "accountId", b.accepted.account_id);
        json::field(w, "revision", b.accepted.revision);
        json::field(w, "accepted", b.accepted.accepted);
        json::field(w, "operationId", b.accepted.operation_id);
        json::field(w, "total", b.accepted.total);
        json::field(w, "saved", b.accepted.saved);
        nullable_field(w, "undoId", b.undo_id);
    }
    w.end_object();
}

// ---- UndoProgress, UndoOutcome, JobResult, UndoAnswer ----

json::Status read_json(const nlohmann::json& v, UndoProgress& out) {
    json::FieldReader r(v);
    r.required("total", out.total);
    r.required("done", out.done);
    r.required("waiting", out.waiting);
    r.required("failed", out.failed);
    return r.finish();
}

void write_json(json::Writer& w, const UndoProgress& p) {
    w.begin_object();
    json::field(w, "done", p.done);
    json::field(w, "failed", p.failed);
    json::field(w, "total", p.total);
    json::field(w, "waiting", p.waiting);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, UndoOutcome& out) {
    json::FieldReader r(v);
    r.required("ok", out.ok);
    PARVEX_TRY_VOID(r.finish());
    // The progress is one optional group: any fault in it reads as no progress.
    UndoProgress progress;
    if (read_json(v, progress).ok())
        out.progress = progress;
    else
        out.progress.reset();
    return {};
}

namespace {
// The outcome's keys, with `accountId` and `revision` of the finished undo answer interleaved
// in byte order when given.
void changes_undo_keys(json::Writer& w, const UndoOutcome& o, const std::string* account_id,
                       const std::uint64_t* revision) {
    w.begin_object();
    if (account_id)
        json::field(w, "accountId", *account_id);
    if (o.progress) {
        json::field(w, "done", o.progress->done);
        json::field(w, "failed", o.progress->failed);
    }
    json::field(w, "ok", o.ok);
    if (revision)
        json::field(w, "revision", *revision);
    if (o.progress) {
        json::field(w, "total", o.progress->total);
        json::field(w, "waiting", o.progress->waiting);
    }
    w.end_object();
}
}  // namespace

void write_json(json::Writer& w, const UndoOutcome& o) {
    changes_undo_keys(w, o, nullptr, nullptr);
}

json::Status read_json(const nlohmann::json& v, JobResult& out) {
    BulkOutcome bulk;
    if (read_json(v, bulk).ok()) {
        out = std::move(bulk);
        return {};
    }
    UndoOutcome undo;
    if (read_json(v, undo).ok()) {
        out = std::move(undo);
        return {};
    }
    return parvex_base::Err{changes_no_variant("JobResult")};
}

void write_json(json::Writer& w, const JobResult& r) {
    std::visit([&w](const auto& form) { write_json(w, form); }, r);
}

void write_json(json::Writer& w, const UndoFinished& u) {
    changes_undo_keys(w, u.outcome, &u.account_id, &u.revision);
}

void write_json(json::Writer& w, const UndoAnswer& a) {
    std::visit([&w](const auto& form) { write_json(w, form); }, a);
}

// ---- BulkOperation ----

json::Status read_json(const nlohmann::json& v, BulkOperation& out) {
    json::FieldReader r(v);
    r.required("revision", out.revision);
    r.custom("result", [&out](const nlohmann::json* value) -> json::Status {
        out.result.reset();
        if (value == nullptr || value->is_null())
            return {};
        JobResult result;
        PARVEX_TRY_VOID(read_json(*value, result));
        out.result = std::move(result);
        return {};
    });
    r.optional("error", out.error);
    PARVEX_TRY_VOID(r.finish());
    return snapshot::read_bulk_summary_keys(v, out.summary);
}

void write_json(json::Writer& w, const BulkOperation& o) {
    const auto& s = o.summary;
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "done", s.done);
    nullable_field(w, "error", o.error);
    json::field(w, "kind", s.kind);
    json::field(w, "operationId", s.operation_id);
    nullable_field(w, "result", o.result);
    json::field(w, "revision", o.revision);
    json::field(w, "saved", s.saved);
    json::field(w, "state", s.state);
    json::field(w, "total", s.total);
    w.end_object();
}

// ---- Acknowledged, Blocked, Unblocked ----

json::Status read_json(const nlohmann::json& v, Acknowledged& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("ok", out.ok);
    r.optional("undoId", out.undo_id);
    return r.finish();
}

void write_json(json::Writer& w, const Acknowledged& a) {
    w.begin_object();
    json::field(w, "accountId", a.account_id);
    json::field(w, "ok", a.ok);
    json::field(w, "revision", a.revision);
    nullable_field(w, "undoId", a.undo_id);
    w.end_object();
}

void write_json(json::Writer& w, const Blocked& b) {
    w.begin_object();
    json::field(w, "accountId", b.account_id);
    json::field(w, "revision", b.revision);
    nullable_field(w, "undoId", b.undo_id);
    w.end_object();
}

void write_json(json::Writer& w, const Unblocked& u) {
    w.begin_object();
    json::field(w, "accountId", u.account_id);
    json::field(w, "removed", u.removed);
    json::field(w, "revision", u.revision);
    w.end_object();
}

// ---- SelectionStats, SelectionIds ----

json::Status read_json(const nlohmann::json& v, SelectionStats& out) {
    json::FieldReader r(v);
    r.required("unread", out.unread);
    r.required("starred", out.starred);
    r.required("important", out.important);
    r.required("muted", out.muted);
    r.required("spam", out.spam);
    r.custom("labelCounts", map_field(out.label_counts));
    return r.finish();
}

void write_json(json::Writer& w, const SelectionStats& s) {
    w.begin_object();
    json::field(w, "important", s.important);
    w.key("labelCounts");
    parvex_protocol::write_json(w, s.label_counts);
    json::field(w, "muted", s.muted);
    json::field(w, "spam", s.spam);
    json::field(w, "starred", s.starred);
    json::field(w, "unread", s.unread);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SelectionIds& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("ids", out.ids);
    r.required("positions", out.positions);
    r.required("total", out.total);
    r.required("truncated", out.truncated);
    r.required("stats", out.stats);
    return r.finish();
}

void write_json(json::Writer& w, const SelectionIds& s) {
    w.begin_object();
    json::field(w, "accountId", s.account_id);
    json::field(w, "ids", s.ids);
    json::field(w, "positions", s.positions);
    json::field(w, "revision", s.revision);
    json::field(w, "stats", s.stats);
    json::field(w, "total", s.total);
    json::field(w, "truncated", s.truncated);
    w.end_object();
}

}  // namespace parvex_protocol::changes
