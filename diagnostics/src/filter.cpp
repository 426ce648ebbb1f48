#include "parvex_diagnostics/filter.hpp"

#include <algorithm>
#include <cctype>

namespace parvex_diagnostics {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

struct LevelOrOff {
    bool ok = false;
    std::optional<Level> level;  // none: off
};

// A level or "off"; not ok when `name` is neither.
LevelOrOff parse_level_or_off(std::string_view name) {
    if (lower(name) == "off")
        return {true, std::nullopt};
    if (auto l = parse_level(name))
        return {true, *l};
    return {};
}

}  // namespace

std::string_view level_name(Level level) noexcept {
    switch (level) {
        case Level::trace:
            return "TRACE";
        case Level::debug:
            return "DEBUG";
        case Level::info:
            return "INFO";
        case Level::warn:
            return "WARN";
        case Level::error:
            return "ERROR";
    }
    return "ERROR";
}

std::optional<Level> parse_level(std::string_view name) noexcept {
    std::string l;
    for (char c : name)
        l.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (l == "trace")
        return Level::trace;
    if (l == "debug")
        return Level::debug;
    if (l == "info")
        return Level::info;
    if (l == "warn")
        return Level::warn;
    if (l == "error")
        return Level::error;
    return std::nullopt;
}

std::optional<TargetFilter> TargetFilter::parse(std::string_view spec) {
    TargetFilter f;
    while (!spec.empty()) {
        auto comma = spec.find(',');
        std::string_view d = trim(spec.substr(0, comma));
        spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
        if (d.empty())
            continue;
        auto eq = d.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level_or_off(d); level.ok) {
                f.default_ = level.level;
            } else {
                f.add(std::string(d), Level::trace);
            }
            continue;
        }
        std::string_view target = trim(d.substr(0, eq));
        auto level = parse_level_or_off(trim(d.substr(eq + 1)));
        if (target.empty() || !level.ok)
            return std::nullopt;
        f.add(std::string(target), level.level);
    }
    return f;
}

bool TargetFilter::enabled(std::string_view target, Level level) const {
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        if (target.starts_with(d.target) && (!best || d.target.size() > best->target.size())) {
            best = &d;
        }
    }
    std::optional<Level> allowed = best ? best->level : default_;
    return allowed && level >= *allowed;
}

std::optional<Level> TargetFilter::max_level() const {
    std::optional<Level> most = default_;
    for (const auto& d : directives_) {
        if (d.level && (!most || *d.level < *most))
            most = d.level;
    }
    return most;
}

TargetFilter& TargetFilter::set_default(std::optional<Level> level) {
    default_ = level;
    return *this;
}

TargetFilter& TargetFilter::add(std::string target, std::optional<Level> level) {
    // A later directive for the same target replaces the earlier one.
    auto it = std::find_if(directives_.begin(), directives_.end(),
                           [&](const Directive& d) { return d.target == target; });
    if (it != directives_.end()) {
        it->level = level;
    } else {
        directives_.push_back({std::move(target), level});
    }
    return *this;
}

}  // namespace parvex_diagnostics
