// Key contexts of widgets: a side table from widgets to the context names the key bindings'
// predicates test ("Mailbox", "Dialog", "ComposerBody" …), and the path of contexts from the
// window's root to the focused widget.
//
// Besides what the table holds, every text entry and text view carries "Input" and every button
// "Button". The table's entries go with their widgets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/keys/predicate.hpp"

namespace Gtk {
class Widget;
}

namespace parvex_client::ui {

inline constexpr std::string_view kInputContext = "Input";
inline constexpr std::string_view kButtonContext = "Button";

// Replaces the names the table holds for the widget (an empty list removes them).
void set_key_contexts(Gtk::Widget& widget, std::vector<std::string> names);
void add_key_context(Gtk::Widget& widget, std::string_view name);
void remove_key_context(Gtk::Widget& widget, std::string_view name);
// The widget's names: the table's, then those its kind gives.
keys::ContextEntry key_contexts(const Gtk::Widget& widget);

// The contexts from the root of `focus`'s tree down to `focus` itself, leaving out widgets that
// carry none.
std::vector<keys::ContextEntry> context_path(const Gtk::Widget& focus);

}  // namespace parvex_client::ui
