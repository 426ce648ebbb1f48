// One account's mail preferences on the wire (`MailPreferences`, 19 keys, all required on the
// client) and the parameters of `settings.preferences`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_protocol/splits.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::snapshot {

enum class MarkRead : std::uint8_t { Opened, Delayed, Manually };
enum class BadgeCount : std::uint8_t { Off, Important, All };
enum class AfterTriage : std::uint8_t { Next, Previous, List };

std::string_view wire_name(MarkRead value) noexcept;
std::string_view wire_name(BadgeCount value) noexcept;
std::string_view wire_name(AfterTriage value) noexcept;

// A value-initialised record is the default record (the preferences of an account that has none
// stored).
struct MailPreferences {
    std::string signature;
    bool signature_replies = true;
    std::vector<MailSnippet> snippets;
    std::vector<CustomSplit> splits;
    std::vector<std::string> recent_searches;
    std::vector<SenderRule> blocked_senders;
    std::vector<std::string> image_senders;
    bool notifications = false;
    std::string notify_for = "all";
    BadgeCount badge = BadgeCount::All;
    bool sync_drafts = false;
    AfterTriage after_triage = AfterTriage::Next;
    bool default_reply_all = true;
    MarkRead mark_read = MarkRead::Opened;
    std::uint32_t undo_send_seconds = 10;
    std::vector<std::string> split_order;
    std::vector<std::string> hidden_splits;
    std::vector<std::string> dismissed_suggestions;
    std::map<std::string, std::string> split_icons;
    friend bool operator==(const MailPreferences&, const MailPreferences&) = default;
};

json::Status read_json(const nlohmann::json& v, MarkRead& out);
json::Status read_json(const nlohmann::json& v, BadgeCount& out);
json::Status read_json(const nlohmann::json& v, AfterTriage& out);
json::Status read_json(const nlohmann::json& v, MailPreferences& out);
void write_json(json::Writer& w, MarkRead value);
void write_json(json::Writer& w, BadgeCount value);
void write_json(json::Writer& w, AfterTriage value);
void write_json(json::Writer& w, const MailPreferences& preferences);

}  // namespace parvex_protocol::snapshot

namespace parvex_protocol::settings {

// The parameters of `settings.preferences`. `preferences` and `base` are carried as JSON objects:
// the engine reads them as its stored preferences (a more lenient reader than the client's, with
// defaults for seven keys), which is the engine's own record, not a wire record.
struct SettingsPreferencesParams {
    std::string account_id;
    nlohmann::json preferences = nlohmann::json::object();
    std::optional<nlohmann::json> base;  // left out when the client has no base copy
    friend bool operator==(const SettingsPreferencesParams&,
                           const SettingsPreferencesParams&) = default;
};

json::Status read_json(const nlohmann::json& v, SettingsPreferencesParams& out);
void write_json(json::Writer& w, const SettingsPreferencesParams& params);

}  // namespace parvex_protocol::settings
