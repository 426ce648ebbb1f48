// The account's label directory, label changes of messages, and label arithmetic over
// conversations; the label replay and recovery records that labels operations keep.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_model/mail.hpp"

namespace parvex_model::labels {

enum class LabelType : std::uint8_t { System, User };

std::string_view wire_name(LabelType t) noexcept;

struct LabelColor {
    std::string background_color;
    std::string text_color;

    // Both colours are "#" followed by six ASCII hexadecimal digits.
    bool is_well_formed() const noexcept;

    friend bool operator==(const LabelColor&, const LabelColor&) = default;
};

struct MailLabel {
    std::string id;
    std::string name;  // "/" separates the levels of a nested label
    LabelType type = LabelType::User;
    std::optional<LabelColor> color;

    // Non-empty id and name, and well-formed colours when there are any.
    bool is_valid() const noexcept;

    friend bool operator==(const MailLabel&, const MailLabel&) = default;
};

// The labels one message gains and loses.
struct LabelChange {
    std::string id;
    std::vector<std::string> add;
    std::vector<std::string> remove;

    friend bool operator==(const LabelChange&, const LabelChange&) = default;
};

// `labels` without the ids of `remove`, then each id of `add` that is not yet there.
std::vector<std::string> apply(const std::vector<std::string>& labels,
                               const std::vector<std::string>& add,
                               const std::vector<std::string>& remove);

// Applies the change to every message (each ends with a label list of its own); the conversation's
// list becomes the union of its messages' lists. Removing "INBOX" clears `reminded_at`.
mail::Thread change_labels(const mail::Thread& thread, const std::vector<std::string>& add,
                           const std::vector<std::string>& remove);

// A copy without the ids, or none when none of them occurs anywhere in the conversation.
std::optional<mail::Thread> without_labels(const mail::Thread& thread,
                                           const std::set<std::string>& ids);

// The user labels at or under `name` (levels compared case-insensitively), each with its new name
// under `new_name`, in directory order.
std::vector<std::pair<MailLabel, std::string>> label_subtree(
    const std::vector<MailLabel>& directory, std::string_view name, std::string_view new_name);

// Per-message differences between two copies of a conversation.
std::vector<LabelChange> message_changes(const mail::Thread& before, const mail::Thread& after);

// ---------------------------------------------------------------------------------------------
// Label replays: the label change of one conversation as a labels operation's payload keeps it.

struct LabelReplay {
    std::string thread_id;
    std::vector<std::string> add;
    std::vector<std::string> remove;
    mail::Thread before;
    mail::Thread after;
    std::optional<std::vector<LabelChange>> message_changes;  // none differs from an empty list

    // Reads the replay at the top level of a payload; none when it does not read or is not valid.
    static std::optional<LabelReplay> decode(const nlohmann::json& payload);

    // Non-empty thread id, both conversations valid and of that id, and every message change
    // naming a message of `after`.
    bool is_valid() const;

    // A copy whose conversations keep only what a replay needs (the form stored in payloads).
    LabelReplay recorded() const;
    // The recorded form of the replay these make, without copying the whole conversations.
    static LabelReplay recorded_of(std::string thread_id, std::vector<std::string> add,
                                   std::vector<std::string> remove, const mail::Thread& before,
                                   const mail::Thread& after,
                                   std::optional<std::vector<LabelChange>> message_changes);

    // A copy without the label ids for which `is_gone` is true.
    LabelReplay without(const std::function<bool(std::string_view)>& is_gone) const;

    // Sets the replay's keys of the payload and leaves every other key as it is. A payload that is
    // not an object becomes one.
    parvex_base::json::Status save_over(nlohmann::json& payload) const;

    // The payload of an operation that replaces `replaced_id`: the replay's keys,
    // "rejectedOperationId" and the old payload's "done" and "missed" outcomes.
    parvex_base::json::JsonResult<nlohmann::json> replacement(
        std::string_view replaced_id, const nlohmann::json& old_payload) const;

    friend bool operator==(const LabelReplay&, const LabelReplay&) = default;
};

// The change the user intended, kept under "labelRecovery" while triage recovers it.
struct LabelRecovery {
    bool waiting = false;
    std::string original_operation_id;
    LabelReplay intent;

    // Sets the payload's "labelRecovery"; a payload that is not an object becomes one.
    parvex_base::json::Status save(nlohmann::json& payload) const;

    friend bool operator==(const LabelRecovery&, const LabelRecovery&) = default;
};

// A stored labels operation as triage reads it.
struct LabelRow {
    std::string_view id;
    const nlohmann::json& payload;

    // The recovery, when it reads, names a known operation and its intent is valid.
    std::optional<LabelRecovery> recovery(const std::set<std::string>& known_ids) const;

    // "rejectedOperationId" when it is a known id, else the row's own id (one step only).
    std::string original_id(const std::set<std::string>& known_ids) const;
};

// JSON forms. The label directory is read straight from its stored text, refusing repeated keys:
//   parvex_base::json::read_text<std::vector<MailLabel>>(text, Duplicates::Refuse)
parvex_base::json::Status read_json(const nlohmann::json& v, LabelType& out);
parvex_base::json::Status read_json(const nlohmann::json& v, LabelColor& out);
parvex_base::json::Status read_json(const nlohmann::json& v, MailLabel& out);
parvex_base::json::Status read_json(const nlohmann::json& v, LabelChange& out);
void write_json(parvex_base::json::Writer& w, LabelType t);
void write_json(parvex_base::json::Writer& w, const LabelColor& c);
void write_json(parvex_base::json::Writer& w, const MailLabel& l);
void write_json(parvex_base::json::Writer& w, const LabelChange& c);
parvex_base::json::Status read_json(const nlohmann::json& v, LabelReplay& out);
parvex_base::json::Status read_json(const nlohmann::json& v, LabelRecovery& out);
void write_json(parvex_base::json::Writer& w, const LabelReplay& r);
void write_json(parvex_base::json::Writer& w, const LabelRecovery& r);

}  // namespace parvex_model::labels
