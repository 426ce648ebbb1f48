#include "parvex_protocol/labels.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace parvex_protocol::snapshot {

namespace {
constexpr std::array<std::string_view, 2> kLabelTypeNames = {"system", "user"};

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}
}  // namespace

bool is_own_label_name(std::string_view name) {
    // Compared in lower case on both sides; the names themselves are ASCII.
    const std::string lowered = ascii_lower(name);
    return lowered == "parvex/snoozed" || lowered == "parvex";
}

json::JsonResult<std::optional<LabelColor>> read_color_param(const nlohmann::json* member) {
    using Out = std::optional<LabelColor>;
    if (member == nullptr || member->is_null())
        return Out{};
    PARVEX_TRY_VOID(object_only(*member));
    LabelColor color;
    json::FieldReader r(*member);
    r.required("backgroundColor", color.background_color);
    r.required("textColor", color.text_color);
    PARVEX_TRY_VOID(r.finish());
    return Out{std::move(color)};
}

json::Status read_json(const nlohmann::json& v, LabelType& out) {
    return json::read_enum(v, out, kLabelTypeNames);
}

json::Status read_json(const nlohmann::json& v, LabelColor& out) {
    json::FieldReader r(v);
    r.required("backgroundColor", out.background_color);
    r.required("textColor", out.text_color);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, MailLabel& out) {
    json::FieldReader r(v);
    r.required("id", out.id);
    r.required("name", out.name);
    r.required("type", out.type);
    r.optional("color", out.color);
    return r.finish();
}

void write_json(json::Writer& w, LabelType type) {
    w.string(kLabelTypeNames[static_cast<std::size_t>(type)]);
}

void write_json(json::Writer& w, const LabelColor& c) {
    w.begin_object();
    json::field(w, "backgroundColor", c.background_color);
    json::field(w, "textColor", c.text_color);
    w.end_object();
}

void write_json(json::Writer& w, const MailLabel& l) {
    w.begin_object();
    json::optional_field(w, "color", l.color);
    json::field(w, "id", l.id);
    json::field(w, "name", l.name);
    json::field(w, "type", l.type);
    w.end_object();
}

}  // namespace parvex_protocol::snapshot
