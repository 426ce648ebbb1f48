#include "parvex_client/model/preferences.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "parvex_theme/builtin.hpp"

namespace parvex_client::model {
namespace {

constexpr std::string_view kThemePreferenceNames[] = {"light", "dark", "system"};
constexpr std::string_view kListDensityNames[] = {"comfortable", "compact"};

}  // namespace

std::string_view name_of(ThemePreference value) noexcept {
    return kThemePreferenceNames[static_cast<std::size_t>(value)];
}

std::string_view name_of(ListDensity value) noexcept {
    return kListDensityNames[static_cast<std::size_t>(value)];
}

std::string display_name(ThemePalette palette) {
    std::string out;
    bool upper = true;
    for (char c : palette.name()) {
        if (c == '-') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

template <>
ThemePreference named<ThemePreference>(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kThemePreferenceNames); ++i) {
        if (kThemePreferenceNames[i] == name)
            return static_cast<ThemePreference>(i);
    }
    return ThemePreference::System;
}

template <>
ListDensity named<ListDensity>(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kListDensityNames); ++i) {
        if (kListDensityNames[i] == name)
            return static_cast<ListDensity>(i);
    }
    return ListDensity::Comfortable;
}

Settings Settings::from(const parvex_protocol::snapshot::Settings& wire) {
    Settings s;
    s.theme = named<ThemePreference>(wire.theme);
    s.light_palette = ThemeChoice::named(wire.light_palette);
    s.dark_palette = ThemeChoice::named(wire.dark_palette);
    s.density = named<ListDensity>(wire.density);
    s.signature = wire.signature;
    s.default_send_account = wire.default_send_account;
    s.load_remote_images = wire.load_remote_images;
    s.sender_logos = wire.sender_logos;
    s.attachment_downloads = wire.attachment_downloads;
    s.attachment_download_bytes = wire.attachment_download_bytes;
    return s;
}

MailPreferences MailPreferences::from(const parvex_protocol::snapshot::MailPreferences& wire) {
    MailPreferences p;
    p.signature = wire.signature;
    p.signature_replies = wire.signature_replies;
    p.snippets = wire.snippets;
    p.splits = wire.splits;
    for (auto& split : p.splits)
        split.icon.reset();
    p.recent_searches = wire.recent_searches;
    p.blocked_senders = wire.blocked_senders;
    p.image_senders = wire.image_senders;
    p.notifications = wire.notifications;
    p.notify_for = wire.notify_for;
    p.badge = wire.badge;
    p.sync_drafts = wire.sync_drafts;
    p.after_triage = wire.after_triage;
    p.default_reply_all = wire.default_reply_all;
    p.mark_read = wire.mark_read;
    p.undo_send_seconds = wire.undo_send_seconds;
    return p;
}

json::Status read_json(const nlohmann::json& v, ThemePreference& out) {
    return json::read_enum(v, out, kThemePreferenceNames);
}

json::Status read_json(const nlohmann::json& v, ListDensity& out) {
    return json::read_enum(v, out, kListDensityNames);
}

json::Status read_json(const nlohmann::json& v, ThemePalette& out) {
    std::size_t index = 0;
    auto st = json::read_enum(v, index, parvex_theme::builtin::ids());
    if (!st.ok())
        return st;
    out = *ThemePalette::at(index);
    return {};
}

void write_json(json::Writer& w, ThemePreference value) {
    w.string(name_of(value));
}

void write_json(json::Writer& w, ListDensity value) {
    w.string(name_of(value));
}

void write_json(json::Writer& w, ThemePalette palette) {
    w.string(palette.name());
}

void write_json(json::Writer& w, const MailPreferences& p) {
    using parvex_protocol::snapshot::write_field_order;
    w.begin_object();
    json::field(w, "signature", p.signature);
    json::field(w, "signatureReplies", p.signature_replies);
    w.key("snippets");
    w.begin_array();
    for (const auto& s : p.snippets)
        write_field_order(w, s);
    w.end_array();
    w.key("splits");
    w.begin_array();
    for (const auto& s : p.splits)
        write_field_order(w, s);
    w.end_array();
    json::field(w, "recentSearches", p.recent_searches);
    w.key("blockedSenders");
    w.begin_array();
    for (const auto& s : p.blocked_senders)
        write_field_order(w, s);
    w.end_array();
    json::field(w, "imageSenders", p.image_senders);
    json::field(w, "notifications", p.notifications);
    json::field(w, "notifyFor", p.notify_for);
    w.key("badge");
    parvex_protocol::snapshot::write_json(w, p.badge);
    json::field(w, "syncDrafts", p.sync_drafts);
    w.key("afterTriage");
    parvex_protocol::snapshot::write_json(w, p.after_triage);
    json::field(w, "defaultReplyAll", p.default_reply_all);
    w.key("markRead");
    parvex_protocol::snapshot::write_json(w, p.mark_read);
    json::field(w, "undoSendSeconds", p.undo_send_seconds);
    w.end_object();
}

}  // namespace parvex_client::model
