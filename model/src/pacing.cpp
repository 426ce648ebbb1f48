#include "parvex_model/pacing.hpp"

#include <nlohmann/json.hpp>

namespace parvex_model::pacing {

namespace json = parvex_base::json;

json::Status read_json(const nlohmann::json& v, SavedCooldown& out) {
    json::FieldReader r(v);
    r.required("until", out.until)
        .required("durationMs", out.duration_ms)
        .required("dailyLimit", out.daily_limit);
    return r.finish();
}

void write_json(json::Writer& w, const SavedCooldown& c) {
    w.begin_object();
    json::field(w, "until", c.until);
    json::field(w, "durationMs", c.duration_ms);
    json::field(w, "dailyLimit", c.daily_limit);
    w.end_object();
}

json::JsonResult<SavedCooldown> read_saved_cooldown(std::string_view text) {
    return json::read_text<SavedCooldown>(text, json::Duplicates::Refuse);
}

std::string saved_cooldown_text(const SavedCooldown& cooldown) {
    return json::to_text(cooldown);
}

}  // namespace parvex_model::pacing
