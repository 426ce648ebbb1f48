// The UI kit's stylesheet: style classes that paint the kit's widgets in the palette's role
// colours (text and fills by role, the button frame's looks, the focus ring, keycaps, popover
// panels, tiles and loading outlines). Colours are never literal here: every rule names a
// palette colour, so a theme change recolours the kit at once.
#pragma once

#include <string>
#include <string_view>

#include "parvex_client/kit/roles.hpp"

namespace Gtk {
class Widget;
}

namespace parvex_client::ui::kit {

// The stylesheet's text (for tests and for reading).
std::string kit_css();
// Installs the stylesheet on the default display; only the first call does anything.
void ensure_kit_style();

// "fg-<role>": the widget's text (and icons drawn in the current colour) in the role's colour.
std::string fg_class(parvex_client::kit::Role role);
// "bg-<role>": the widget's background in the role's colour.
std::string bg_class(parvex_client::kit::Role role);
// Replaces the widget's "fg-" class.
void set_fg(Gtk::Widget& widget, parvex_client::kit::Role role);
void set_bg(Gtk::Widget& widget, parvex_client::kit::Role role);

}  // namespace parvex_client::ui::kit
