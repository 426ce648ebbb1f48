// Where a popover panel attaches to its trigger, and the 5 px its entrance starts from (towards
// the trigger). In a right-to-left layout left and right swap first.
#pragma once

namespace parvex_client::kit {

enum class PopoverAnchor {
    kTopLeft,
    kTopRight,
    kBottomLeft,
    kBottomRight,
    kTopCentre,
    kBottomCentre,
    kLeftCentre,
    kRightCentre,
};

PopoverAnchor effective_anchor(PopoverAnchor anchor, bool rtl) noexcept;

struct Offset {
    double dx = 0;
    double dy = 0;
    friend bool operator==(const Offset&, const Offset&) = default;
};
// The entrance offset of an effective anchor.
Offset popover_entrance_offset(PopoverAnchor effective) noexcept;

}  // namespace parvex_client::kit
