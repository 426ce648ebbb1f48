#include "parvex_client/kit/reveal.hpp"

namespace parvex_client::kit {

void Armed::on_build(const RevealConditions& conditions, std::uint64_t menu_count) noexcept {
    if (conditions.hold() && (!armed || *armed == menu_count))
        return;
    armed.reset();
    pressed = false;
}

bool Armed::set(std::optional<std::uint64_t> value) noexcept {
    if (armed == value)
        return false;
    armed = value;
    return true;
}

bool Armed::on_move(bool over_element, bool button_held, const RevealConditions& conditions,
                    std::uint64_t menu_count) noexcept {
    if (!over_element)
        return set(std::nullopt);
    if (!conditions.hold())
        return false;
    // A press that started outside the element (a drag coming in) reveals nothing.
    if (button_held && !pressed)
        return false;
    return set(menu_count);
}

bool Armed::on_window_exit() noexcept {
    pressed = false;
    return set(std::nullopt);
}

bool Armed::on_hover_end() noexcept {
    if (pressed)
        return false;
    return set(std::nullopt);
}

bool point_inside(double x, double y, double left, double top, double width,
                  double height) noexcept {
    // Written so that NaN fails every comparison.
    return x >= left && x < left + width && y >= top && y < top + height;
}

}  // namespace parvex_client::kit
