#include "parvex_client/sidebar/sidebar.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "parvex_diagnostics/log.hpp"
#include "parvex_protocol/labels.hpp"

namespace parvex_client::sidebar {
namespace {

constexpr parvex_diagnostics::Logger kSidebarLog{"parvex_client::sidebar"};

// The largest sidebar.json read; anything bigger is not the client's file.
constexpr std::uintmax_t kMaxFileBytes = 1u << 20;

std::optional<double> number_at(const nlohmann::json& v, const char* key) {
    auto it = v.find(key);
    if (it == v.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

bool flag_at(const nlohmann::json& v, const char* key, bool fallback) {
    auto it = v.find(key);
    return it != v.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

SidebarState SidebarState::load(const std::filesystem::path& data_dir) {
    SidebarState s;
    const auto path = data_dir / kFileName;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileBytes)
        return s;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto v = nlohmann::json::parse(text.str(), nullptr, false);
    if (v.is_discarded() || !v.is_object())
        return s;
    s.width = number_at(v, "width");
    s.tint = number_at(v, "tint");
    s.card_tint = number_at(v, "cardTint");
    s.hidden = flag_at(v, "hidden", false);
    s.clear_glass = flag_at(v, "clearGlass", false);
    s.reduced_glass = flag_at(v, "reducedGlass", false);
    s.reduce_motion = flag_at(v, "reduceMotion", false);
    s.smart_punctuation = flag_at(v, "smartPunctuation", true);
    if (auto it = v.find("counts"); it != v.end() && it->is_object()) {
        for (auto c = it->begin(); c != it->end(); ++c) {
            if (c->is_boolean())
                s.counts[c.key()] = c->get<bool>();
        }
    }
    if (auto it = v.find("labels"); it != v.end() && it->is_object()) {
        for (auto account = it->begin(); account != it->end(); ++account) {
            if (!account->is_object())
                continue;
            for (auto label = account->begin(); label != account->end(); ++label) {
                if (!label->is_object())
                    continue;
                s.labels[account.key()][label.key()] =
                    LabelState{flag_at(*label, "folded", false), flag_at(*label, "hidden", false),
                               flag_at(*label, "more", false)};
            }
        }
    }
    return s;
}

bool SidebarState::save(const std::filesystem::path& data_dir) const {
    nlohmann::json v = nlohmann::json::object();
    if (width)
        v["width"] = *width;
    if (tint)
        v["tint"] = *tint;
    if (card_tint)
        v["cardTint"] = *card_tint;
    v["hidden"] = hidden;
    v["clearGlass"] = clear_glass;
    v["reducedGlass"] = reduced_glass;
    v["reduceMotion"] = reduce_motion;
    v["smartPunctuation"] = smart_punctuation;
    v["counts"] = counts;
    nlohmann::json labels_v = nlohmann::json::object();
    for (const auto& [account, names] : labels) {
        for (const auto& [name, state] : names) {
            labels_v[account][name] = {
                {"folded", state.folded}, {"hidden", state.hidden}, {"more", state.in_more}};
        }
    }
    v["labels"] = std::move(labels_v);
    const auto path = data_dir / kFileName;
    const auto temp = data_dir / (std::string(".") + std::string(kFileName) + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (!out.good())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

void Sidebar::follow(const std::string& account_id, const std::string& old_name,
                     const std::string& new_name, bool keep_old) {
    auto account = state_.labels.find(account_id);
    if (account == state_.labels.end())
        return;
    auto& names = account->second;
    const std::string prefix = old_name + "/";
    std::vector<std::pair<std::string, LabelState>> moved;
    for (const auto& [name, state] : names) {
        if (name == old_name)
            moved.emplace_back(new_name, state);
        else if (name.starts_with(prefix))
            moved.emplace_back(new_name + "/" + name.substr(prefix.size()), state);
    }
    if (!keep_old) {
        std::erase_if(names, [&](const auto& entry) {
            return entry.first == old_name || entry.first.starts_with(prefix);
        });
    }
    for (auto& [name, state] : moved)
        names[name] = state;
}

void Sidebar::forget_label(const std::string& account_id, const std::vector<std::string>& names) {
    auto account = state_.labels.find(account_id);
    if (account == state_.labels.end())
        return;
    for (const auto& name : names) {
        const std::string prefix = name + "/";
        std::erase_if(account->second, [&](const auto& entry) {
            return entry.first == name || entry.first.starts_with(prefix);
        });
    }
}

void Sidebar::prune(const std::string& account_id,
                    const std::vector<parvex_protocol::snapshot::MailLabel>& labels) {
    auto account = state_.labels.find(account_id);
    if (account == state_.labels.end())
        return;
    std::set<std::string> names;
    for (const auto& label : labels)
        names.insert(label.name);
    const auto before = account->second.size();
    std::erase_if(account->second, [&](const auto& entry) { return !names.contains(entry.first); });
    if (account->second.size() != before)
        save();
}

void Sidebar::refuse_label(const std::string& account_id, const std::string& name) {
    refused_[account_id].insert(name);
}

bool Sidebar::refused(const std::string& account_id, const std::string& name) const {
    auto it = refused_.find(account_id);
    return it != refused_.end() && it->second.contains(name);
}

void Sidebar::save() {
    if (data_dir_.empty())
        return;
    if (!state_.save(data_dir_))
        kSidebarLog.warn("sidebar_save_failed", {{"category", "app"}});
}

void Sidebar::set_pane(const SidebarPane& pane) {
    SidebarState next = state_;
    next.width = pane.width;
    next.hidden = pane.hidden;
    next.tint = pane.tint;
    next.card_tint = pane.card_tint;
    next.clear_glass = pane.glass == SidebarPane::Glass::Clear;
    next.reduced_glass = pane.glass == SidebarPane::Glass::Reduced;
    next.reduce_motion = pane.reduce_motion;
    next.smart_punctuation = pane.smart_punctuation;
    next.counts = pane.counts;
    if (next == state_)
        return;
    state_ = std::move(next);
    save();
}

SidebarPane SidebarPane::from(const SidebarState& state) {
    SidebarPane pane;
    pane.width = state.width ? std::clamp(*state.width, 200.0, 280.0) : 232.0;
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
