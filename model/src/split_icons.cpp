#include "parvex_model/split_icons.hpp"

#include <nlohmann/json.hpp>

#include "parvex_model/search.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_model::split_icons {

namespace {

bool is_builtin_split(std::string_view id) noexcept {
    return id == "Important" || id == "Other" || id == "All";
}

std::string from_operand_icon(std::string_view operand) {
    if (operand.starts_with('@'))
        operand.remove_prefix(1);
    const bool has_at = operand.find('@') != std::string_view::npos;
    const bool has_dot = operand.find('.') != std::string_view::npos;
    return (has_at || !has_dot) ? "person" : "building.2";
}

}  // namespace

bool valid_split_icon(std::string_view name) noexcept {
    if (name.size() > kMaxIconBytes)
        return false;
    std::size_t word = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            if (word == 0)
                return false;
            word = 0;
            continue;
        }
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
        ++word;
    }
    return true;
}

std::string default_split_icon(std::string_view query,
                               const std::optional<std::string>& team_domain) {
    std::vector<std::string> tokens;
    for (const std::string& token : search::tokenize_query(query)) {
        if (token.starts_with('"'))
            continue;  // quoted phrases say nothing about the icon
        std::string bare;
        for (char c : token) {
            if (c != '"')
                bare.push_back(c);
        }
        tokens.push_back(unicode_text::lowercase(bare));
    }
    const auto any_equal = [&](std::string_view word) {
        for (const auto& t : tokens) {
            if (t == word)
                return true;
        }
        return false;
    };
    const auto first_with_prefix = [&](std::string_view prefix) -> const std::string* {
        for (const auto& t : tokens) {
            if (std::string_view(t).starts_with(prefix))
                return &t;
        }
        return nullptr;
    };

    if (any_equal("has:invite"))
        return "calendar";
    if (any_equal("is:newsletter"))
        return "newspaper";
    if (any_equal("is:notification"))
        return "app.badge";
    for (const auto& t : tokens) {
        if (t == "label:category_social")
            return "person.2";
        if (t == "label:category_forums")
            return "bubble.left.and.bubble.right";
        if (t == "label:category_updates")
            return "info.circle";
        if (t == "label:category_promotions")
            return "megaphone";
    }
    if (const std::string* t = first_with_prefix("domain:")) {
        const std::string_view rest = std::string_view(*t).substr(7);
        return (team_domain && rest == *team_domain) ? "briefcase" : "building.2";
    }
    if (const std::string* t = first_with_prefix("from:")) {
        return from_operand_icon(std::string_view(*t).substr(5));
    }
    if (first_with_prefix("label:"))
        return "tag";
    if (any_equal("has:attachment"))
        return "paperclip";
    if (any_equal("is:starred"))
        return "star";
    if (any_equal("is:unread"))
        return "envelope.badge";
    return "line.3.horizontal.decrease";
}

std::map<std::string, std::string> saved_icons(const nlohmann::json& value) {
    std::map<std::string, std::string> icons;
    if (!value.is_object())
        return icons;
    for (const auto& [key, icon] : value.items()) {
        if (!is_builtin_split(key) || !icon.is_string())
            continue;
        const auto& name = icon.get_ref<const std::string&>();
        if (valid_split_icon(name))
            icons.emplace(key, name);
    }
    return icons;
}

std::optional<std::string> saved_icon(const nlohmann::json& value) {
    if (!value.is_string())
        return std::nullopt;
    const auto& name = value.get_ref<const std::string&>();
    if (!valid_split_icon(name))
        return std::nullopt;
    return name;
}

}  // namespace parvex_model::split_icons
