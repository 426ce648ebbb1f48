// The bookkeeping of a labels operation while triage sends its change to Gmail, kept at the top
// level of the operation's payload beside the label replay. Reading never fails: mistyped values
// read as their defaults, and writing leaves default values out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_model/operation.hpp"
#include "parvex_model/payload.hpp"

namespace parvex_model::label_progress {

// Message id to its history id when claimed (none when unknown), ordered by key.
using HistoryMap = std::map<std::string, std::optional<std::string>>;

struct Claim {
    std::vector<std::string> add;
    std::vector<std::string> remove;
    HistoryMap history;

    friend bool operator==(const Claim&, const Claim&) = default;
};

// Target ids: "*" (the conversation as a whole) or message ids. A list read from a payload is
// taken as it stands, duplicates included; insert() adds no duplicates.
struct Targets {
    std::vector<std::string> ids;

    void insert(std::string_view id);
    bool empty() const noexcept { return ids.empty(); }

    friend bool operator==(const Targets&, const Targets&) = default;
};

struct LabelProgress {
    std::optional<std::string> dispatching;
    std::optional<Claim> claimed;
    Targets done;
    Targets missed;
    Targets gone;
    Targets resent;
    std::optional<std::string> refused;
    bool repair = false;
    std::optional<std::int64_t> held_until;
    bool sender_rule = false;
    bool refusal_cleared = false;

    static LabelProgress of(const operation::Operation& op) { return of_payload(op.payload); }
    static LabelProgress of_payload(const nlohmann::json& payload);

    // Replaces the eleven progress keys of an object payload, writing only non-default values.
    // A payload that is not an object is left alone.
    void save(operation::Operation& op) const { save_to(op.payload); }
    void save_to(nlohmann::json& payload) const;

    // Read, change, write back.
    static void update(operation::Operation& op, const std::function<void(LabelProgress&)>& change);

    // Releases the claim: no dispatching target, no claim, no hold.
    void clear_claim();
    // Gmail refused the request for `target`.
    void record_refusal(std::string_view target) { refused = std::string(target); }
    void record_refusal_and_release(std::string_view target) {
        record_refusal(target);
        clear_claim();
    }
    // Targets sent again, added in ascending order.
    void record_resent(std::vector<std::string> targets);

    // The ids in "done", "missed" and "gone", sorted, each once.
    std::set<std::string> settled() const;

    friend bool operator==(const LabelProgress&, const LabelProgress&) = default;
};

// The strings of an array in order, other elements skipped; anything else gives an empty list.
std::vector<std::string> strings(const nlohmann::json& v);
// One entry per key of an object (string values kept, others none); anything else is empty.
HistoryMap history(const nlohmann::json& v);

}  // namespace parvex_model::label_progress

namespace parvex_model::payload {
// A claim: null, or a value that does not read as a claim, gives none.
template <>
std::optional<label_progress::Claim> lenient<std::optional<label_progress::Claim>>(
    const nlohmann::json& v);
}  // namespace parvex_model::payload
