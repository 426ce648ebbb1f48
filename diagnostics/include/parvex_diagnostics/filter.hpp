// Which events are wanted, by target and level: "warn,parvex_gmail=debug,parvex_core::sync".
#pragma once

#include "parvex_diagnostics/level.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_diagnostics {

class TargetFilter {
  public:
    // Nothing enabled.
    TargetFilter() = default;

    // Comma-separated directives: a bare level sets the default; "target=level" sets the level
    // for targets that begin with `target`; a bare target enables every level for it. Level
    // names (trace, debug, info, warn, error, off) in any letter case. Empty directives are
    // skipped. Nothing when a directive does not parse.
    static std::optional<TargetFilter> parse(std::string_view spec);

    // The longest matching target wins; without one, the default level applies.
    bool enabled(std::string_view target, Level level) const;
    // The most verbose level any directive allows: a quick first test for call sites.
    std::optional<Level> max_level() const;

    TargetFilter& set_default(std::optional<Level> level);
    TargetFilter& add(std::string target, std::optional<Level> level);

  private:
    struct Directive {
        std::string target;
        std::optional<Level> level;  // none: off
    };
    std::optional<Level> default_;  // none: off
    std::vector<Directive> directives_;
};

}  // namespace parvex_diagnostics
