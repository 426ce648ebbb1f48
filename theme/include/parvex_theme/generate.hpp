// Filling the palette roles a theme file leaves out: from the canvas alone, a two-colour palette
// gets a sidebar, lines, four levels of text and four status colours at set contrast ratios.
// Roles the palette gives are never changed here; accent, the surfaces, row roles, focus and
// onAccent are derived later, while resolving.
#pragma once

#include "parvex_theme/format.hpp"

namespace parvex_theme::generate {

// The palette with its missing canvas-derived roles filled; unchanged without a canvas.
format::Palette fill(format::Palette palette, bool dark);

}  // namespace parvex_theme::generate
