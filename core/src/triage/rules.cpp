#include "parvex_core/triage/rules.hpp"

#include <algorithm>

#include "parvex_model/label_progress.hpp"
#include "parvex_model/labels.hpp"

namespace parvex_core::actions::rules {

using parvex_model::label_progress::LabelProgress;
using parvex_model::operation::Operation;
using parvex_model::operation::SendState;

namespace {

bool refusal_cleared_by(const Operation& op, const parvex_model::triage::SenderRule& rule) {
    if (op.state != SendState::Failed)
        return false;
    const LabelProgress progress = LabelProgress::of(op);
    if (!progress.sender_rule || !progress.refused || progress.refusal_cleared)
        return false;
    auto replay = parvex_model::labels::LabelReplay::decode(op.payload);
    if (!replay)
        return false;
    const auto& messages = replay->before.messages;
    auto it = std::find_if(messages.begin(), messages.end(),
                           [&](const auto& m) { return m.id == *progress.refused; });
    return it != messages.end() && rule.matches(it->email);
}

}  // namespace

std::vector<Operation> cleared_refusals(std::vector<Operation> operations,
                                        const parvex_model::triage::SenderRule& rule) {
    auto kept = operations.begin();
    for (auto it = operations.begin(); it != operations.end(); ++it) {
        if (!refusal_cleared_by(*it, rule))
            continue;
        LabelProgress::update(*it, [](LabelProgress& p) { p.refusal_cleared = true; });
        if (kept != it)
            *kept = std::move(*it);
        ++kept;
    }
    operations.erase(kept, operations.end());
    return operations;
}

}  // namespace parvex_core::actions::rules
