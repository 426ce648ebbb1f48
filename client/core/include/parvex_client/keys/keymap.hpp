// The keymap: key bindings, each a keystroke, an action and the key-context predicate under which
// it fires, and the choice among them for one key press.
//
// For a press, the bindings of that keystroke whose predicate holds on the focus path are
// candidates. The deepest predicate comes first (it begins to hold nearer the focus); among equal
// depths the binding added later comes first. The dispatcher offers the candidates in that order
// until one is handled. A no-op binding ends the list: the key then reaches the focused widget
// untouched, whatever shallower bindings exist.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/keys/keystroke.hpp"
#include "parvex_client/keys/predicate.hpp"

namespace parvex_client::keys {

// An action named by a binding, with its one text argument (a command name for
// "parvex::DispatchCommand", empty for most actions).
struct Action {
    std::string name;
    std::string argument;

    friend bool operator==(const Action&, const Action&) = default;
};

// The action that stops the keymap and lets the key through to the focused widget.
inline constexpr std::string_view kNoOpAction = "parvex::NoOp";

struct Binding {
    Keystroke keystroke;
    Action action;
    Predicate predicate;

    bool is_no_op() const { return action.name == kNoOpAction; }
};

// A binding as written in the client's tables.
struct BindingText {
    std::string_view keystroke;
    std::string_view action;
    std::string_view argument;
    std::string_view predicate;
};

class Keymap {
  public:
    void add(Binding binding);
    // Reads a binding of the tables; nothing is added when it does not parse.
    parvex_base::Result<void, KeyError> add(const BindingText& text);
    // Adds every binding in order; stops at the first that does not parse (those before it stay).
    parvex_base::Result<void, KeyError> add_all(std::span<const BindingText> texts);

    // The candidates for a press on `path`, best first, ending at the first no-op binding.
    std::vector<const Binding*> match(const Keystroke& press, ContextPath path) const;

    // Every binding, in the order added.
    const std::vector<Binding>& bindings() const noexcept { return bindings_; }

  private:
    std::vector<Binding> bindings_;
    std::map<Keystroke, std::vector<std::size_t>> by_keystroke_;
};

}  // namespace parvex_client::keys
