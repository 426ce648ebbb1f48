#include "parvex_protocol/triage.hpp"

#include <nlohmann/json.hpp>

#include "parvex_protocol/de.hpp"

namespace parvex_protocol::triage {

namespace {

constexpr std::string_view kTriageThreadParamKeys[] = {"accountId", "threadId"};
constexpr std::string_view kTriageTriageParamKeys[] = {"accountId", "threadIds", "action"};
constexpr std::string_view kTriageThreadLabelParamKeys[] = {"accountId", "threadIds", "labelId",
                                                            "action"};
constexpr std::string_view kTriageRemoveLabelsParamKeys[] = {"accountId", "threadIds", "labelIds"};
constexpr std::string_view kTriageLabelQueryParamKeys[] = {"accountId", "query", "threadIds",
                                                           "refresh"};
constexpr std::string_view kTriageLabelCreateParamKeys[] = {"accountId", "name", "color"};
constexpr std::string_view kTriageLabelColorParamKeys[] = {"accountId", "labelId", "color"};
constexpr std::string_view kTriageLabelRenameParamKeys[] = {"accountId", "name", "newName",
                                                            "labelIds"};
constexpr std::string_view kTriageLabelDeleteParamKeys[] = {"accountId", "name", "labelIds"};
constexpr std::string_view kTriageUndoParamKeys[] = {"accountId", "undoId", "noticeId"};
constexpr std::string_view kTriageRemindParamKeys[] = {"accountId", "threadId", "at", "rule"};
constexpr std::string_view kTriageSnoozeParamKeys[] = {"accountId", "threadIds", "at"};
constexpr std::string_view kTriageSenderRuleParamKeys[] = {"accountId", "kind", "value"};
constexpr std::string_view kTriageImageSenderParamKeys[] = {"accountId", "sender"};

auto triage_id_list(IdList& out) {
    return [&out](const nlohmann::json* v) -> json::Status {
        out.reset();
        if (v == nullptr)
            return {};
        PARVEX_TRY(list, de::ids(*v));
        out = std::move(list);
        return {};
    };
}

auto triage_required_ids(std::vector<std::string>& out) {
    return [&out](const nlohmann::json* v) -> json::Status {
        if (v == nullptr || v->is_null())
            return parvex_base::Err{
                json::make_error(json::ErrorKind::MissingField, "missing field `labelIds`")};
        PARVEX_TRY(list, de::ids(*v));
        if (!list)
            return parvex_base::Err{
                json::make_error(json::ErrorKind::InvalidType, "expected a list of ids")};
        out = std::move(*list);
        return {};
    };
}

auto triage_loose_time(std::optional<std::int64_t>& out) {
    return [&out](const nlohmann::json* v) -> json::Status {
        out = v == nullptr ? std::nullopt : de::Loose::read(*v).integer();
        return {};
    };
}

auto triage_color(std::optional<snapshot::LabelColor>& out) {
    return [&out](const nlohmann::json* v) -> json::Status {
        PARVEX_TRY(color, snapshot::read_color_param(v));
        out = std::move(color);
        return {};
    };
}

void triage_id_field(json::Writer& w, std::string_view key, const IdList& ids) {
    json::optional_field(w, key, ids);
}

}  // namespace

json::Status read_json(const nlohmann::json& v, ThreadParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageThreadParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("threadId", out.thread_id);
    return r.finish();
}

void write_json(json::Writer& w, const ThreadParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "threadId", p.thread_id);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, TriageParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageTriageParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.custom("threadIds", triage_id_list(out.thread_ids));
    r.required("action", out.action);
    return r.finish();
}

void write_json(json::Writer& w, const TriageParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    triage_id_field(w, "threadIds", p.thread_ids);
    json::field(w, "action", p.action);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, ThreadLabelParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageThreadLabelParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.custom("threadIds", triage_id_list(out.thread_ids));
    r.required("labelId", out.label_id);
    r.required("action", out.action);
    return r.finish();
}

void write_json(json::Writer& w, const ThreadLabelParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    triage_id_field(w, "threadIds", p.thread_ids);
    json::field(w, "labelId", p.label_id);
    json::field(w, "action", p.action);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, RemoveLabelsParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageRemoveLabelsParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.custom("threadIds", triage_id_list(out.thread_ids));
    r.custom("labelIds", triage_id_list(out.label_ids));
    return r.finish();
}

void write_json(json::Writer& w, const RemoveLabelsParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    triage_id_field(w, "threadIds", p.thread_ids);
    triage_id_field(w, "labelIds", p.label_ids);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, LabelQueryParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageLabelQueryParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("query", out.query);
    r.custom("threadIds", triage_id_list(out.thread_ids));
    r.optional("refresh", out.refresh);
    return r.finish();
}

void write_json(json::Writer& w, const LabelQueryParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "query", p.query);
    triage_id_field(w, "threadIds", p.thread_ids);
    json::optional_field(w, "refresh", p.refresh);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, LabelCreateParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageLabelCreateParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("name", out.name);
    r.custom("color", triage_color(out.color));
    return r.finish();
}

void write_json(json::Writer& w, const LabelCreateParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "name", p.name);
    json::optional_field(w, "color", p.color);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, LabelColorParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageLabelColorParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("labelId", out.label_id);
    r.custom("color", triage_color(out.color));
    return r.finish();
}

void write_json(json::Writer& w, const LabelColorParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "labelId", p.label_id);
    nullable_field(w, "color", p.color);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, LabelRenameParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageLabelRenameParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("name", out.name);
    r.required("newName", out.new_name);
    r.custom("labelIds", triage_required_ids(out.label_ids));
    return r.finish();
}

void write_json(json::Writer& w, const LabelRenameParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "name", p.name);
    json::field(w, "newName", p.new_name);
    json::field(w, "labelIds", p.label_ids);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, LabelDeleteParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageLabelDeleteParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("name", out.name);
    r.custom("labelIds", triage_required_ids(out.label_ids));
    return r.finish();
}

void write_json(json::Writer& w, const LabelDeleteParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "name", p.name);
    json::field(w, "labelIds", p.label_ids);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, UndoParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageUndoParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.optional("undoId", out.undo_id);
    r.custom("noticeId", maybe_null_reader(out.notice_id));
    return r.finish();
}

void write_json(json::Writer& w, const UndoParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::optional_field(w, "undoId", p.undo_id);
    maybe_null_field(w, "noticeId", p.notice_id);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, RemindParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageRemindParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("threadId", out.thread_id);
    r.custom("at", triage_loose_time(out.at));
    r.required("rule", out.rule);
    return r.finish();
}

void write_json(json::Writer& w, const RemindParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "threadId", p.thread_id);
    json::optional_field(w, "at", p.at);
    json::field(w, "rule", p.rule);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SnoozeParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageSnoozeParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.custom("threadIds", triage_id_list(out.thread_ids));
    r.custom("at", triage_loose_time(out.at));
    return r.finish();
}

void write_json(json::Writer& w, const SnoozeParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    triage_id_field(w, "threadIds", p.thread_ids);
    json::optional_field(w, "at", p.at);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SenderRuleParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageSenderRuleParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("kind", out.kind);
    r.required("value", out.value);
    return r.finish();
}

void write_json(json::Writer& w, const SenderRuleParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "kind", p.kind);
    json::field(w, "value", p.value);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, ImageSenderParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kTriageImageSenderParamKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("sender", out.sender);
    return r.finish();
}

void write_json(json::Writer& w, const ImageSenderParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "sender", p.sender);
    w.end_object();
}

}  // namespace parvex_protocol::triage
