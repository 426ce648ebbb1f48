// The answers of the label, split, search, settings, list-window and account methods. Every one
// but `SyncRequested` begins with `accountId` and `revision`; nested mailbox records (labels,
// rows, search state, settings, preferences, cache state, identities, the sign-in in progress,
// the snapshot) are the mailbox records' own. Engine form: keys in byte order, optional members
// left out when none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/labels.hpp"
#include "parvex_protocol/people.hpp"
#include "parvex_protocol/preferences.hpp"
#include "parvex_protocol/rows.hpp"
#include "parvex_protocol/search.hpp"
#include "parvex_protocol/settings.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::replies {

struct Stamped {
    std::string account_id;
    std::uint64_t revision = 0;
    friend bool operator==(const Stamped&, const Stamped&) = default;
};

struct LabelResult {
    std::string account_id;
    std::uint64_t revision = 0;
    snapshot::MailLabel label;
    friend bool operator==(const LabelResult&, const LabelResult&) = default;
};

struct LabelsResult {
    std::string account_id;
    std::uint64_t revision = 0;
    std::vector<snapshot::MailLabel> labels;
    friend bool operator==(const LabelsResult&, const LabelsResult&) = default;
};

struct LabelsDeleted {
    std::string account_id;
    std::uint64_t revision = 0;
    std::vector<std::string> deleted;
    friend bool operator==(const LabelsDeleted&, const LabelsDeleted&) = default;
};

struct ListWindow {
    std::string account_id;
    std::uint64_t revision = 0;
    std::uint64_t offset = 0;
    std::uint64_t total = 0;
    std::uint64_t conversation_total = 0;
    std::vector<snapshot::ThreadRow> rows;
    friend bool operator==(const ListWindow&, const ListWindow&) = default;
};

struct SearchResult {
    std::string account_id;
    std::uint64_t revision = 0;
    snapshot::SearchState search_state;
    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

struct SettingsResult {
    std::string account_id;
    std::uint64_t revision = 0;
    snapshot::Settings settings;
    std::optional<snapshot::MailPreferences> preferences;
    std::optional<CacheSettings> cache_settings;
    std::optional<snapshot::CacheStatus> cache_status;
    std::optional<std::vector<snapshot::SendIdentity>> identities;
    friend bool operator==(const SettingsResult&, const SettingsResult&) = default;
};

struct PreferencesResult {
    std::string account_id;
    std::uint64_t revision = 0;
    snapshot::MailPreferences preferences;
    friend bool operator==(const PreferencesResult&, const PreferencesResult&) = default;
};

struct ImageSendersResult {
    std::string account_id;
    std::uint64_t revision = 0;
    std::vector<std::string> image_senders;
    friend bool operator==(const ImageSendersResult&, const ImageSendersResult&) = default;
};

struct DefaultSplitIcon {
    std::string account_id;
    std::uint64_t revision = 0;
    std::string icon;
    friend bool operator==(const DefaultSplitIcon&, const DefaultSplitIcon&) = default;
};

struct InboxSplit {
    std::string id;
    std::string name;
    bool built_in = false;
    bool hidden = false;
    std::optional<std::string> query;  // left out when none
    std::optional<bool> hide_empty;    // left out when none
    std::string default_icon;
    std::optional<std::string> icon;  // left out when none
    friend bool operator==(const InboxSplit&, const InboxSplit&) = default;
};

struct SplitList {
    std::string account_id;
    std::uint64_t revision = 0;
    std::vector<InboxSplit> splits;
    friend bool operator==(const SplitList&, const SplitList&) = default;
};

struct SplitSuggestion {
    std::string id;
    std::string name;
    std::string query;
    std::uint64_t count = 0;
    friend bool operator==(const SplitSuggestion&, const SplitSuggestion&) = default;
};

struct SplitSuggestions {
    std::string account_id;
    std::uint64_t revision = 0;
    std::vector<SplitSuggestion> suggestions;
    bool partial = false;
    friend bool operator==(const SplitSuggestions&, const SplitSuggestions&) = default;
};

json::Status read_json(const nlohmann::json& v, Stamped& out);
json::Status read_json(const nlohmann::json& v, LabelResult& out);
json::Status read_json(const nlohmann::json& v, LabelsResult& out);
json::Status read_json(const nlohmann::json& v, ListWindow& out);
json::Status read_json(const nlohmann::json& v, SearchResult& out);
json::Status read_json(const nlohmann::json& v, SettingsResult& out);
json::Status read_json(const nlohmann::json& v, PreferencesResult& out);

void write_json(json::Writer& w, const Stamped& r);
void write_json(json::Writer& w, const LabelResult& r);
void write_json(json::Writer& w, const LabelsResult& r);
void write_json(json::Writer& w, const LabelsDeleted& r);
void write_json(json::Writer& w, const ListWindow& r);
void write_json(json::Writer& w, const SearchResult& r);
void write_json(json::Writer& w, const SettingsResult& r);
void write_json(json::Writer& w, const PreferencesResult& r);
void write_json(json::Writer& w, const ImageSendersResult& r);
void write_json(json::Writer& w, const DefaultSplitIcon& r);
void write_json(json::Writer& w, const InboxSplit& r);
void write_json(json::Writer& w, const SplitList& r);
void write_json(json::Writer& w, const SplitSuggestion& r);
void write_json(json::Writer& w, const SplitSuggestions& r);

}  // namespace parvex_protocol::replies

namespace parvex_protocol::accounts {

struct VacationPage {
    std::string account_id;
    std::uint64_t revision = 0;
    std::string url;
    friend bool operator==(const VacationPage&, const VacationPage&) = default;
};

struct SyncRequested {
    bool ok = true;
    friend bool operator==(const SyncRequested&, const SyncRequested&) = default;
};

struct ConnectStarted {
    std::string account_id;
    std::uint64_t revision = 0;
    bool accepted = false;
    snapshot::ConnectOperation operation;
    friend bool operator==(const ConnectStarted&, const ConnectStarted&) = default;
};

struct CacheStatusResult {
    std::string account_id;
    std::uint64_t revision = 0;
    snapshot::CacheStatus cache_status;
    friend bool operator==(const CacheStatusResult&, const CacheStatusResult&) = default;
};

struct CacheSettingsResult {
    std::string account_id;
    std::uint64_t revision = 0;
    CacheSettings cache_settings;
    snapshot::CacheStatus cache_status;
    friend bool operator==(const CacheSettingsResult&, const CacheSettingsResult&) = default;
};

// The answer of `account.switch`: exactly these three keys.
struct Switched {
    std::string account_id;
    std::uint64_t revision = 0;
    snapshot::Snapshot snapshot;
    friend bool operator==(const Switched&, const Switched&) = default;
};

json::Status read_json(const nlohmann::json& v, VacationPage& out);
json::Status read_json(const nlohmann::json& v, SyncRequested& out);
json::Status read_json(const nlohmann::json& v, ConnectStarted& out);
json::Status read_json(const nlohmann::json& v, CacheStatusResult& out);
json::Status read_json(const nlohmann::json& v, CacheSettingsResult& out);
json::Status read_json(const nlohmann::json& v, Switched& out);

void write_json(json::Writer& w, const VacationPage& r);
void write_json(json::Writer& w, const SyncRequested& r);
void write_json(json::Writer& w, const ConnectStarted& r);
void write_json(json::Writer& w, const CacheStatusResult& r);
void write_json(json::Writer& w, const CacheSettingsResult& r);
void write_json(json::Writer& w, const Switched& r);

}  // namespace parvex_protocol::accounts
