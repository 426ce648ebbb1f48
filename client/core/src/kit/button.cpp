#include "parvex_client/kit/button.hpp"

namespace parvex_client::kit {

FrameStyle frame_style(const ButtonLook& look, std::optional<Role> hover_fill,
                       std::optional<Role> pressed_fill) noexcept {
    FrameStyle s;
    s.focus_ring = !look.disabled;
    s.takes_focus_on_press = !look.disabled;
    if (look.disabled && (look.primary || look.danger)) {
        s.fill = FrameFill::kDisabledMixed;
        s.text = Role::kMutedText;
    } else if (look.danger) {
        s.fill = FrameFill::kDanger;
        s.text = Role::kOnDanger;
    } else if (look.primary) {
        s.fill = FrameFill::kPrimary;
        s.text = Role::kOnAccent;
    } else {
        s.fill = FrameFill::kPlain;
        s.text = Role::kControlText;
        s.hover = hover_fill.value_or(Role::kHoverWash);
        s.pressed = pressed_fill.value_or(Role::kPressedWash);
        s.opacity = look.disabled ? 0.45 : 1;
    }
    return s;
}

Role icon_role(const ButtonLook& look) noexcept {
    if (look.disabled) {
        if (look.primary || look.danger || look.tint)
            return Role::kMutedText;
        return look.selected ? Role::kForeground : Role::kMutedText;
    }
    if (look.danger)
        return Role::kOnDanger;
    if (look.primary)
        return Role::kOnAccent;
    if (look.tint)
        return *look.tint;
    return look.selected ? Role::kForeground : Role::kMutedText;
}

LabelStyle label_style(const ButtonLook& look) noexcept {
    if (look.disabled)
        return look.primary || look.danger ? LabelStyle{Role::kMutedText, 600}
                                           : LabelStyle{Role::kControlText, 500};
    if (look.danger)
        return {Role::kOnDanger, 600};
    if (look.primary)
        return {Role::kOnAccent, 600};
    return {Role::kControlText, 500};
}

}  // namespace parvex_client::kit
