// Inbox splits, blocked-sender rules and snippets on the wire: the split tabs the engine offers
// (`SplitOption`), the parts of the mail preferences that travel both ways (`CustomSplit`,
// `SenderRule`, `MailSnippet`), and the parameters of `split.save` and `split.select`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::snapshot {

// Split ids: the three built-in ones, or "custom:" followed by a custom split's id.
inline constexpr std::string_view kImportantSplit = "Important";
inline constexpr std::string_view kOtherSplit = "Other";
inline constexpr std::string_view kAllSplit = "All";
inline constexpr std::string_view kCustomSplitPrefix = "custom:";

// One inbox tab as the engine offers it (engine to client only).
struct SplitOption {
    std::string id;
    std::string name;
    std::uint64_t count = 0;
    std::optional<bool> hide_empty;           // custom splits only
    std::optional<std::string> default_icon;  // built-in ids and existing custom splits
    std::optional<std::string> icon;          // the chosen icon, when one was chosen
    friend bool operator==(const SplitOption&, const SplitOption&) = default;
};

// A user-defined split, part of the mail preferences.
struct CustomSplit {
    std::string id;
    std::string name;
    std::string query;
    bool hide_empty = false;
    std::optional<std::string> icon;
    friend bool operator==(const CustomSplit&, const CustomSplit&) = default;
};

enum class SenderRuleKind : std::uint8_t { Address, Domain };

struct SenderRule {
    SenderRuleKind kind = SenderRuleKind::Address;
    std::string value;
    friend bool operator==(const SenderRule&, const SenderRule&) = default;
};

struct MailSnippet {
    std::string id;
    std::string name;
    std::string body;
    friend bool operator==(const MailSnippet&, const MailSnippet&) = default;
};

std::string_view wire_name(SenderRuleKind kind) noexcept;

json::Status read_json(const nlohmann::json& v, SplitOption& out);
json::Status read_json(const nlohmann::json& v, CustomSplit& out);
json::Status read_json(const nlohmann::json& v, SenderRuleKind& out);
json::Status read_json(const nlohmann::json& v, SenderRule& out);
json::Status read_json(const nlohmann::json& v, MailSnippet& out);
// Engine form: keys in byte order, empty optionals left out.
void write_json(json::Writer& w, const SplitOption& split);
void write_json(json::Writer& w, SenderRuleKind kind);
// CustomSplit, SenderRule and MailSnippet are written by both sides: the engine inside results
// (byte order), the client inside settings.preferences (field order).
void write_json(json::Writer& w, const CustomSplit& split);
void write_json(json::Writer& w, const SenderRule& rule);
void write_json(json::Writer& w, const MailSnippet& snippet);
void write_field_order(json::Writer& w, const CustomSplit& split);
void write_field_order(json::Writer& w, const SenderRule& rule);
void write_field_order(json::Writer& w, const MailSnippet& snippet);

}  // namespace parvex_protocol::snapshot

namespace parvex_protocol::splits {

// The definition of a custom split sent with `split.save`. Read strictly: exactly keys from the
// list, `icon` absent, null or text.
struct SavedSplit {
    std::string id;
    std::string name;
    std::string query;
    bool hide_empty = false;
    MaybeNull<std::string> icon;
    friend bool operator==(const SavedSplit&, const SavedSplit&) = default;
};

struct SplitSaveParams {
    std::string account_id;
    SavedSplit split;
    friend bool operator==(const SplitSaveParams&, const SplitSaveParams&) = default;
};

struct SplitSelectParams {
    std::string account_id;
    std::string split;
    friend bool operator==(const SplitSelectParams&, const SplitSelectParams&) = default;
};

json::Status read_json(const nlohmann::json& v, SavedSplit& out);
json::Status read_json(const nlohmann::json& v, SplitSaveParams& out);
json::Status read_json(const nlohmann::json& v, SplitSelectParams& out);
void write_json(json::Writer& w, const SavedSplit& split);
void write_json(json::Writer& w, const SplitSaveParams& params);
void write_json(json::Writer& w, const SplitSelectParams& params);

}  // namespace parvex_protocol::splits
