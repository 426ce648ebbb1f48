#include "parvex_model/cache.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace parvex_model::cache {

namespace json = parvex_base::json;
using json::FieldReader;
using json::Status;
using json::Writer;

namespace {
constexpr std::array<std::string_view, 3> kPhases{"inbox", "range", "complete"};

Status invalid_range() {
    return parvex_base::Err{
        json::make_error(json::ErrorKind::InvalidValue, "invalid offline range")};
}
}  // namespace

bool OfflineRange::is_valid() const noexcept {
    return !days || *days == 30 || *days == 90 || *days == 365;
}

Status read_offline_range(const nlohmann::json* v, OfflineRange& out) {
    if (v == nullptr || v->is_null()) {
        out = OfflineRange::all();
        return {};
    }
    if (v->is_string()) {
        if (v->get_ref<const std::string&>() != "all")
            return invalid_range();
        out = OfflineRange::all();
        return {};
    }
    std::uint32_t days = 0;
    if (!v->is_number_integer() || !json::read_json(*v, days).ok())
        return invalid_range();
    out = OfflineRange::of_days(days);
    return {};
}

void write_json(Writer& w, const OfflineRange& r) {
    if (r.days)
        w.unsigned_integer(*r.days);
    else
        w.string("all");
}

std::string_view wire_name(BackfillPhase p) noexcept {
    return kPhases[static_cast<std::size_t>(p)];
}

Status read_json(const nlohmann::json& v, BackfillPhase& out) {
    return json::read_enum(v, out, kPhases);
}

void write_json(Writer& w, BackfillPhase p) {
    w.string(wire_name(p));
}

Status read_json(const nlohmann::json& v, CacheSettings& out) {
    FieldReader r(v);
    r.custom("range",
             [&](const nlohmann::json* range) { return read_offline_range(range, out.range); })
        .required("paused", out.paused)
        .defaulted("untilSignIn", out.until_sign_in);
    return r.finish();
}

void write_json(Writer& w, const CacheSettings& s) {
    w.begin_object();
    json::field(w, "range", s.range);
    json::field(w, "paused", s.paused);
    if (s.until_sign_in)
        json::field(w, "untilSignIn", true);
    w.end_object();
}

Status read_json(const nlohmann::json& v, BackfillCursor& out) {
    FieldReader r(v);
    r.custom("range",
             [&](const nlohmann::json* range) { return read_offline_range(range, out.range); })
        .required("cutoff", out.cutoff)
        .required("phase", out.phase)
        .optional("pageToken", out.page_token)
        .optional("previousTokens", out.previous_tokens);
    return r.finish();
}

void write_json(Writer& w, const BackfillCursor& c) {
    w.begin_object();
    json::field(w, "range", c.range);
    json::field(w, "cutoff", c.cutoff);
    json::field(w, "phase", c.phase);
    json::optional_field(w, "pageToken", c.page_token);
    json::optional_field(w, "previousTokens", c.previous_tokens);
    w.end_object();
}

json::JsonResult<CacheSettings> read_cache_settings(std::string_view text) {
    return json::read_text<CacheSettings>(text, json::Duplicates::Refuse);
}

std::string write_cache_settings(const CacheSettings& settings) {
    return json::to_text(settings);
}

json::JsonResult<BackfillCursor> read_backfill_cursor(std::string_view text) {
    return json::read_text<BackfillCursor>(text, json::Duplicates::Refuse);
}

std::string write_backfill_cursor(const BackfillCursor& cursor) {
    return json::to_text(cursor);
}

}  // namespace parvex_model::cache
