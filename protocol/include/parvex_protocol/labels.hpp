// Gmail labels on the wire: `MailLabel` with its `LabelType` and `LabelColor`, and the engine's
// reading of the `color` parameter of `label.create` and `label.setColor`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::snapshot {

enum class LabelType : std::uint8_t { System, User };

struct LabelColor {
    std::string background_color;
    std::string text_color;
    friend bool operator==(const LabelColor&, const LabelColor&) = default;
};

struct MailLabel {
    std::string id;
    std::string name;
    LabelType type = LabelType::User;
    std::optional<LabelColor> color;  // left out when the label has none
    friend bool operator==(const MailLabel&, const MailLabel&) = default;
};

// The program's own labels ("Parvex/Snoozed" and its parent "Parvex", compared in lower case)
// are never listed in label lists sent to the client.
bool is_own_label_name(std::string_view name);

// The `color` parameter: a missing member or null is no colour; anything but an object fails; the
// object must hold `backgroundColor` and `textColor` as strings (empty ones too), and other
// members are skipped.
json::JsonResult<std::optional<LabelColor>> read_color_param(const nlohmann::json* member);

json::Status read_json(const nlohmann::json& v, LabelType& out);
json::Status read_json(const nlohmann::json& v, LabelColor& out);
json::Status read_json(const nlohmann::json& v, MailLabel& out);
void write_json(json::Writer& w, LabelType type);
// Both keys, backgroundColor first: byte order and field order agree.
void write_json(json::Writer& w, const LabelColor& color);
void write_json(json::Writer& w, const MailLabel& label);

}  // namespace parvex_protocol::snapshot
