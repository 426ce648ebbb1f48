// Hover reveal: whether the secondary controls of a row or tile show. They show while the pointer
// rests on the element and hide when it leaves, robust against the cases where plain hover
// tracking goes wrong: the window losing focus, a drag, a native menu opening over the element,
// and a button held down while the pointer comes in from outside.
//
// Pure bookkeeping: the toolkit layer keeps one `Armed` per element id, feeds it the pointer
// events it sees and the preconditions of the moment, and redraws when a call reports a change.
#pragma once

#include <cstdint>
#include <optional>

namespace parvex_client::kit {

// What must hold for a reveal to arm.
struct RevealConditions {
    bool suppressed = false;
    bool window_active = true;
    bool native_menu_open = false;
    bool dragging = false;
    bool hold() const noexcept {
        return !suppressed && window_active && !native_menu_open && !dragging;
    }
};

struct Armed {
    // Present while the controls show: the native-menu count when it armed.
    std::optional<std::uint64_t> armed;
    // A button went down inside the element and is not released yet.
    bool pressed = false;

    bool shown() const noexcept { return armed.has_value(); }

    // Each build of the element: disarms (silently, the builder reads the result) when a
    // condition fails or a native menu was opened since arming.
    void on_build(const RevealConditions& conditions, std::uint64_t menu_count) noexcept;
    // A pointer move anywhere in the window. Returns true when `armed` changed.
    bool on_move(bool over_element, bool button_held, const RevealConditions& conditions,
                 std::uint64_t menu_count) noexcept;
    // A button press (seen before any element handles it) and release.
    void on_press(bool over_element) noexcept { pressed = over_element; }
    void on_release() noexcept { pressed = false; }
    // The pointer left the window. Returns true when `armed` changed.
    bool on_window_exit() noexcept;
    // The element's own hover ended. Returns true when `armed` changed.
    bool on_hover_end() noexcept;

  private:
    bool set(std::optional<std::uint64_t> value) noexcept;
};

// Inside means left ≤ x < left + width and top ≤ y < top + height; NaN is outside.
bool point_inside(double x, double y, double left, double top, double width,
                  double height) noexcept;

}  // namespace parvex_client::kit
