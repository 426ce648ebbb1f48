// Helpers for the client's GUI tests, which run on a virtual display (scripts/with-display):
// starting GTK for a test program, running the main loop until a condition holds, finding widgets
// by name, their bounds, pixels of an in-process snapshot, and real key presses through xdotool.
//
// Tests wait on conditions with generous time limits, never on fixed sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Gtk {
class Widget;
class Window;
}  // namespace Gtk

namespace parvex_client::ui::gui_testing {

using namespace std::chrono_literals;

// Starts GTK once per process, with animations and cursor blinking off (so nothing moves or
// redraws unless a test makes it). False when there is no display.
bool init();

// Runs the main loop until `done` holds; false when `limit` passed first.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s);
// Runs the main loop for a while, for checks that nothing happens in it.
void pump_for(std::chrono::milliseconds span);

// Presents the window and waits until it is shown, has the keyboard and has been painted.
bool show(Gtk::Window& window);

Gtk::Widget* find_by_name(Gtk::Widget& root, std::string_view name);

struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};
// The widget's bounds in the coordinates of `relative_to`.
std::optional<Bounds> bounds(Gtk::Widget& widget, Gtk::Widget& relative_to);

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// A picture of a widget as it would paint now, in device pixels.
class Picture {
  public:
    Picture(int width, int height, std::vector<Rgba8> pixels);
    int width() const { return width_; }
    int height() const { return height_; }
    // The pixel at a point in the widget's coordinates (points), scale applied.
    Rgba8 at(double x, double y) const;
    bool save_png(const std::string& path) const;
    // Draws `top` over this picture with its top left corner at (x, y) (device pixels).
    void draw_over(const Picture& top, int x, int y);

  private:
    int width_;
    int height_;
    int scale_ = 1;
    std::vector<Rgba8> pixels_;
    friend std::optional<Picture> snapshot(Gtk::Widget& widget);
// The same, with the open popovers inside `widget` drawn over it where they show on screen (a
// popover is a surface of its own, which a snapshot of its window leaves out).
std::optional<Picture> snapshot_with_popovers(Gtk::Widget& widget);
};
std::optional<Picture> snapshot(Gtk::Widget& widget);
// The same, with the open popovers inside `widget` drawn over it where they show on screen (a
// popover is a surface of its own, which a snapshot of its window leaves out).
std::optional<Picture> snapshot_with_popovers(Gtk::Widget& widget);

// Close enough to count as the same colour (each channel within `tolerance`).
bool near(Rgba8 a, Rgba8 b, int tolerance = 2);

// Clicks the first mouse button at a point in `relative_to`'s coordinates, with xdotool.
bool xdotool_click(Gtk::Widget& relative_to, double x, double y);
// Moves the pointer there, with xdotool.
bool xdotool_move(Gtk::Widget& relative_to, double x, double y);

// Types keys on the display with xdotool ("ctrl+Return", "shift+3", "e"), to the window with the
// keyboard; true when xdotool ran.
bool xdotool_key(std::string_view keys);

}  // namespace parvex_client::ui::gui_testing
