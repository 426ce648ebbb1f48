// The rules of the engine's label operations: which names and colours a Gmail label may take,
// which labels make up a label's subtree, how custom split queries follow a rename or guard a
// deletion, and how a failed Gmail label request reads to the user. Everything here works on
// values in memory: no store, no Gmail request, no lock. Rename and deletion themselves are
// `Engine::rename_label` and `Engine::delete_label`.
#pragma once

#include "parvex_core/error.hpp"

#include <parvex_gmail/error.hpp>
#include <parvex_model/labels.hpp>
#include <parvex_model/preferences.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvex_core::engine {
class Engine;
class Session;
}  // namespace parvex_core::engine

namespace parvex_core::labels {

using parvex_model::labels::LabelColor;
using parvex_model::labels::MailLabel;
using parvex_model::preferences::CustomSplit;

// A label of the directory with the full name it carries after the operation.
using Row = std::pair<MailLabel, std::string>;

inline constexpr std::string_view kSnoozeLabelName = "Parvex/Snoozed";

// ---- names, colours and request failures ----

// The refusal of a proposed label name, or none. Neither trims nor normalises.
std::optional<std::string> label_name_error(std::string_view name);

// The palette of Gmail label colours, each "#" and six lower-case hexadecimal digits.
const std::vector<std::string_view>& label_palette();

// A requested colour pair lower-cased and checked against the palette; none stays none.
EngineResult<std::optional<LabelColor>> palette_color(std::optional<LabelColor> color);

// The failure of a label rename or deletion request as the user reads it. `target` is what the
// not-confirmed sentence speaks of, `name` what the 400 and 409 sentences quote, `action`
// "renamed" or "deleted".
EngineError request_error(parvex_gmail::GmailError error, std::string_view target,
                          std::string_view name, std::string_view action);

// ---- subtrees and splits ----

// The named user label and every user label nested under it, with their names under
// `replacement`, in directory order; refused when there is none, when the subtree holds the
// snooze label, or when its ids differ from `expected`.
EngineResult<std::vector<Row>> checked_rows(const std::vector<MailLabel>& directory,
                                            std::string_view name, std::string_view replacement,
                                            const std::set<std::string>& expected);

// Rewrites the label terms of the custom splits' queries that name a row's label so that they
// name its new name; a split whose rewritten query would not validate keeps its query. Answers
// the first refusal.
std::optional<std::string> rename_splits(std::vector<CustomSplit>& splits,
                                         const std::vector<Row>& rows);

// Refuses while a custom split searches one of the labels (by name or id).
EngineResult<void> refuse_searched(const std::vector<CustomSplit>& splits,
                                   const std::vector<Row>& rows);

// "Gmail's labels couldn't be listed. Try again in a moment."
EngineError unlisted();

// A split query token that names the label `name` (compared lower-cased) renamed to name
// `new_name`, quoted when the new name holds white space; other tokens unchanged.
std::string rename_split_label(std::string_view token, std::string_view name,
                               std::string_view new_name);

// Depth of a label: the number of "/" in its name.
std::size_t label_depth(const MailLabel& label);

// ---- labels being deleted ----

// Marks label ids as being deleted for as long as it lives; label lists sent to the client
// leave them out. Creating and dropping it each announce the account.
class Deleting {
  public:
    Deleting(std::shared_ptr<engine::Engine> engine, std::shared_ptr<engine::Session> session,
             std::vector<std::string> ids);
    Deleting(const Deleting&) = delete;
    Deleting& operator=(const Deleting&) = delete;
    ~Deleting();

  private:
    std::shared_ptr<engine::Engine> engine_;
    std::shared_ptr<engine::Session> session_;
    std::vector<std::string> ids_;
};

}  // namespace parvex_core::labels
