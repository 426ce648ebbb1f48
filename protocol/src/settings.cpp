#include "parvex_protocol/settings.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace parvex_protocol::snapshot {

namespace {
constexpr std::array<std::string_view, 3> kAttachmentDownloadsNames = {"always", "unmetered",
                                                                       "never"};
constexpr std::array<std::string_view, 3> kNetworkNames = {"unmetered", "metered", "constrained"};
}  // namespace

std::string_view wire_name(AttachmentDownloads value) noexcept {
    return kAttachmentDownloadsNames[static_cast<std::size_t>(value)];
}
std::string_view wire_name(Network value) noexcept {
    return kNetworkNames[static_cast<std::size_t>(value)];
}

json::Status read_json(const nlohmann::json& v, AttachmentDownloads& out) {
    return json::read_enum(v, out, kAttachmentDownloadsNames);
}
json::Status read_json(const nlohmann::json& v, Network& out) {
    return json::read_enum(v, out, kNetworkNames);
}
void write_json(json::Writer& w, AttachmentDownloads value) {
    w.string(wire_name(value));
}
void write_json(json::Writer& w, Network value) {
    w.string(wire_name(value));
}

json::Status read_json(const nlohmann::json& v, Settings& out) {
    json::FieldReader r(v);
    r.required("theme", out.theme);
    r.required("lightPalette", out.light_palette);
    r.required("darkPalette", out.dark_palette);
    r.required("density", out.density);
    r.required("accent", out.accent);
    r.required("signature", out.signature);
    r.required("loadRemoteImages", out.load_remote_images);
    r.required("senderLogos", out.sender_logos);
    r.required("attachmentDownloads", out.attachment_downloads);
    r.required("attachmentDownloadBytes", out.attachment_download_bytes);
    out.default_send_account.clear();
    r.defaulted("defaultSendAccount", out.default_send_account);
    return r.finish();
}

void write_json(json::Writer& w, const Settings& s) {
    w.begin_object();
    json::field(w, "accent", s.accent);
    json::field(w, "attachmentDownloadBytes", s.attachment_download_bytes);
    json::field(w, "attachmentDownloads", s.attachment_downloads);
    json::field(w, "darkPalette", s.dark_palette);
    json::field(w, "defaultSendAccount", s.default_send_account);
    json::field(w, "density", s.density);
    json::field(w, "lightPalette", s.light_palette);
    json::field(w, "loadRemoteImages", s.load_remote_images);
    json::field(w, "senderLogos", s.sender_logos);
    json::field(w, "signature", s.signature);
    json::field(w, "theme", s.theme);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, CacheStatus& out) {
    json::FieldReader r(v);
    r.required("state", out.state);
    r.required("message", out.message);
    r.required("inboxComplete", out.inbox_complete);
    r.required("storedThreads", out.stored_threads);
    r.required("usedBytes", out.used_bytes);
    r.required("maxBytes", out.max_bytes);
    r.required("range", out.range);
    r.required("canLoadMore", out.can_load_more);
    r.required("userFacing", out.user_facing);
    return r.finish();
}

void write_json(json::Writer& w, const CacheStatus& s) {
    w.begin_object();
    json::field(w, "canLoadMore", s.can_load_more);
    json::field(w, "inboxComplete", s.inbox_complete);
    json::field(w, "maxBytes", s.max_bytes);
    json::field(w, "message", s.message);
    json::field(w, "range", s.range);
    json::field(w, "state", s.state);
    json::field(w, "storedThreads", s.stored_threads);
    json::field(w, "usedBytes", s.used_bytes);
    json::field(w, "userFacing", s.user_facing);
    w.end_object();
}

}  // namespace parvex_protocol::snapshot

namespace parvex_protocol::settings {

namespace {

constexpr std::string_view kSettingsSetKeys[] = {"accountId",
                                                 "theme",
                                                 "lightPalette",
                                                 "darkPalette",
                                                 "density",
                                                 "accent",
                                                 "signature",
                                                 "signatureReplies",
                                                 "defaultReplyAll",
                                                 "markRead",
                                                 "undoSendSeconds",
                                                 "syncDrafts",
                                                 "loadRemoteImages",
                                                 "senderLogos",
                                                 "attachmentDownloads",
                                                 "attachmentDownloadBytes",
                                                 "notifications",
                                                 "notifyFor",
                                                 "badge",
                                                 "defaultSendAccount"};

std::size_t settings_char_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

bool settings_bytes_within(const std::optional<std::string>& v, std::size_t lo, std::size_t hi) {
    return !v || (v->size() >= lo && v->size() <= hi);
}

}  // namespace

bool SettingsSetParams::values_acceptable() const {
    for (const auto* appearance : {&theme, &light_palette, &dark_palette, &density, &accent}) {
        if (!settings_bytes_within(*appearance, 1, 32))
            return false;
    }
    if (signature && settings_char_count(*signature) > 16384)
        return false;
    if (!settings_bytes_within(notify_for, 1, 1024))
        return false;
    if (undo_send_seconds && *undo_send_seconds != 0 && *undo_send_seconds != 5 &&
        *undo_send_seconds != 10 && *undo_send_seconds != 20)
        return false;
    if (attachment_download_bytes && *attachment_download_bytes != 1'000'000 &&
        *attachment_download_bytes != 5'000'000 && *attachment_download_bytes != 8'000'000)
        return false;
    if (default_send_account && !default_send_account->empty() &&
        (settings_char_count(*default_send_account) > 512 ||
         default_send_account->find('\0') != std::string::npos))
        return false;
    return true;
}

json::Status read_json(const nlohmann::json& v, SettingsSetParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kSettingsSetKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.optional("theme", out.theme);
    r.optional("lightPalette", out.light_palette);
    r.optional("darkPalette", out.dark_palette);
    r.optional("density", out.density);
    r.optional("accent", out.accent);
    r.optional("signature", out.signature);
    r.optional("signatureReplies", out.signature_replies);
    r.optional("defaultReplyAll", out.default_reply_all);
    r.optional("markRead", out.mark_read);
    r.optional("undoSendSeconds", out.undo_send_seconds);
    r.optional("syncDrafts", out.sync_drafts);
    r.optional("loadRemoteImages", out.load_remote_images);
    r.optional("senderLogos", out.sender_logos);
    r.optional("attachmentDownloads", out.attachment_downloads);
    r.optional("attachmentDownloadBytes", out.attachment_download_bytes);
    r.optional("notifications", out.notifications);
    r.optional("notifyFor", out.notify_for);
    r.optional("badge", out.badge);
    r.optional("defaultSendAccount", out.default_send_account);
    return r.finish();
}

void write_json(json::Writer& w, const SettingsSetParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::optional_field(w, "theme", p.theme);
    json::optional_field(w, "lightPalette", p.light_palette);
    json::optional_field(w, "darkPalette", p.dark_palette);
    json::optional_field(w, "density", p.density);
    json::optional_field(w, "accent", p.accent);
    json::optional_field(w, "signature", p.signature);
    json::optional_field(w, "signatureReplies", p.signature_replies);
    json::optional_field(w, "defaultReplyAll", p.default_reply_all);
    json::optional_field(w, "markRead", p.mark_read);
    json::optional_field(w, "undoSendSeconds", p.undo_send_seconds);
    json::optional_field(w, "syncDrafts", p.sync_drafts);
    json::optional_field(w, "loadRemoteImages", p.load_remote_images);
    json::optional_field(w, "senderLogos", p.sender_logos);
    json::optional_field(w, "attachmentDownloads", p.attachment_downloads);
    json::optional_field(w, "attachmentDownloadBytes", p.attachment_download_bytes);
    json::optional_field(w, "notifications", p.notifications);
    json::optional_field(w, "notifyFor", p.notify_for);
    json::optional_field(w, "badge", p.badge);
    json::optional_field(w, "defaultSendAccount", p.default_send_account);
    w.end_object();
}

}  // namespace parvex_protocol::settings
