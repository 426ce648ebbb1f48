// Refusals of sender-rule changes that a new rule clears. A pure function on values: the store
// transactions of blocking and unblocking a sender call it and write back what it returns.
#pragma once

#include <vector>

#include "parvex_model/operation.hpp"
#include "parvex_model/triage.hpp"

namespace parvex_core::actions::rules {

// The failed sender-rule operations whose refused message comes from a sender the rule matches,
// each marked "refusalCleared"; every other operation is dropped. Input order is kept.
std::vector<parvex_model::operation::Operation> cleared_refusals(
    std::vector<parvex_model::operation::Operation> operations,
    const parvex_model::triage::SenderRule& rule);

}  // namespace parvex_core::actions::rules
