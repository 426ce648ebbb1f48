#include "parvex_rpc/lists.hpp"

#include <algorithm>

namespace parvex_rpc::rpc::lists {

bool is_builtin_folder(std::string_view name) {
    return std::find(std::begin(kBuiltinFolders), std::end(kBuiltinFolders), name) !=
           std::end(kBuiltinFolders);
}

std::optional<std::string> rpc_folder(std::string_view name,
                                      const std::vector<parvex_model::labels::MailLabel>& labels) {
    if (is_builtin_folder(name))
        return std::string(name);
    if (!name.starts_with(kLabelPrefix))
        return std::nullopt;
    const auto label_name = name.substr(kLabelPrefix.size());
    for (const auto& label : labels) {
        if (label.name == label_name)
            return std::string(name);
    }
    return std::nullopt;
}

}  // namespace parvex_rpc::rpc::lists
