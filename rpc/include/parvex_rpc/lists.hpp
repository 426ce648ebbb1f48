// The folder and split names that requests use for list views.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <parvex_model/labels.hpp>

namespace parvex_rpc::rpc::lists {

inline constexpr std::string_view kLabelPrefix = "label:";
inline constexpr std::string_view kCustomPrefix = "custom:";
inline constexpr std::string_view kAllSplit = "All";

inline constexpr std::string_view kBuiltinFolders[] = {
    "Inbox", "Starred", "Sent", "Archive", "Spam", "Trash", "All Mail", "Muted", "Snoozed",
    "Reminders"};

bool is_builtin_folder(std::string_view name);

// A built-in folder, or "label:" followed by the name of one of `labels`; none for anything else.
std::optional<std::string> rpc_folder(std::string_view name,
                                      const std::vector<parvex_model::labels::MailLabel>& labels);

}  // namespace parvex_rpc::rpc::lists
