#include "parvex_protocol/splits.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace parvex_protocol::snapshot {

namespace {
constexpr std::array<std::string_view, 2> kSenderRuleKindNames = {"address", "domain"};
}  // namespace

std::string_view wire_name(SenderRuleKind kind) noexcept {
    return kSenderRuleKindNames[static_cast<std::size_t>(kind)];
}

json::Status read_json(const nlohmann::json& v, SplitOption& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("name", out.name);
    r.required("count", out.count);
    r.optional("hideEmpty", out.hide_empty);
    r.optional("defaultIcon", out.default_icon);
    r.optional("icon", out.icon);
    return r.finish();
}

void write_json(json::Writer& w, const SplitOption& s) {
    w.begin_object();
    json::field(w, "count", s.count);
    json::optional_field(w, "defaultIcon", s.default_icon);
    json::optional_field(w, "hideEmpty", s.hide_empty);
    json::optional_field(w, "icon", s.icon);
    json::field(w, "id", s.id);
    json::field(w, "name", s.name);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, CustomSplit& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("name", out.name);
    r.required("query", out.query);
    r.required("hideEmpty", out.hide_empty);
    r.optional("icon", out.icon);
    return r.finish();
}

void write_json(json::Writer& w, const CustomSplit& s) {
    w.begin_object();
    json::field(w, "hideEmpty", s.hide_empty);
    json::optional_field(w, "icon", s.icon);
    json::field(w, "id", s.id);
    json::field(w, "name", s.name);
    json::field(w, "query", s.query);
    w.end_object();
}

void write_field_order(json::Writer& w, const CustomSplit& s) {
    w.begin_object();
    json::field(w, "id", s.id);
    json::field(w, "name", s.name);
    json::field(w, "query", s.query);
    json::field(w, "hideEmpty", s.hide_empty);
    json::optional_field(w, "icon", s.icon);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SenderRuleKind& out) {
    return json::read_enum(v, out, kSenderRuleKindNames);
}

void write_json(json::Writer& w, SenderRuleKind kind) {
    w.string(wire_name(kind));
}

json::Status read_json(const nlohmann::json& v, SenderRule& out) {
    json::FieldReader r(v);
    r.required("kind", out.kind);
    r.required("value", out.value);
    return r.finish();
}

void write_json(json::Writer& w, const SenderRule& s) {
    w.begin_object();
    json::field(w, "kind", s.kind);
    json::field(w, "value", s.value);
    w.end_object();
}

void write_field_order(json::Writer& w, const SenderRule& s) {
    write_json(w, s);  // field order and byte order agree
}

json::Status read_json(const nlohmann::json& v, MailSnippet& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("name", out.name);
    r.required("body", out.body);
    return r.finish();
}

void write_json(json::Writer& w, const MailSnippet& s) {
    w.begin_object();
    json::field(w, "body", s.body);
    json::field(w, "id", s.id);
    json::field(w, "name", s.name);
    w.end_object();
}

void write_field_order(json::Writer& w, const MailSnippet& s) {
    w.begin_object();
    json::field(w, "id", s.id);
    json::field(w, "name", s.name);
    json::field(w, "body", s.body);
    w.end_object();
}

}  // namespace parvex_protocol::snapshot

namespace parvex_protocol::splits {

namespace {
constexpr std::string_view kSavedSplitKeys[] = {"id", "name", "query", "hideEmpty", "icon"};
constexpr std::string_view kSplitSaveKeys[] = {"accountId", "split"};
constexpr std::string_view kSplitSelectKeys[] = {"accountId", "split"};
}  // namespace

json::Status read_json(const nlohmann::json& v, SavedSplit& out) {
    PARVEX_TRY_VOID(strict_object(v, kSavedSplitKeys));
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("name", out.name);
    r.required("query", out.query);
    r.required("hideEmpty", out.hide_empty);
    r.custom("icon", maybe_null_reader(out.icon));
    return r.finish();
}

void write_json(json::Writer& w, const SavedSplit& s) {
    w.begin_object();
    json::field(w, "id", s.id);
    json::field(w, "name", s.name);
    json::field(w, "query", s.query);
    json::field(w, "hideEmpty", s.hide_empty);
    maybe_null_field(w, "icon", s.icon);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SplitSaveParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kSplitSaveKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("split", out.split);
    return r.finish();
}

void write_json(json::Writer& w, const SplitSaveParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    w.key("split");
    write_json(w, p.split);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SplitSelectParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kSplitSelectKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("split", out.split);
    return r.finish();
}

void write_json(json::Writer& w, const SplitSelectParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "split", p.split);
    w.end_object();
}

}  // namespace parvex_protocol::splits
