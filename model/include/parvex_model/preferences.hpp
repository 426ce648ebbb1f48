// One account's mail preferences: the record and its JSON form, the validity rule, the three-way
// merge of a client's edit, and the questions about inbox split tabs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_model/triage.hpp"

namespace parvex_model::preferences {

enum class BadgeCount : std::uint8_t { Off, Important, All };
enum class AfterTriage : std::uint8_t { Next, Previous, List };
enum class MarkRead : std::uint8_t { Opened, Delayed, Manually };

std::string_view wire_name(BadgeCount value) noexcept;
std::string_view wire_name(AfterTriage value) noexcept;
std::string_view wire_name(MarkRead value) noexcept;

// A reusable text inserted while composing.
struct MailSnippet {
    std::string id;
    std::string name;
    std::string body;

    friend bool operator==(const MailSnippet&, const MailSnippet&) = default;
};

// A user-defined inbox split: a named saved query shown as a tab.
struct CustomSplit {
    std::string id;  // the split id is "custom:" followed by it
    std::string name;
    std::string query;
    bool hide_empty = false;
    std::optional<std::string> icon;

    friend bool operator==(const CustomSplit&, const CustomSplit&) = default;
};

// The symbol a split tab shows: the user's choice, if any, and the fallback.
struct SplitIcon {
    std::optional<std::string> chosen;
    std::string default_icon;

    friend bool operator==(const SplitIcon&, const SplitIcon&) = default;
};

inline constexpr std::string_view kImportantSplit = "Important";
inline constexpr std::string_view kOtherSplit = "Other";
inline constexpr std::string_view kAllSplit = "All";
inline constexpr std::string_view kCustomSplitPrefix = "custom:";

struct MailPreferences {
    std::string signature;
    bool signature_replies = true;
    std::vector<MailSnippet> snippets;
    std::vector<CustomSplit> splits;
    std::vector<std::string> recent_searches;
    std::vector<triage::SenderRule> blocked_senders;
    std::vector<std::string> image_senders;
    bool notifications = false;
    std::string notify_for = "all";  // "all", "important" or "custom:" and a split id
    BadgeCount badge = BadgeCount::All;
    bool sync_drafts = false;
    AfterTriage after_triage = AfterTriage::Next;
    bool default_reply_all = true;
    MarkRead mark_read = MarkRead::Opened;
    std::uint32_t undo_send_seconds = 10;
    std::vector<std::string> split_order;
    std::vector<std::string> hidden_splits;
    std::vector<std::string> dismissed_suggestions;
    std::map<std::string, std::string> split_icons;  // built-in split id -> icon name

    // The record of an account that has none stored (equal to a value-initialised record).
    static MailPreferences defaults() { return MailPreferences{}; }

    // Whether the record may be stored or accepted.
    bool is_valid() const;

    // Applies what the client changed between `base` and `edited` to `current`.
    static MailPreferences rebase(const MailPreferences& base, const MailPreferences& edited,
                                  const MailPreferences& current);

    // The ids of all splits in display order.
    std::vector<std::string> split_ids() const;
    // Whether the id names a split that may be shown.
    bool has_split(std::string_view id) const;
    // None for an id that names no split.
    std::optional<SplitIcon> split_icon(std::string_view id,
                                        const std::optional<std::string>& team_domain) const;

    friend bool operator==(const MailPreferences&, const MailPreferences&) = default;
};

// True when no text occurs twice (exact comparison).
bool unique(const std::vector<std::string>& texts);

namespace rebase {

// Set merge: C's entries minus those the client removed (in B, not in E), then the entries the
// client added (in E, not in B) that are not there yet.
template <typename T>
std::vector<T> set(const std::vector<T>& base, const std::vector<T>& edited,
                   const std::vector<T>& current) {
    const auto has = [](const std::vector<T>& list, const T& v) {
        return std::find(list.begin(), list.end(), v) != list.end();
    };
    std::vector<T> result;
    for (const T& c : current) {
        if (!(has(base, c) && !has(edited, c)))
            result.push_back(c);
    }
    for (const T& e : edited) {
        if (!has(base, e) && !has(result, e))
            result.push_back(e);
    }
    return result;
}

// Keyed merge of records with an `id`: removals, additions and changes of the client applied to
// C, and C reordered by E when the client moved entries.
template <typename T>
std::vector<T> by_id(const std::vector<T>& base, const std::vector<T>& edited,
                     const std::vector<T>& current) {
    const auto find_id = [](const std::vector<T>& list, const std::string& id) {
        return std::find_if(list.begin(), list.end(), [&](const T& t) { return t.id == id; });
    };
    const auto has_id = [&](const std::vector<T>& list, const std::string& id) {
        return find_id(list, id) != list.end();
    };
    std::vector<T> result = current;
    const auto find_in_result = [&](const std::string& id) {
        return std::find_if(result.begin(), result.end(), [&](const T& t) { return t.id == id; });
    };
    for (const T& b : base) {
        if (has_id(edited, b.id))
            continue;
        auto it = find_in_result(b.id);
        if (it != result.end())
            result.erase(it);
    }
    for (const T& e : edited) {
        auto b = find_id(base, e.id);
        if (b != base.end() && *b == e)
            continue;
        auto it = find_in_result(e.id);
        if (it != result.end())
            *it = e;
        else
            result.push_back(e);
    }
    std::vector<std::string> moved_e;
    std::vector<std::string> moved_b;
    for (const T& e : edited) {
        if (has_id(base, e.id))
            moved_e.push_back(e.id);
    }
    for (const T& b : base) {
        if (has_id(edited, b.id))
            moved_b.push_back(b.id);
    }
    if (moved_e != moved_b) {
        const auto rank = [&](const T& t) {
            return static_cast<std::size_t>(find_id(edited, t.id) - edited.begin());
        };
        std::stable_sort(result.begin(), result.end(),
                         [&](const T& a, const T& b) { return rank(a) < rank(b); });
    }
    return result;
}

}  // namespace rebase

// JSON forms, read from a parsed value.
parvex_base::json::Status read_json(const nlohmann::json& v, BadgeCount& out);
parvex_base::json::Status read_json(const nlohmann::json& v, AfterTriage& out);
parvex_base::json::Status read_json(const nlohmann::json& v, MarkRead& out);
parvex_base::json::Status read_json(const nlohmann::json& v, MailSnippet& out);
parvex_base::json::Status read_json(const nlohmann::json& v, CustomSplit& out);
parvex_base::json::Status read_json(const nlohmann::json& v, MailPreferences& out);
void write_json(parvex_base::json::Writer& w, BadgeCount value);
void write_json(parvex_base::json::Writer& w, AfterTriage value);
void write_json(parvex_base::json::Writer& w, MarkRead value);
void write_json(parvex_base::json::Writer& w, const MailSnippet& snippet);
void write_json(parvex_base::json::Writer& w, const CustomSplit& split);
void write_json(parvex_base::json::Writer& w, const MailPreferences& preferences);

}  // namespace parvex_model::preferences
