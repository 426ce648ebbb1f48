#include "parvex_client/keys/keymap.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace parvex_client::keys {

void Keymap::add(Binding binding) {
    by_keystroke_[binding.keystroke].push_back(bindings_.size());
    bindings_.push_back(std::move(binding));
}

parvex_base::Result<void, KeyError> Keymap::add(const BindingText& text) {
    auto keystroke = parse_keystroke(text.keystroke);
    if (!keystroke.ok())
        return parvex_base::err(std::move(keystroke).error());
    auto predicate = Predicate::parse(text.predicate);
    if (!predicate.ok())
        return parvex_base::err(std::move(predicate).error());
    add(Binding{std::move(keystroke).value(),
                Action{std::string(text.action), std::string(text.argument)},
                std::move(predicate).value()});
    return {};
}

parvex_base::Result<void, KeyError> Keymap::add_all(std::span<const BindingText> texts) {
    for (const auto& text : texts) {
        auto added = add(text);
        if (!added.ok())
            return added;
    }
    return {};
}

std::vector<const Binding*> Keymap::match(const Keystroke& press, ContextPath path) const {
    const auto found = by_keystroke_.find(press);
    if (found == by_keystroke_.end())
        return {};
    struct Candidate {
        std::size_t depth;
        std::size_t index;
    };
    std::vector<Candidate> candidates;
    for (const auto index : found->second) {
        if (const auto depth = bindings_[index].predicate.depth(path))
            candidates.push_back({*depth, index});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.depth != b.depth ? a.depth > b.depth : a.index > b.index;
    });
    std::vector<const Binding*> out;
    for (const auto& c : candidates) {
        out.push_back(&bindings_[c.index]);
        if (bindings_[c.index].is_no_op())
            break;
    }
    return out;
}

}  // namespace parvex_client::keys
