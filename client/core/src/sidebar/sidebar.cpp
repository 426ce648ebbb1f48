#include "parvex_client/sidebar/sidebar.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "parvex_client/sidebar/label_tree.hpp"
#include "parvex_diagnostics/log.hpp"
#include "parvex_protocol/labels.hpp"

namespace parvex_client::sidebar {
namespace {

constexpr parvex_diagnostics::Logger kSidebarLog{"parvex_client::sidebar"};

// The largest sidebar.json read; anything bigger is not the client's file.
constexpr std::uintmax_t kMaxFileBytes = 1u << 20;

const std::set<std::string> kSidebarNoFolds;

constexpr std::string_view kSidebarMovable[] = {"Sent",     "Spam",      "Muted",    "Trash",
                                                "Drafts",   "Starred",   "Archive",  "Snoozed",
                                                "All Mail", "Reminders", "Scheduled"};

constexpr std::string_view kSidebarKnownKeys[] = {"labelsFolded",
                                                  "collapsed",
                                                  "more",
                                                  "hidden",
                                                  "width",
                                                  "tint",
                                                  "cardTint",
                                                  "clearGlass",
                                                  "reducedGlass",
                                                  "reduceMotion",
                                                  "smartPunctuation",
                                                  "counts",
                                                  "opaque"};

struct SidebarFileInvalid {};

bool sidebar_strict_bool(const nlohmann::json& v) {
    if (!v.is_boolean())
        throw SidebarFileInvalid{};
    return v.get<bool>();
}

std::optional<float> sidebar_strict_number(const nlohmann::json& v) {
    if (v.is_null())
        return std::nullopt;
    if (!v.is_number())
        throw SidebarFileInvalid{};
    return static_cast<float>(v.get<double>());
}

std::optional<FolderCount> sidebar_read_count(const nlohmann::json& v) {
    const auto from = [](const std::string& s) -> std::optional<FolderCount> {
        if (s == "off")
            return FolderCount::Off;
        if (s == "unread")
            return FolderCount::Unread;
        if (s == "all")
            return FolderCount::All;
        return std::nullopt;
    };
    if (v.is_string())
        return from(v.get<std::string>());
    if (v.is_object() && v.size() == 1 && v.begin().value().is_null())
        return from(v.begin().key());
    return std::nullopt;
}

std::string sidebar_float_text(const std::optional<float>& v) {
    if (!v || !std::isfinite(*v))
        return "null";
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *v);
    std::string out(buf, end);
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

std::string sidebar_json_string(std::string_view s) {
    return nlohmann::json(std::string(s))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool sidebar_key_under(const std::string& key, const std::string& base) {
    return key.size() > base.size() && key.starts_with(base) && key[base.size()] == '/';
}

}  // namespace

std::string_view folder_count_name(FolderCount count) {
    switch (count) {
        case FolderCount::Off:
            return "off";
        case FolderCount::Unread:
            return "unread";
        case FolderCount::All:
            return "all";
    }
    return "off";
}

bool movable_folder(std::string_view name) {
    return std::find(std::begin(kSidebarMovable), std::end(kSidebarMovable), name) !=
           std::end(kSidebarMovable);
}

const std::set<std::string>& default_more() {
    static const std::set<std::string> kDefault{"Snoozed",  "Scheduled", "Muted",
                                                "All Mail", "Spam",      "Trash"};
    return kDefault;
}

SidebarState SidebarState::parse(std::string_view text) {
    // Duplicate known keys at the top make the file invalid; the parser keeps only the last.
    std::set<std::string> seen;
    bool duplicate = false;
    auto v = nlohmann::json::parse(
        text,
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
                const auto key = parsed.get<std::string>();
                const bool known =
                    std::find(std::begin(kSidebarKnownKeys), std::end(kSidebarKnownKeys), key) !=
                    std::end(kSidebarKnownKeys);
                if (known && !seen.insert(key).second)
                    duplicate = true;
            }
            return true;
        },
        false);
    if (duplicate || v.is_discarded() || !v.is_object())
        return {};
    SidebarState s;
    bool opaque = false;
    try {
        for (auto it = v.begin(); it != v.end(); ++it) {
            const auto& key = it.key();
            const auto& value = it.value();
            if (key == "labelsFolded")
                s.labels_folded = sidebar_strict_bool(value);
            else if (key == "hidden")
                s.hidden = sidebar_strict_bool(value);
            else if (key == "clearGlass")
                s.clear_glass = sidebar_strict_bool(value);
            else if (key == "reducedGlass")
                s.reduced_glass = sidebar_strict_bool(value);
            else if (key == "reduceMotion")
                s.reduce_motion = sidebar_strict_bool(value);
            else if (key == "smartPunctuation")
                s.smart_punctuation = sidebar_strict_bool(value);
            else if (key == "opaque")
                opaque = sidebar_strict_bool(value);
            else if (key == "width")
                s.width = sidebar_strict_number(value);
            else if (key == "tint")
                s.tint = sidebar_strict_number(value);
            else if (key == "cardTint")
                s.card_tint = sidebar_strict_number(value);
            else if (key == "collapsed") {
                if (!value.is_object())
                    throw SidebarFileInvalid{};
                for (auto a = value.begin(); a != value.end(); ++a) {
                    if (!a->is_array())
                        throw SidebarFileInvalid{};
                    std::set<std::string> keys;
                    for (const auto& k : *a) {
                        if (!k.is_string())
                            throw SidebarFileInvalid{};
                        keys.insert(k.get<std::string>());
                    }
                    s.collapsed[a.key()] = std::move(keys);
                }
            } else if (key == "more") {
                if (value.is_array() && std::all_of(value.begin(), value.end(),
                                                    [](const auto& e) { return e.is_string(); })) {
                    std::set<std::string> names;
                    for (const auto& e : value)
                        names.insert(e.get<std::string>());
                    s.more = std::move(names);
                }
            } else if (key == "counts") {
                if (value.is_object()) {
                    for (auto c = value.begin(); c != value.end(); ++c) {
                        if (auto count = sidebar_read_count(*c))
                            s.counts[c.key()] = *count;
                        else
                            s.counts.erase(c.key());
                    }
                }
            }
        }
    } catch (const SidebarFileInvalid&) {
        return {};
    }
    if (opaque && !s.tint)
        s.tint = 1.0f;
    return s;
}

SidebarState SidebarState::load(const std::filesystem::path& data_dir) {
    const auto path = data_dir / kFileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return {};
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileBytes)
        return {};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

std::string SidebarState::to_json() const {
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    std::string out = "{\"labelsFolded\":";
    out += flag(labels_folded);
    out += ",\"collapsed\":{";
    bool first = true;
    for (const auto& [account, keys] : collapsed) {
        out += first ? "" : ",";
        first = false;
        out += sidebar_json_string(account) + ":[";
        bool first_key = true;
        for (const auto& k : keys) {
            out += first_key ? "" : ",";
            first_key = false;
            out += sidebar_json_string(k);
        }
        out += "]";
    }
    out += "},\"more\":";
    if (more) {
        out += "[";
        bool first_name = true;
        for (const auto& name : *more) {
            out += first_name ? "" : ",";
            first_name = false;
            out += sidebar_json_string(name);
        }
        out += "]";
    } else {
        out += "null";
    }
    out += ",\"hidden\":";
    out += flag(hidden);
    out += ",\"width\":" + sidebar_float_text(width);
    out += ",\"tint\":" + sidebar_float_text(tint);
    out += ",\"cardTint\":" + sidebar_float_text(card_tint);
    out += ",\"clearGlass\":";
    out += flag(clear_glass);
    out += ",\"reducedGlass\":";
    out += flag(reduced_glass);
    out += ",\"reduceMotion\":";
    out += flag(reduce_motion);
    out += ",\"smartPunctuation\":";
    out += flag(smart_punctuation);
    out += ",\"counts\":{";
    first = true;
    for (const auto& [folder, count] : counts) {
        out += first ? "" : ",";
        first = false;
        out += sidebar_json_string(folder) + ":" + sidebar_json_string(folder_count_name(count));
    }
    out += "}}";
    return out;
}

std::optional<std::string> SidebarState::save(const std::filesystem::path& data_dir) const {
    // The partial file is written and synced before it takes the real name, so a crash leaves
    // either the old file or the whole new one.
    const auto partial = data_dir / kPartialName;
    const std::string text = to_json();
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::string(std::strerror(errno));
    std::size_t written = 0;
    while (written < text.size()) {
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string error = std::strerror(errno);
            ::close(fd);
            return error;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const std::string error = std::strerror(errno);
        ::close(fd);
        return error;
    }
    ::close(fd);
    std::error_code ec;
    std::filesystem::rename(partial, data_dir / kFileName, ec);
    if (ec)
        return ec.message();
    return std::nullopt;
}

const std::set<std::string>& SidebarState::folded(
    const std::optional<std::string>& account_id) const {
    if (!account_id)
        return kSidebarNoFolds;
    auto it = collapsed.find(*account_id);
    return it == collapsed.end() ? kSidebarNoFolds : it->second;
}

void SidebarState::toggle(const std::string& key, const std::string& account_id) {
    auto& keys = collapsed[account_id];
    if (!keys.erase(key))
        keys.insert(key);
    if (keys.empty())
        collapsed.erase(account_id);
}

void SidebarState::forget(std::string_view label_name, const std::string& account_id) {
    auto it = collapsed.find(account_id);
    if (it == collapsed.end())
        return;
    const auto key = lower(label_name);
    std::erase_if(it->second,
                  [&](const std::string& k) { return k == key || sidebar_key_under(k, key); });
    if (it->second.empty())
        collapsed.erase(it);
}

void SidebarState::follow(std::string_view old_name, std::string_view new_name,
                          const std::string& account_id, const std::set<std::string>& folds) {
    const auto from = lower(old_name);
    const auto to = lower(new_name);
    std::vector<std::string> moved;
    for (const auto& k : folds) {
        if (k == from)
            moved.push_back(to);
        else if (sidebar_key_under(k, from))
            moved.push_back(to + k.substr(from.size()));
    }
    if (moved.empty())
        return;
    auto& keys = collapsed[account_id];
    keys.insert(moved.begin(), moved.end());
}

bool SidebarState::prune(const std::string& account_id,
                         const std::vector<parvex_protocol::snapshot::MailLabel>& labels,
                         const std::optional<std::set<std::string>>& keep) {
    auto it = collapsed.find(account_id);
    if (it == collapsed.end())
        return false;
    std::set<std::string> branches;
    for (const auto& row : label_rows(labels, {})) {
        if (row.has_children())
            branches.insert(row.key);
    }
    std::set<std::string> kept;
    for (const auto& k : it->second) {
        bool stays = branches.contains(k);
        if (!stays && keep) {
            stays = std::any_of(keep->begin(), keep->end(), [&](const std::string& held) {
                return k == held || sidebar_key_under(k, held) || sidebar_key_under(held, k);
            });
        }
        if (stays)
            kept.insert(k);
    }
    if (kept == it->second)
        return false;
    if (kept.empty())
        collapsed.erase(it);
    else
        it->second = std::move(kept);
    return true;
}

bool SidebarState::in_more(std::string_view folder) const {
    if (!movable_folder(folder))
        return false;
    const auto& set = more ? *more : default_more();
    return set.contains(std::string(folder));
}

bool SidebarState::set_in_more(std::string_view folder, bool wanted) {
    if (!movable_folder(folder) || in_more(folder) == wanted)
        return false;
    if (!more)
        more = default_more();
    if (wanted)
        more->insert(std::string(folder));
    else
        more->erase(std::string(folder));
    return true;
}

void Sidebar::follow(const std::string& account_id, const std::string& old_name,
                     const std::string& new_name, const std::set<std::string>& folds) {
    state_.follow(old_name, new_name, account_id, folds);
    save();
}

void Sidebar::forget_label(const std::string& account_id, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (auto account = held_.find(account_id); account != held_.end()) {
            account->second.erase(lower(name));
            if (account->second.empty())
                held_.erase(account);
        }
        state_.forget(name, account_id);
    }
    save();
}

void Sidebar::prune(const std::string& account_id,
                    const std::vector<parvex_protocol::snapshot::MailLabel>& labels) {
    std::set<std::string> keep;
    if (auto account = held_.find(account_id); account != held_.end()) {
        std::vector<std::string> names;
        for (const auto& label : labels)
            names.push_back(lower(label.name));
        std::erase_if(account->second, [&](const auto& entry) {
            return entry.second && std::any_of(names.begin(), names.end(), [&](const auto& n) {
                       return n == entry.first || sidebar_key_under(n, entry.first);
                   });
        });
        for (const auto& [name, refused] : account->second)
            keep.insert(name);
        if (account->second.empty())
            held_.erase(account);
    }
    if (state_.prune(account_id, labels, keep))
        save();
}

void Sidebar::hold_label(const std::string& account_id, const std::string& name) {
    held_[account_id][lower(name)] = false;
}

void Sidebar::refuse_label(const std::string& account_id, const std::string& name) {
    auto account = held_.find(account_id);
    if (account == held_.end())
        return;
    if (auto it = account->second.find(lower(name)); it != account->second.end())
        it->second = true;
}

bool Sidebar::refused(const std::string& account_id, const std::string& name) const {
    auto account = held_.find(account_id);
    if (account == held_.end())
        return false;
    auto it = account->second.find(lower(name));
    return it != account->second.end() && it->second;
}

bool Sidebar::held(const std::string& account_id, const std::string& name) const {
    auto account = held_.find(account_id);
    return account != held_.end() && account->second.contains(lower(name));
}

void Sidebar::save() {
    if (data_dir_.empty())
        return;
    if (auto error = state_.save(data_dir_)) {
        ++failed_saves_;
        kSidebarLog.warn(
            "sidebar_folds_save_failed",
            {{"category", "ui"}, {"outcome", "failed"}, {"error_kind", "io"}, {"error", *error}});
    }
}

void Sidebar::set_pane(const SidebarPane& pane) {
    const auto glass = state_.reduced_glass ? SidebarPane::Glass::Reduced
                       : state_.clear_glass ? SidebarPane::Glass::Clear
                                            : SidebarPane::Glass::Regular;
    const auto width = static_cast<float>(pane.width);
    const auto as_float = [](const std::optional<double>& v) -> std::optional<float> {
        return v ? std::optional<float>(static_cast<float>(*v)) : std::nullopt;
    };
    if (state_.hidden == pane.hidden && state_.width && *state_.width == width &&
        state_.tint == as_float(pane.tint) && state_.card_tint == as_float(pane.card_tint) &&
        glass == pane.glass && state_.reduce_motion == pane.reduce_motion &&
        state_.smart_punctuation == pane.smart_punctuation && state_.counts == pane.counts)
        return;
    state_.hidden = pane.hidden;
    state_.width = width;
    state_.tint = as_float(pane.tint);
    state_.card_tint = as_float(pane.card_tint);
    state_.clear_glass = pane.glass == SidebarPane::Glass::Clear;
    state_.reduced_glass = pane.glass == SidebarPane::Glass::Reduced;
    state_.reduce_motion = pane.reduce_motion;
    state_.smart_punctuation = pane.smart_punctuation;
    state_.counts = pane.counts;
    save();
}

SidebarPane SidebarPane::from(const SidebarState& state) {
    SidebarPane pane;
    pane.width = state.width ? std::clamp(static_cast<double>(*state.width), 200.0, 280.0) : 232.0;
    if (state.width && std::isnan(*state.width))
        pane.width = 232.0;
    pane.hidden = state.hidden;
    pane.tint = state.tint;
    pane.card_tint = state.card_tint;
    pane.glass = state.reduced_glass ? Glass::Reduced
                 : state.clear_glass ? Glass::Clear
                                     : Glass::Regular;
    pane.reduce_motion = state.reduce_motion;
    pane.smart_punctuation = state.smart_punctuation;
    pane.counts = state.counts;
    return pane;
}

}  // namespace parvex_client::sidebar
