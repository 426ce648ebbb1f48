#include "parvex_rpc/log_targets.hpp"

namespace parvex_rpc::diagnostics {

std::optional<std::string> category_from_target(std::string_view target) {
    struct Rule {
        std::string_view text;
        std::string_view category;
    };
    static constexpr Rule kRules[] = {
        {"attachments", "attachments"}, {"delivery", "delivery"}, {"schedule", "delivery"},
        {"background", "sync"},         {"sync", "sync"},         {"oauth", "oauth"},
        {"parvex_store", "storage"},    {"store", "storage"},     {"parvex_rpc", "rpc"},
        {"parvex_core", "engine"},      {"parvex_ffi", "engine"},
    };
    for (const auto& rule : kRules) {
        if (target.find(rule.text) != std::string_view::npos)
            return std::string(rule.category);
    }
    return std::nullopt;
}

parvex_diagnostics::TargetFilter default_targets() {
    using parvex_diagnostics::Level;
    parvex_diagnostics::TargetFilter filter;
    filter.set_default(Level::warn);
    for (const char* target : {"parvex_core", "parvex_rpc", "parvex_ffi", "parvex_gmail",
                               "parvex_store", "parvex_keychain", "parvex_mime", "parvex_model",
                               "parvex_engine"})
        filter.add(target, Level::info);
    return filter;
}

bool stderr_copy(bool product) {
    return parvex_diagnostics::env_filter_spec().has_value() ||
           parvex_diagnostics::stderr_env_forced() || !product;
}

parvex_diagnostics::LogConfig engine_log_config(bool product) {
    parvex_diagnostics::LogConfig config;
    config.subsystem = std::string(kEngineSubsystem);
    for (auto c : kEngineCategories)
        config.categories.emplace_back(c);
    config.category_from_target = [](std::string_view target) {
        return category_from_target(target);
    };
    config.default_targets = [] { return default_targets(); };
    config.journal = true;
    config.stderr_copy = stderr_copy(product);
    return config;
}

}  // namespace parvex_rpc::diagnostics
