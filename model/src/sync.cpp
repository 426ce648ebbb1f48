#include "parvex_model/sync.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace parvex_model::sync {

namespace json = parvex_base::json;
using json::FieldReader;
using json::Status;
using json::Writer;

namespace {
constexpr std::array<std::string_view, 2> kPendingKinds{"refresh", "history"};
}  // namespace

std::string_view wire_name(PendingKind k) noexcept {
    return kPendingKinds[static_cast<std::size_t>(k)];
}

parvex_base::Result<void, ModelError> SyncCursor::check() const {
    if (pending && pending->baseline.empty())
        return parvex_base::Err{ModelError(ModelError::Kind::InvalidCursor)};
    return {};
}

Status read_json(const nlohmann::json& v, PendingKind& out) {
    return json::read_enum(v, out, kPendingKinds);
}

void write_json(Writer& w, PendingKind k) {
    w.string(wire_name(k));
}

Status read_json(const nlohmann::json& v, PendingSync& out) {
    FieldReader r(v);
    r.required("kind", out.kind)
        .required("ids", out.ids)
        .required("baseline", out.baseline)
        .optional("pageToken", out.page_token)
        .optional("targetHistoryId", out.target_history_id)
        .optional("previousTokens", out.previous_tokens)
        .optional("labelOnly", out.label_only);
    return r.finish();
}

void write_json(Writer& w, const PendingSync& p) {
    w.begin_object();
    json::field(w, "kind", p.kind);
    json::field(w, "ids", p.ids);
    json::field(w, "baseline", p.baseline);
    json::optional_field(w, "pageToken", p.page_token);
    json::optional_field(w, "targetHistoryId", p.target_history_id);
    json::optional_field(w, "previousTokens", p.previous_tokens);
    json::optional_field(w, "labelOnly", p.label_only);
    w.end_object();
}

Status read_json(const nlohmann::json& v, SyncCursor& out) {
    FieldReader r(v);
    r.optional("historyId", out.history_id)
        .optional("pending", out.pending)
        .optional("olderPageToken", out.older_page_token)
        .optional("olderPreviousTokens", out.older_previous_tokens)
        .optional("complete", out.complete);
    return r.finish();
}

void write_json(Writer& w, const SyncCursor& c) {
    w.begin_object();
    json::optional_field(w, "historyId", c.history_id);
    json::optional_field(w, "pending", c.pending);
    json::optional_field(w, "olderPageToken", c.older_page_token);
    json::optional_field(w, "olderPreviousTokens", c.older_previous_tokens);
    json::optional_field(w, "complete", c.complete);
    w.end_object();
}

json::JsonResult<SyncCursor> read_sync_cursor(std::string_view text) {
    return json::read_text<SyncCursor>(text, json::Duplicates::Refuse);
}

std::string write_sync_cursor(const SyncCursor& cursor) {
    return json::to_text(cursor);
}

}  // namespace parvex_model::sync
