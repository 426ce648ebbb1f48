// The Gmail request cool-down that the request scheduler keeps across restarts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"

namespace parvex_model::pacing {

struct SavedCooldown {
    std::int64_t until = 0;        // wall-clock ms at which the cool-down ends
    std::int64_t duration_ms = 0;  // its length when it was saved
    bool daily_limit = false;      // it comes from Gmail's daily request limit

    friend bool operator==(const SavedCooldown&, const SavedCooldown&) = default;
};

// Stored text: an object (members in any order, unknown ones skipped) or the array
// [until, durationMs, dailyLimit]; repeated keys and trailing values refused.
parvex_base::json::JsonResult<SavedCooldown> read_saved_cooldown(std::string_view text);
std::string saved_cooldown_text(const SavedCooldown& cooldown);

parvex_base::json::Status read_json(const nlohmann::json& v, SavedCooldown& out);
void write_json(parvex_base::json::Writer& w, const SavedCooldown& c);

}  // namespace parvex_model::pacing
