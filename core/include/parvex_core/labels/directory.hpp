// Creating a user label and changing a user label's colour: the two changes of the account's label
// directory that are not renames or deletions. Each holds the account's `mailbox_lock` from before
// it reads the directory until the change is announced, writes the stored directory first and
// then the session's copy, and asks Gmail nothing for a demo mailbox.
#pragma once

#include "parvex_core/error.hpp"

#include <parvex_base/async/task.hpp>
#include <parvex_model/labels.hpp>

#include <memory>
#include <optional>
#include <string>

namespace parvex_core::engine {
class Engine;
}

namespace parvex_core::labels {

using parvex_base::async::Task;
using parvex_model::labels::LabelColor;
using parvex_model::labels::MailLabel;

// The user label named `name` (trimmed): the one the directory holds already (ASCII case ignored;
// its own name and colour, moved to the end of the directory), else a new one made on Gmail (for
// a demo mailbox locally, with an id "local-" and a new UUID).
Task<EngineResult<MailLabel>> create_label(std::shared_ptr<engine::Engine> engine,
                                           std::string account_id, std::string name,
                                           std::optional<LabelColor> color);

// Gives a user label a colour of Gmail's palette, or none. Gmail's answer is what is stored; when
// it holds another colour the request fails with "Gmail didn't change this label's colour." and
// the stored directory keeps Gmail's colour.
Task<EngineResult<MailLabel>> set_label_color(std::shared_ptr<engine::Engine> engine,
                                              std::string account_id, std::string label_id,
                                              std::optional<LabelColor> color);

}  // namespace parvex_core::labels
