// The client's own copies of the draft it edits and of the engine's answers that carry one.
//
// They are plain values, copied member by member. A `Draft` read from the engine keeps every JSON
// member it does not know and writes it back unchanged after its own members, so engine fields
// survive a round trip through the client. Reading refuses a record with a missing required
// member or a member of the wrong type, with the JSON reader's message ("missing field `to`").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_client/rpc/events.hpp"
#include "parvex_protocol/reader.hpp"
#include "parvex_protocol/schedule.hpp"

namespace parvex_client::model {

namespace json = parvex_base::json;

// Where the signature sits in the plain-text body.
struct DraftSignatureSpan {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    friend bool operator==(const DraftSignatureSpan&, const DraftSignatureSpan&) = default;
};

// A draft's follow-up reminder; the rule is kept as its wire text ("always", "if-no-reply").
struct Reminder {
    double at = 0;
    std::string rule;
    std::optional<std::string> baseline_message_id;
    std::optional<double> baseline_date;

    static Reminder from(const parvex_protocol::snapshot::Reminder& wire);
    friend bool operator==(const Reminder&, const Reminder&) = default;
};

// Members of a draft the client does not interpret, by key (written back in key order).
using ExtraMembers = std::map<std::string, rpc::JsonPtr>;

struct Draft {
    std::string id;
    std::string to;
    std::string subject;
    std::string body;
    double updated_at = 0;  // the engine's version stamp, milliseconds since the epoch
    std::optional<std::string> from;
    std::optional<std::string> cc;
    std::optional<std::string> bcc;
    std::optional<std::string> thread_id;
    std::optional<std::string> reply_to;
    std::optional<std::string> html;
    std::optional<std::string> format;  // "html" or "markdown"
    std::optional<std::string> signature;
    std::optional<DraftSignatureSpan> signature_span;
    std::optional<std::vector<parvex_protocol::reader::MailAttachment>> attachments;
    std::optional<Reminder> reminder;
    ExtraMembers extra;

    // The version as whole milliseconds (what the engine compares), saturating at the int64 range.
    std::int64_t version() const noexcept;
};

// Extra members compare by value.
bool operator==(const Draft& a, const Draft& b);

// The answer of the draft-changing methods.
struct DraftResult {
    std::string account_id;
    std::uint64_t revision = 0;
    Draft draft;
};

// The answer of "draft.resume": no draft when the engine holds none.
struct DraftResumeResult {
    std::string account_id;
    std::uint64_t revision = 0;
    std::optional<Draft> draft;
};

// Same content: equal after clearing `updatedAt` and, in a draft whose format is "html", its
// plain-text body and signature span.
bool same_draft_content(const Draft& a, const Draft& b);

// How an answered draft (`saved`) relates to the composer's record of the draft (`known`) and
// what the composer holds now (`current`).
enum class DraftRecovery : std::uint8_t {
    SameAsCurrent = 0,  // the engine has exactly what the user sees
    SameAsKnown = 1,    // the engine still has the draft as it was loaded
    Diverged = 2,       // no engine draft, or it matches neither
};
DraftRecovery draft_recovery(const Draft& known, const Draft& current, const Draft* saved);

json::Status read_json(const nlohmann::json& v, DraftSignatureSpan& out);
json::Status read_json(const nlohmann::json& v, Reminder& out);
json::Status read_json(const nlohmann::json& v, Draft& out);
json::Status read_json(const nlohmann::json& v, DraftResult& out);
json::Status read_json(const nlohmann::json& v, DraftResumeResult& out);
void write_json(json::Writer& w, const DraftSignatureSpan& span);
void write_json(json::Writer& w, const Reminder& reminder);
// `updatedAt` is written as an integer when it holds a whole number of milliseconds (the engine
// refuses a fraction), else as the number itself.
void write_json(json::Writer& w, const Draft& draft);

}  // namespace parvex_client::model
