// The looks of the client's one clickable control: which fills and text colours a button frame
// takes from its look flags, and the colours and weights of the ready-made buttons' icons and
// labels. Pure tables; the toolkit layer turns them into style classes.
#pragma once

#include <optional>

#include "parvex_client/kit/roles.hpp"

namespace parvex_client::kit {

struct ButtonLook {
    std::optional<Role> tint;  // the icon's colour; never the fills or the label
    bool primary = false;
    bool danger = false;
    bool selected = false;
    bool disabled = false;
    friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

enum class FrameFill {
    kPlain,          // no fill; washes on hover and press
    kDanger,         // danger fill, danger hover fill on hover and press
    kPrimary,        // accent, accent hover fill on hover and press
    kDisabledMixed,  // 8 % from the control fill towards the foreground, no hover or press change
};

struct FrameStyle {
    FrameFill fill = FrameFill::kPlain;
    Role text = Role::kControlText;
    Role hover = Role::kHoverWash;      // plain frames only
    Role pressed = Role::kPressedWash;  // plain frames only
    double opacity = 1;                 // 0.45 for a disabled plain frame
    bool focus_ring = true;             // not on disabled frames
    bool takes_focus_on_press = true;
    friend bool operator==(const FrameStyle&, const FrameStyle&) = default;
};

// The frame's look; `hover_fill` and `pressed_fill` replace the washes of a plain frame.
FrameStyle frame_style(const ButtonLook& look, std::optional<Role> hover_fill = std::nullopt,
                       std::optional<Role> pressed_fill = std::nullopt) noexcept;

// The icon colour of `button` and `icon_button_hint`.
Role icon_role(const ButtonLook& look) noexcept;

struct LabelStyle {
    Role colour = Role::kControlText;
    int weight = 500;
    friend bool operator==(const LabelStyle&, const LabelStyle&) = default;
};
// The label of `button`.
LabelStyle label_style(const ButtonLook& look) noexcept;

}  // namespace parvex_client::kit
