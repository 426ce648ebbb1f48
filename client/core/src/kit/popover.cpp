#include "parvex_client/kit/popover.hpp"

namespace parvex_client::kit {

PopoverAnchor effective_anchor(PopoverAnchor anchor, bool rtl) noexcept {
    if (!rtl)
        return anchor;
    switch (anchor) {
        case PopoverAnchor::kTopLeft:
            return PopoverAnchor::kTopRight;
        case PopoverAnchor::kTopRight:
            return PopoverAnchor::kTopLeft;
        case PopoverAnchor::kBottomLeft:
            return PopoverAnchor::kBottomRight;
        case PopoverAnchor::kBottomRight:
            return PopoverAnchor::kBottomLeft;
        case PopoverAnchor::kLeftCentre:
            return PopoverAnchor::kRightCentre;
        case PopoverAnchor::kRightCentre:
            return PopoverAnchor::kLeftCentre;
        case PopoverAnchor::kTopCentre:
        case PopoverAnchor::kBottomCentre:
            return anchor;
    }
    return anchor;
}

Offset popover_entrance_offset(PopoverAnchor effective) noexcept {
    switch (effective) {
        case PopoverAnchor::kTopLeft:
        case PopoverAnchor::kTopRight:
        case PopoverAnchor::kTopCentre:
            return {0, -5};
        case PopoverAnchor::kBottomLeft:
        case PopoverAnchor::kBottomRight:
        case PopoverAnchor::kBottomCentre:
            return {0, 5};
        case PopoverAnchor::kLeftCentre:
            return {-5, 0};
        case PopoverAnchor::kRightCentre:
            return {5, 0};
    }
    return {};
}

}  // namespace parvex_client::kit
