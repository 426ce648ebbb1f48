#include "parvex_model/preferences.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "parvex_model/split_icons.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_model::preferences {

namespace json = parvex_base::json;
namespace icons = parvex_model::split_icons;
namespace ut = parvex_model::unicode_text;

namespace {

constexpr std::array<std::string_view, 3> kBadgeNames = {"off", "important", "all"};
constexpr std::array<std::string_view, 3> kAfterTriageNames = {"next", "previous", "list"};
constexpr std::array<std::string_view, 3> kMarkReadNames = {"opened", "delayed", "manually"};

bool is_builtin(std::string_view id) {
    return id == kImportantSplit || id == kOtherSplit || id == kAllSplit;
}

std::optional<std::string_view> custom_id(std::string_view id) {
    if (!id.starts_with(kCustomSplitPrefix))
        return std::nullopt;
    return id.substr(kCustomSplitPrefix.size());
}

bool valid_notify_for(const std::string& value) {
    if (value == "all" || value == "important")
        return true;
    const auto rest = custom_id(value);
    if (!rest)
        return false;
    const std::size_t n = ut::char_count(*rest);
    return n >= 1 && n <= 200;
}

bool valid_image_senders(const std::vector<std::string>& senders) {
    if (senders.size() > 500)
        return false;
    for (const auto& s : senders) {
        if (ut::lowercase(ut::trim(s)) != s)
            return false;
        if (s.find('@') == std::string::npos || s.size() > 320)
            return false;
    }
    return unique(senders);
}

bool valid_recent_searches(const std::vector<std::string>& searches) {
    if (searches.size() > 10)
        return false;
    std::set<std::string> lowered;
    for (const auto& s : searches) {
        if (ut::trim(s) != s)
            return false;
        const std::size_t n = ut::char_count(s);
        if (n < 1 || n > 200)
            return false;
        if (!lowered.insert(ut::lowercase(s)).second)
            return false;
    }
    return true;
}

bool valid_split(const CustomSplit& split) {
    if (split.id.empty() || ut::is_blank(split.name))
        return false;
    if (triage::validate_split_query(split.query))
        return false;
    return !split.icon || icons::valid_split_icon(*split.icon);
}

bool valid_split_order(const std::vector<std::string>& order) {
    if (order.size() > 128)
        return false;
    std::set<std::string_view> builtins;
    for (const auto& id : order) {
        if (is_builtin(id)) {
            if (!builtins.insert(id).second)
                return false;
            continue;
        }
        const auto rest = custom_id(id);
        if (!rest || rest->empty())
            return false;
    }
    return true;
}

bool valid_dismissed(const std::vector<std::string>& dismissed) {
    if (dismissed.size() > 200)
        return false;
    for (const auto& d : dismissed) {
        const std::size_t n = ut::char_count(d);
        if (n < 1 || n > 400)
            return false;
    }
    return unique(dismissed);
}

template <typename T>
const T& pick(const T& base, const T& edited, const T& current) {
    return edited != base ? edited : current;
}

std::map<std::string, std::string> merge_icons(const std::map<std::string, std::string>& base,
                                               const std::map<std::string, std::string>& edited,
                                               const std::map<std::string, std::string>& current) {
    std::map<std::string, std::string> result = current;
    std::set<std::string> keys;
    for (const auto& [k, v] : base)
        keys.insert(k);
    for (const auto& [k, v] : edited)
        keys.insert(k);
    for (const auto& key : keys) {
        const auto b = base.find(key);
        const auto e = edited.find(key);
        const bool in_b = b != base.end();
        const bool in_e = e != edited.end();
        if (in_b == in_e && (!in_b || b->second == e->second))
            continue;
        if (in_e)
            result[key] = e->second;
        else
            result.erase(key);
    }
    return result;
}

}  // namespace

std::string_view wire_name(BadgeCount value) noexcept {
    return kBadgeNames[static_cast<std::size_t>(value)];
}
std::string_view wire_name(AfterTriage value) noexcept {
    return kAfterTriageNames[static_cast<std::size_t>(value)];
}
std::string_view wire_name(MarkRead value) noexcept {
    return kMarkReadNames[static_cast<std::size_t>(value)];
}

bool unique(const std::vector<std::string>& texts) {
    std::set<std::string_view> seen;
    for (const auto& t : texts) {
        if (!seen.insert(t).second)
            return false;
    }
    return true;
}

bool MailPreferences::is_valid() const {
    bool ok = valid_notify_for(notify_for);
    ok = ok && valid_image_senders(image_senders);
    ok = ok && valid_recent_searches(recent_searches);
    ok = ok && std::all_of(splits.begin(), splits.end(), valid_split);
    ok = ok && std::all_of(split_icons.begin(), split_icons.end(), [](const auto& entry) {
             return is_builtin(entry.first) && icons::valid_split_icon(entry.second);
         });
    ok = ok && valid_split_order(split_order);
    ok = ok && std::all_of(hidden_splits.begin(), hidden_splits.end(), [](const std::string& id) {
             return id == kOtherSplit || id == kImportantSplit;
         });
    ok = ok && unique(hidden_splits);
    ok = ok && valid_dismissed(dismissed_suggestions);
    ok = ok && (undo_send_seconds == 0 || undo_send_seconds == 5 || undo_send_seconds == 10 ||
                undo_send_seconds == 20);
    ok = ok && std::all_of(blocked_senders.begin(), blocked_senders.end(),
                           [](const triage::SenderRule& rule) { return rule.is_valid(); });
    return ok;
}

MailPreferences MailPreferences::rebase(const MailPreferences& b, const MailPreferences& e,
                                        const MailPreferences& c) {
    MailPreferences r;
    r.signature = pick(b.signature, e.signature, c.signature);
    r.signature_replies = pick(b.signature_replies, e.signature_replies, c.signature_replies);
    r.snippets = preferences::rebase::by_id(b.snippets, e.snippets, c.snippets);
    r.splits = preferences::rebase::by_id(b.splits, e.splits, c.splits);
    r.recent_searches = c.recent_searches;
    r.blocked_senders =
        preferences::rebase::set(b.blocked_senders, e.blocked_senders, c.blocked_senders);
    r.image_senders = preferences::rebase::set(b.image_senders, e.image_senders, c.image_senders);
    r.notifications = pick(b.notifications, e.notifications, c.notifications);
    r.notify_for = pick(b.notify_for, e.notify_for, c.notify_for);
    r.badge = pick(b.badge, e.badge, c.badge);
    r.sync_drafts = pick(b.sync_drafts, e.sync_drafts, c.sync_drafts);
    r.after_triage = pick(b.after_triage, e.after_triage, c.after_triage);
    r.default_reply_all = pick(b.default_reply_all, e.default_reply_all, c.default_reply_all);
    r.mark_read = pick(b.mark_read, e.mark_read, c.mark_read);
    r.undo_send_seconds = pick(b.undo_send_seconds, e.undo_send_seconds, c.undo_send_seconds);
    r.split_order = pick(b.split_order, e.split_order, c.split_order);
    r.hidden_splits = preferences::rebase::set(b.hidden_splits, e.hidden_splits, c.hidden_splits);
    r.dismissed_suggestions = preferences::rebase::set(
        b.dismissed_suggestions, e.dismissed_suggestions, c.dismissed_suggestions);
    r.split_icons = merge_icons(b.split_icons, e.split_icons, c.split_icons);
    return r;
}

std::vector<std::string> MailPreferences::split_ids() const {
    std::vector<std::string> ordered;
    std::size_t cursor = 0;
    for (const auto& entry : split_order) {
        if (is_builtin(entry)) {
            if (std::find(ordered.begin(), ordered.end(), entry) == ordered.end()) {
                ordered.push_back(entry);
            }
        } else if (cursor < splits.size()) {
            // A custom entry marks a position; the splits keep their stored order.
            ordered.push_back(std::string(kCustomSplitPrefix) + splits[cursor].id);
            ++cursor;
        }
    }
    std::vector<std::string> ids;
    for (std::string_view builtin : {kImportantSplit, kOtherSplit, kAllSplit}) {
        if (std::find(ordered.begin(), ordered.end(), builtin) == ordered.end()) {
            ids.emplace_back(builtin);
        }
    }
    ids.insert(ids.end(), ordered.begin(), ordered.end());
    for (; cursor < splits.size(); ++cursor) {
        ids.push_back(std::string(kCustomSplitPrefix) + splits[cursor].id);
    }
    return ids;
}

bool MailPreferences::has_split(std::string_view id) const {
    if (is_builtin(id)) {
        return std::find(hidden_splits.begin(), hidden_splits.end(), id) == hidden_splits.end();
    }
    const auto rest = custom_id(id);
    if (!rest)
        return false;
    return std::any_of(splits.begin(), splits.end(),
                       [&](const CustomSplit& split) { return split.id == *rest; });
}

std::optional<SplitIcon> MailPreferences::split_icon(
    std::string_view id, const std::optional<std::string>& team_domain) const {
    if (is_builtin(id)) {
        SplitIcon icon;
        const auto chosen = split_icons.find(std::string(id));
        if (chosen != split_icons.end())
            icon.chosen = chosen->second;
        icon.default_icon = id == kImportantSplit ? "flag"
                            : id == kOtherSplit   ? "square.stack"
                                                  : "tray";
        return icon;
    }
    const auto rest = custom_id(id);
    if (!rest)
        return std::nullopt;
    for (const auto& split : splits) {
        if (split.id == *rest) {
            return SplitIcon{split.icon, icons::default_split_icon(split.query, team_domain)};
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

json::Status read_json(const nlohmann::json& v, BadgeCount& out) {
    return json::read_enum(v, out, kBadgeNames);
}
json::Status read_json(const nlohmann::json& v, AfterTriage& out) {
    return json::read_enum(v, out, kAfterTriageNames);
}
json::Status read_json(const nlohmann::json& v, MarkRead& out) {
    return json::read_enum(v, out, kMarkReadNames);
}

json::Status read_json(const nlohmann::json& v, MailSnippet& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("name", out.name);
    r.required("body", out.body);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, CustomSplit& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("name", out.name);
    r.required("query", out.query);
    r.required("hideEmpty", out.hide_empty);
    r.custom("icon", [&](const nlohmann::json* icon) -> json::Status {
        out.icon = icon ? icons::saved_icon(*icon) : std::nullopt;
        return {};
    });
    return r.finish();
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
    r.defaulted("defaultReplyAll", out.default_reply_all);
    r.defaulted("markRead", out.mark_read);
    r.defaulted("undoSendSeconds", out.undo_send_seconds);
    r.defaulted("splitOrder", out.split_order);
    r.defaulted("hiddenSplits", out.hidden_splits);
    r.defaulted("dismissedSuggestions", out.dismissed_suggestions);
    r.custom("splitIcons", [&](const nlohmann::json* value) -> json::Status {
        out.split_icons = value ? icons::saved_icons(*value) : std::map<std::string, std::string>{};
        return {};
    });
    return r.finish();
}

void write_json(json::Writer& w, BadgeCount value) {
    w.string(wire_name(value));
}
void write_json(json::Writer& w, AfterTriage value) {
    w.string(wire_name(value));
}
void write_json(json::Writer& w, MarkRead value) {
    w.string(wire_name(value));
}

void write_json(json::Writer& w, const MailSnippet& s) {
    w.begin_object();
    json::field(w, "id", s.id);
    json::field(w, "name", s.name);
    json::field(w, "body", s.body);
    w.end_object();
}

void write_json(json::Writer& w, const CustomSplit& s) {
    w.begin_object();
    json::field(w, "id", s.id);
    json::field(w, "name", s.name);
    json::field(w, "query", s.query);
    json::field(w, "hideEmpty", s.hide_empty);
    json::optional_field(w, "icon", s.icon);
    w.end_object();
}

void write_json(json::Writer& w, const MailPreferences& p) {
    w.begin_object();
    json::field(w, "signature", p.signature);
    json::field(w, "signatureReplies", p.signature_replies);
    json::field(w, "snippets", p.snippets);
    json::field(w, "splits", p.splits);
    json::field(w, "recentSearches", p.recent_searches);
    json::field(w, "blockedSenders", p.blocked_senders);
    json::field(w, "imageSenders", p.image_senders);
    json::field(w, "notifications", p.notifications);
    json::field(w, "notifyFor", p.notify_for);
    json::field(w, "badge", p.badge);
    json::field(w, "syncDrafts", p.sync_drafts);
    json::field(w, "afterTriage", p.after_triage);
    json::field(w, "defaultReplyAll", p.default_reply_all);
    json::field(w, "markRead", p.mark_read);
    json::field(w, "undoSendSeconds", p.undo_send_seconds);
    json::field(w, "splitOrder", p.split_order);
    json::field(w, "hiddenSplits", p.hidden_splits);
    json::field(w, "dismissedSuggestions", p.dismissed_suggestions);
    w.key("splitIcons");
    w.begin_object();
    for (const auto& [id, icon] : p.split_icons) {
        w.key(id);
        w.string(icon);
    }
    w.end_object();
    w.end_object();
}

}  // namespace parvex_model::preferences
