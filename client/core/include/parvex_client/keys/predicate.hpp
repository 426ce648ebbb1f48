// Key-context predicates: when a binding may fire, decided from the key contexts on the path from
// the window's root to the focused widget.
//
// A path entry is the set of context names one widget carries ("Mailbox", "Input" …); widgets
// that carry none are not on the path. The grammar, loosest first: `||`, `&&`, `>`, then `!`,
// with parentheses. An identifier holds when any entry of the path carries it, so
// "Mailbox && !Input" fails while the search field inside the mailbox has focus. `A > B` holds
// when the path splits into a non-empty prefix on which A holds and a non-empty suffix on which B
// holds; `>` groups to the left.
//
// The depth of a predicate on a path tells how near the focus it begins to hold: the length of
// the shortest prefix such that it holds on that prefix and on every longer one. The keymap
// prefers deeper bindings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/keys/keystroke.hpp"

namespace parvex_client::keys {

using ContextEntry = std::vector<std::string>;
using ContextPath = std::span<const ContextEntry>;

class Predicate {
  public:
    // The predicate that always holds, at depth 0 (what an empty predicate text gives).
    Predicate() = default;

    static parvex_base::Result<Predicate, KeyError> parse(std::string_view text);

    bool holds(ContextPath path) const;
    // Nothing when the predicate fails on the whole path.
    std::optional<std::size_t> depth(ContextPath path) const;

    const std::string& text() const noexcept { return text_; }

  private:
    enum class Op : std::uint8_t { kIdentifier, kNot, kDescendant, kAnd, kOr };
    struct Node {
        Op op = Op::kIdentifier;
        std::string name;   // kIdentifier
        std::size_t a = 0;  // operand, or left operand
        std::size_t b = 0;  // right operand
    };
    friend class PredicateParser;

    bool eval(std::size_t node, ContextPath path) const;

    std::vector<Node> nodes_;  // the root is the last node; empty means "always"
    std::string text_;
};

}  // namespace parvex_client::keys
