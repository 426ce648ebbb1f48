// The icon widget: one of the client's built-in icons (an SVG file embedded in the program),
// drawn square at a size in points and recoloured to any colour: the drawing's coverage is kept
// and painted in the chosen colour, so a role colour of the theme (or the widget's stylesheet
// colour when none is chosen) colours the whole icon. Rasterised drawings are cached per icon and
// pixel size for the life of the process. Main thread only.
#pragma once

#include <optional>

#include "parvex_client/icons/icon_name.hpp"

namespace Gtk {
class Widget;
}
namespace parvex_theme::colors {
struct Hsla;
}
typedef struct _GdkTexture GdkTexture;

namespace parvex_client::ui {

// A new icon widget `size` points square, owned by the container it is put in.
Gtk::Widget* make_icon(icons::IconName icon, int size = 16);
// Changes an icon widget made by `make_icon`; other widgets are left alone.
void set_icon(Gtk::Widget& icon_widget, icons::IconName icon);
void set_icon_size(Gtk::Widget& icon_widget, int size);
// The colour the icon paints in; none: the widget's stylesheet colour.
void set_icon_color(Gtk::Widget& icon_widget,
                    const std::optional<parvex_theme::colors::Hsla>& colour);

// The icon's drawing `pixels` square (the cache's texture, not to be unreferenced), or null when
// it cannot be loaded.
GdkTexture* icon_texture(icons::IconName icon, int pixels);

}  // namespace parvex_client::ui
