// The action registry: handlers of named actions registered on widgets, for the capture phase
// (root first) or the bubble phase (the target first), like the toolkit's own event phases.
//
// An action dispatched at a widget visits the path from the window's root to that widget: first
// every capture handler from the root down, then every bubble handler from the widget up. A
// handler returns true when it handled the action; that ends the dispatch. A handler that returns
// false lets it go on, so a key can still reach the focused widget when no handler wants it.
#pragma once

#include <functional>
#include <string>

#include "parvex_client/keys/keymap.hpp"
#include "parvex_client/ui/subscription.hpp"

namespace Gtk {
class Widget;
}

namespace parvex_client::ui {

enum class Phase { kCapture, kBubble };

using ActionHandler = std::function<bool(const keys::Action&)>;

// The handler stays registered while both the subscription and the widget live.
[[nodiscard]] Subscription on_action(Gtk::Widget& widget, std::string name, Phase phase,
                                     ActionHandler handler);

// True when a handler handled it.
bool dispatch_action(Gtk::Widget& target, const keys::Action& action);

}  // namespace parvex_client::ui
