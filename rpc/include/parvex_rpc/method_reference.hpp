// The reference of the engine's methods for client authors: for every method of the method table,
// what its params object holds and what its answer holds. Records are described by their own
// readers (the keys, rules and value shapes each reader declares), so the reference cannot drift
// from what the engine reads and the client reads back; the few objects a handler builds by hand
// are listed beside the method. `method_reference_page` renders it as Markdown for
// docs/protocol.md, whose generated part a test compares with the code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <parvex_base/json_read.hpp>

#include "parvex_rpc/method_table.hpp"

namespace parvex_rpc::rpc {

// An object of params or of an answer: a record read by its own reader, or keys listed here
// where the handler reads or builds the object by hand. Neither: no params at all.
struct ObjectReference {
    parvex_base::json::ShapeFn record = nullptr;
    std::vector<parvex_base::json::ListedField> fields;

    // The keys of the object, from the record's reader or the listed fields; for one of several
    // records, the keys of each (`alternatives`) and all of them (`keys`).
    std::vector<std::vector<parvex_base::json::ListedField>> alternatives() const;
    std::vector<parvex_base::json::ListedField> keys() const;
};

struct MethodReference {
    std::string_view name;
    bool undoable = false;
    ObjectReference params;
    ObjectReference answer;  // `record` may be a OneOf shape: one of several records
};

// One entry per row of `kMethods`, in the table's order.
const std::vector<MethodReference>& method_reference();

// The line after which docs/protocol.md holds the generated reference.
inline constexpr std::string_view kReferenceMarker =
    "<!-- Generated from the engine's method table; do not edit below this line. -->";

// The generated reference: the methods, then every record they reach, as Markdown.
std::string method_reference_page();

// `page` with everything after the marker line replaced by the generated reference; none when the
// page has no marker line.
std::optional<std::string> with_method_reference(std::string_view page);

}  // namespace parvex_rpc::rpc
