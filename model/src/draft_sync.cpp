#include "parvex_model/draft_sync.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace parvex_model::draft_sync {

namespace json = parvex_base::json;

namespace {

bool valid_baseline(const draft::Draft& baseline) {
    return !baseline.id.empty() && baseline.check_savable().ok();
}

}  // namespace

bool DraftSyncState::is_valid() const {
    const bool links_ok = std::all_of(links.begin(), links.end(), [](const DraftLink& l) {
        return !l.local_id.empty() && !l.remote_id.empty() && !l.remote_message_id.empty() &&
               valid_baseline(l.baseline);
    });
    return links_ok && std::all_of(pending.begin(), pending.end(), [](const DraftSyncPending& p) {
               return !p.local_id.empty() && !p.token.empty() && valid_baseline(p.baseline);
           });
}

json::Status read_json(const nlohmann::json& v, DraftLink& out) {
    json::FieldReader r(v);
    r.required("localId", out.local_id);
    r.required("remoteId", out.remote_id);
    r.required("remoteMessageId", out.remote_message_id);
    r.required("baseline", out.baseline);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, DraftSyncPending& out) {
    json::FieldReader r(v);
    r.required("localId", out.local_id);
    r.optional("remoteId", out.remote_id);
    r.required("token", out.token);
    r.required("baseline", out.baseline);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, DraftScanItem& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.optional("messageId", out.message_id);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, DraftScan& out) {
    json::FieldReader r(v);
    r.required("items", out.items);
    r.optional("pageToken", out.page_token);
    r.required("tokens", out.tokens);
    r.required("complete", out.complete);
    r.optional("missing", out.missing);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, DraftSyncState& out) {
    json::FieldReader r(v);
    r.required("links", out.links);
    r.required("pending", out.pending);
    r.optional("scan", out.scan);
    return r.finish();
}

void write_json(json::Writer& w, const DraftLink& l) {
    w.begin_object();
    json::field(w, "localId", l.local_id);
    json::field(w, "remoteId", l.remote_id);
    json::field(w, "remoteMessageId", l.remote_message_id);
    json::field(w, "baseline", l.baseline);
    w.end_object();
}

void write_json(json::Writer& w, const DraftSyncPending& p) {
    w.begin_object();
    json::field(w, "localId", p.local_id);
    json::optional_field(w, "remoteId", p.remote_id);
    json::field(w, "token", p.token);
    json::field(w, "baseline", p.baseline);
    w.end_object();
}

void write_json(json::Writer& w, const DraftScanItem& i) {
    w.begin_object();
    json::field(w, "id", i.id);
    json::optional_field(w, "messageId", i.message_id);
    w.end_object();
}

void write_json(json::Writer& w, const DraftScan& s) {
    w.begin_object();
    json::field(w, "items", s.items);
    json::optional_field(w, "pageToken", s.page_token);
    json::field(w, "tokens", s.tokens);
    json::field(w, "complete", s.complete);
    json::optional_field(w, "missing", s.missing);
    w.end_object();
}

void write_json(json::Writer& w, const DraftSyncState& s) {
    w.begin_object();
    json::field(w, "links", s.links);
    json::field(w, "pending", s.pending);
    json::optional_field(w, "scan", s.scan);
    w.end_object();
}

json::JsonResult<DraftSyncState> read_draft_sync_text(std::string_view text) {
    return json::read_text<DraftSyncState>(text, json::Duplicates::Refuse);
}

std::string draft_sync_text(const DraftSyncState& state) {
    return json::to_text(state);
}

}  // namespace parvex_model::draft_sync
