// The client's copies of the app-wide settings and of one account's mail preferences, and the
// appearance names they use.
//
// `Settings` and `MailPreferences` are made from the snapshot's wire records and never fail; the
// settings panel edits them and sends `MailPreferences` back inside "settings.preferences" with
// exactly its fifteen members. The appearance names read and write as their exact lower-case
// texts (case-sensitive); `named` falls back instead of failing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_protocol/preferences.hpp"
#include "parvex_protocol/settings.hpp"
#include "parvex_protocol/splits.hpp"
#include "parvex_theme/choice.hpp"

namespace parvex_client::model {

namespace json = parvex_base::json;

enum class ThemePreference : std::uint8_t { Light, Dark, System };
enum class ListDensity : std::uint8_t { Comfortable, Compact };

// The built-in palettes and a chosen theme are the theme engine's own values.
using ThemePalette = parvex_theme::ThemePalette;
using ThemeChoice = parvex_theme::ThemeChoice;

// The light and the dark choice, kept together.
struct ThemeChoices {
    ThemeChoice light;
    ThemeChoice dark;
    friend bool operator==(const ThemeChoices&, const ThemeChoices&) = default;
};

std::string_view name_of(ThemePreference value) noexcept;
std::string_view name_of(ListDensity value) noexcept;
// The run-together capitalised form for diagnostics ("RosePine", "CatppuccinFrappe").
std::string display_name(ThemePalette palette);

// The value of that exact name, or the fallback: "system" for ThemePreference, "comfortable"
// for ListDensity.
template <typename T>
T named(std::string_view name);
template <>
ThemePreference named<ThemePreference>(std::string_view name);
template <>
ListDensity named<ListDensity>(std::string_view name);

// The client copy of the app-wide settings; the wire `accent` has no place here.
struct Settings {
    ThemePreference theme = ThemePreference::System;
    ThemeChoice light_palette;
    ThemeChoice dark_palette;
    ListDensity density = ListDensity::Comfortable;
    std::string signature;
    std::string default_send_account;
    bool load_remote_images = false;
    bool sender_logos = true;
    parvex_protocol::snapshot::AttachmentDownloads attachment_downloads =
        parvex_protocol::snapshot::AttachmentDownloads::Unmetered;
    std::uint64_t attachment_download_bytes = 5'000'000;

    static Settings from(const parvex_protocol::snapshot::Settings& wire);
    friend bool operator==(const Settings&, const Settings&) = default;
};

// One account's preferences as the settings panel edits them: the wire record's fifteen members
// (splits copied without their icons, which travel separately).
struct MailPreferences {
    std::string signature;
    bool signature_replies = true;
    std::vector<parvex_protocol::snapshot::MailSnippet> snippets;
    std::vector<parvex_protocol::snapshot::CustomSplit> splits;
    std::vector<std::string> recent_searches;
    std::vector<parvex_protocol::snapshot::SenderRule> blocked_senders;
    std::vector<std::string> image_senders;
    bool notifications = false;
    std::string notify_for = "all";
    parvex_protocol::snapshot::BadgeCount badge = parvex_protocol::snapshot::BadgeCount::All;
    bool sync_drafts = false;
    parvex_protocol::snapshot::AfterTriage after_triage =
        parvex_protocol::snapshot::AfterTriage::Next;
    bool default_reply_all = true;
    parvex_protocol::snapshot::MarkRead mark_read = parvex_protocol::snapshot::MarkRead::Opened;
    std::uint32_t undo_send_seconds = 10;

    static MailPreferences from(const parvex_protocol::snapshot::MailPreferences& wire);
    friend bool operator==(const MailPreferences&, const MailPreferences&) = default;
};

json::Status read_json(const nlohmann::json& v, ThemePreference& out);
json::Status read_json(const nlohmann::json& v, ListDensity& out);
// Refuses any text but the 22 names, with "unknown variant" and the list of names.
json::Status read_json(const nlohmann::json& v, ThemePalette& out);
void write_json(json::Writer& w, ThemePreference value);
void write_json(json::Writer& w, ListDensity value);
void write_json(json::Writer& w, ThemePalette palette);
// The fifteen members in their order, none left out.
void write_json(json::Writer& w, const MailPreferences& preferences);

}  // namespace parvex_client::model
