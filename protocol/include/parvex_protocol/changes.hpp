// The answers of the changes that can cover many conversations, and of the small changes beside
// them: bulk changes carried out at once or accepted as background jobs (`BulkAnswer`), undo
// (`UndoAnswer`), a job's progress (`BulkOperation`), acknowledgements, sender blocks and the
// conversations a view holds from a row on (`SelectionIds`).
//
// Several answers have more than one form and no tag; the readers try the forms in a fixed order
// (`BulkChange` before `BulkAccepted`, `BulkOutcome` before `UndoOutcome`). Merged records carry
// their keys at the top level of the record that merges them. Engine form: keys in byte order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "parvex_protocol/activity.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::changes {

// A change accepted as a background job. `accepted` is always true as the engine writes it.
struct Accepted {
    std::string account_id;
    std::uint64_t revision = 0;
    bool accepted = true;
    std::string operation_id;
    std::uint64_t total = 0;
    std::uint64_t saved = 0;
    friend bool operator==(const Accepted&, const Accepted&) = default;
};

// `undoId` is always written, as null when none.
struct BulkAccepted {
    Accepted accepted;
    std::optional<std::string> undo_id;
    friend bool operator==(const BulkAccepted&, const BulkAccepted&) = default;
};

struct BulkOutcome {
    std::vector<std::string> succeeded;
    std::vector<std::string> failed;
    std::vector<std::string> unchanged;
    std::optional<std::string> undo_id;  // always written, as null when none
    friend bool operator==(const BulkOutcome&, const BulkOutcome&) = default;
};

struct BulkChange {
    std::string account_id;
    std::uint64_t revision = 0;
    BulkOutcome outcome;
    friend bool operator==(const BulkChange&, const BulkChange&) = default;
};

using BulkAnswer = std::variant<BulkChange, BulkAccepted>;

// `done` is always total - waiting - failed.
struct UndoProgress {
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::uint64_t waiting = 0;
    std::uint64_t failed = 0;
    friend bool operator==(const UndoProgress&, const UndoProgress&) = default;
};

// The four counts are written together or not at all.
struct UndoOutcome {
    bool ok = false;
    std::optional<UndoProgress> progress;
    friend bool operator==(const UndoOutcome&, const UndoOutcome&) = default;
};

using JobResult = std::variant<BulkOutcome, UndoOutcome>;

struct UndoFinished {
    std::string account_id;
    std::uint64_t revision = 0;
    UndoOutcome outcome;
    friend bool operator==(const UndoFinished&, const UndoFinished&) = default;
};

// The job form carries the six keys of `Accepted` and nothing else.
using UndoAnswer = std::variant<Accepted, UndoFinished>;

// `result` and `error` are always written, as null when none.
struct BulkOperation {
    std::uint64_t revision = 0;
    snapshot::BulkSummary summary;
    std::optional<JobResult> result;
    std::optional<std::string> error;
    friend bool operator==(const BulkOperation&, const BulkOperation&) = default;
};

// `undoId` is always written, as null when none.
struct Acknowledged {
    std::string account_id;
    std::uint64_t revision = 0;
    bool ok = false;
    std::optional<std::string> undo_id;
    friend bool operator==(const Acknowledged&, const Acknowledged&) = default;
};

struct Blocked {
    std::string account_id;
    std::uint64_t revision = 0;
    std::optional<std::string> undo_id;  // always written, as null when none
    friend bool operator==(const Blocked&, const Blocked&) = default;
};

struct Unblocked {
    std::string account_id;
    std::uint64_t revision = 0;
    bool removed = false;
    friend bool operator==(const Unblocked&, const Unblocked&) = default;
};

struct SelectionStats {
    std::uint64_t unread = 0;
    std::uint64_t starred = 0;
    std::uint64_t important = 0;
    std::uint64_t muted = 0;
    std::uint64_t spam = 0;
    std::map<std::string, std::uint64_t> label_counts;
    friend bool operator==(const SelectionStats&, const SelectionStats&) = default;
};

// `ids` holds at most kSelectionIdLimit entries; `positions` has one entry per id.
inline constexpr std::size_t kSelectionIdLimit = 10000;

struct SelectionIds {
    std::string account_id;
    std::uint64_t revision = 0;
    std::vector<std::string> ids;
    std::vector<std::uint64_t> positions;
    std::uint64_t total = 0;
    bool truncated = false;
    SelectionStats stats;
    friend bool operator==(const SelectionIds&, const SelectionIds&) = default;
};

json::Status read_json(const nlohmann::json& v, Accepted& out);
json::Status read_json(const nlohmann::json& v, BulkAccepted& out);
json::Status read_json(const nlohmann::json& v, BulkOutcome& out);
json::Status read_json(const nlohmann::json& v, BulkChange& out);
json::Status read_json(const nlohmann::json& v, BulkAnswer& out);
json::Status read_json(const nlohmann::json& v, UndoProgress& out);
json::Status read_json(const nlohmann::json& v, UndoOutcome& out);
json::Status read_json(const nlohmann::json& v, JobResult& out);
json::Status read_json(const nlohmann::json& v, BulkOperation& out);
json::Status read_json(const nlohmann::json& v, Acknowledged& out);
json::Status read_json(const nlohmann::json& v, SelectionStats& out);
json::Status read_json(const nlohmann::json& v, SelectionIds& out);

void write_json(json::Writer& w, const Accepted& a);
void write_json(json::Writer& w, const BulkAccepted& a);
void write_json(json::Writer& w, const BulkOutcome& o);
void write_json(json::Writer& w, const BulkChange& c);
void write_json(json::Writer& w, const BulkAnswer& a);
void write_json(json::Writer& w, const UndoProgress& p);
void write_json(json::Writer& w, const UndoOutcome& o);
void write_json(json::Writer& w, const JobResult& r);
void write_json(json::Writer& w, const UndoFinished& u);
void write_json(json::Writer& w, const UndoAnswer& a);
void write_json(json::Writer& w, const BulkOperation& o);
void write_json(json::Writer& w, const Acknowledged& a);
void write_json(json::Writer& w, const Blocked& b);
void write_json(json::Writer& w, const Unblocked& u);
void write_json(json::Writer& w, const SelectionStats& s);
void write_json(json::Writer& w, const SelectionIds& s);

// The client's value of a read BulkAnswer: accountId, revision, then the form's own keys in
// declaration order, `undoId` always present.
void write_field_order(json::Writer& w, const BulkAnswer& a);

}  // namespace parvex_protocol::changes
