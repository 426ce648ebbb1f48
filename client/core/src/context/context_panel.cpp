#include "parvex_client/context/context_panel.hpp"

#include <algorithm>

namespace parvex_client::context {

void ContextPanel::forget_logos(std::uint64_t generation) {
    logos.clear();
    logo_generation = std::max(logo_generation, generation);
    redraw();
}

}  // namespace parvex_client::context
