#include "parvex_protocol/preferences.hpp"

#include <array>

namespace parvex_protocol::snapshot {

namespace {
constexpr std::array<std::string_view, 3> kMarkReadNames = {"opened", "delayed", "manually"};
constexpr std::array<std::string_view, 3> kBadgeCountNames = {"off", "important", "all"};
constexpr std::array<std::string_view, 3> kAfterTriageNames = {"next", "previous", "list"};
}  // namespace

std::string_view wire_name(MarkRead value) noexcept {
    return kMarkReadNames[static_cast<std::size_t>(value)];
}
std::string_view wire_name(BadgeCount value) noexcept {
    return kBadgeCountNames[static_cast<std::size_t>(value)];
}
std::string_view wire_name(AfterTriage value) noexcept {
    return kAfterTriageNames[static_cast<std::size_t>(value)];
}

json::Status read_json(const nlohmann::json& v, MarkRead& out) {
    return json::read_enum(v, out, kMarkReadNames);
}
json::Status read_json(const nlohmann::json& v, BadgeCount& out) {
    return json::read_enum(v, out, kBadgeCountNames);
}
json::Status read_json(const nlohmann::json& v, AfterTriage& out) {
    return json::read_enum(v, out, kAfterTriageNames);
}
void write_json(json::Writer& w, MarkRead value) {
    w.string(wire_name(value));
}
void write_json(json::Writer& w, BadgeCount value) {
    w.string(wire_name(value));
}
void write_json(json::Writer& w, AfterTriage value) {
    w.string(wire_name(value));
}

json::Status read_json(const nlohmann::json& v, MailPreferences& out) {
    json::FieldReader r(v);
    r.required("signature", out.signature);
    r.required("signatureReplies", out.signature_replies);
    r.required("snippets", out.snippets);
    r.required("splits", out.splits);
    r.required("recentSearches", out.recent_searches);
    r.required("blockedSenders", out.blocked_senders);
    r.required("imageSenders", out.image_senders);
    r.required("notifications", out.notifications);
    r.required("notifyFor", out.notify_for);
    r.required("badge", out.badge);
    r.required("syncDrafts", out.sync_drafts);
    r.required("afterTriage", out.after_triage);
    r.required("defaultReplyAll", out.default_reply_all);
    r.required("markRead", out.mark_read);
    r.required("undoSendSeconds", out.undo_send_seconds);
    r.required("splitOrder", out.split_order);
    r.required("hiddenSplits", out.hidden_splits);
    r.required("dismissedSuggestions", out.dismissed_suggestions);
    r.custom("splitIcons", map_field(out.split_icons));
    return r.finish();
}

void write_json(json::Writer& w, const MailPreferences& p) {
    w.begin_object();
    json::field(w, "afterTriage", p.after_triage);
    json::field(w, "badge", p.badge);
    json::field(w, "blockedSenders", p.blocked_senders);
    json::field(w, "defaultReplyAll", p.default_reply_all);
    json::field(w, "dismissedSuggestions", p.dismissed_suggestions);
    json::field(w, "hiddenSplits", p.hidden_splits);
    json::field(w, "imageSenders", p.image_senders);
    json::field(w, "markRead", p.mark_read);
    json::field(w, "notifications", p.notifications);
    json::field(w, "notifyFor", p.notify_for);
    json::field(w, "recentSearches", p.recent_searches);
    json::field(w, "signature", p.signature);
    json::field(w, "signatureReplies", p.signature_replies);
    json::field(w, "snippets", p.snippets);
    w.key("splitIcons");
    parvex_protocol::write_json(w, p.split_icons);
    json::field(w, "splitOrder", p.split_order);
    json::field(w, "splits", p.splits);
    json::field(w, "syncDrafts", p.sync_drafts);
    json::field(w, "undoSendSeconds", p.undo_send_seconds);
    w.end_object();
}

}  // namespace parvex_protocol::snapshot

namespace parvex_protocol::settings {

namespace {
constexpr std::string_view kSettingsPreferencesKeys[] = {"accountId", "preferences", "base"};
}  // namespace

json::Status read_json(const nlohmann::json& v, SettingsPreferencesParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kSettingsPreferencesKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.custom("preferences", [&](const nlohmann::json* value) -> json::Status {
        if (value == nullptr || value->is_null())
            return parvex_base::Err{
                json::make_error(json::ErrorKind::MissingField, "missing field `preferences`")};
        PARVEX_TRY_VOID(object_only(*value));
        out.preferences = *value;
        return {};
    });
    r.custom("base", [&](const nlohmann::json* value) -> json::Status {
        out.base.reset();
        if (value == nullptr || value->is_null())
            return {};
        PARVEX_TRY_VOID(object_only(*value));
        out.base = *value;
        return {};
    });
    return r.finish();
}

void write_json(json::Writer& w, const SettingsPreferencesParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "preferences", p.preferences);
    json::optional_field(w, "base", p.base);
    w.end_object();
}

}  // namespace parvex_protocol::settings
