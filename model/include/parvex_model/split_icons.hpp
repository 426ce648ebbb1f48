// Symbols of inbox split tabs: the icon-name rule, the symbol derived from a split's query, and
// the lenient reading of stored icon choices.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace parvex_model::split_icons {

inline constexpr std::size_t kMaxIconBytes = 64;

// 1 to 64 bytes of "."-separated non-empty words of a-z and 0-9.
bool valid_split_icon(std::string_view name) noexcept;

// The symbol a custom split shows when the user chose none; always one of a fixed set.
std::string default_split_icon(std::string_view query,
                               const std::optional<std::string>& team_domain);

// Reads "splitIcons": keeps only built-in split ids mapped to valid icon names; never fails.
std::map<std::string, std::string> saved_icons(const nlohmann::json& value);

// Reads a custom split's "icon": a valid icon name, or none; never fails.
std::optional<std::string> saved_icon(const nlohmann::json& value);

}  // namespace parvex_model::split_icons
