#include "parvex_client/platform/logging.hpp"

#include <utility>

namespace parvex_client::diagnostics {

std::optional<std::string> category_from_target(std::string_view target) {
    struct Rule {
        std::string_view text;
        std::string_view category;
    };
    static constexpr Rule kRules[] = {
        {"updater", "updater"},   {"platform", "platform"}, {"rpc", "rpc"},
        {"settings", "settings"}, {"::ui", "ui"},           {"parvex_client", "app"},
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
    filter.add("parvex_client", Level::info);
    return filter;
}

bool stderr_copy() {
    return parvex_diagnostics::env_filter_spec().has_value() ||
           parvex_diagnostics::stderr_env_forced();
}

parvex_diagnostics::LogConfig client_log_config() {
    parvex_diagnostics::LogConfig config;
    config.subsystem = std::string(kClientSubsystem);
    for (auto category : kClientCategories)
        config.categories.emplace_back(category);
    config.category_from_target = [](std::string_view target) {
        return category_from_target(target);
    };
    config.default_targets = [] { return default_targets(); };
    config.journal = true;
    config.stderr_copy = stderr_copy();
    return config;
}

void init_host_logging() {
    parvex_diagnostics::init(client_log_config());
}

}  // namespace parvex_client::diagnostics
