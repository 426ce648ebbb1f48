// What the client's state knows of its window, without the toolkit.
//
// Views are drawn by the toolkit layer from state kept here. The state names focus targets by
// `FocusHandle` (the toolkit maps each handle to a widget), reads the window's condition from one
// `WindowFacts` record collected at the start of every frame, and asks for frames, focus moves and
// the like through a `WindowPort` that the toolkit layer implements (tests use a fake).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_client {

// A focus target named by the client's state. The default handle names nothing.
class FocusHandle {
  public:
    FocusHandle() = default;
    // A handle no other handle equals (process-wide counter; main thread only).
    static FocusHandle make();

    std::uint64_t id() const noexcept { return id_; }
    explicit operator bool() const noexcept { return id_ != 0; }
    friend bool operator==(const FocusHandle&, const FocusHandle&) = default;
    friend auto operator<=>(const FocusHandle&, const FocusHandle&) = default;

  private:
    explicit FocusHandle(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
};

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The window's condition at the start of a frame. Sizes are in points.
struct WindowFacts {
    double width = 0;
    double height = 0;
    bool full_screen = false;
    bool active = false;                   // the window has the keyboard (is the active window)
    FocusHandle focused;                   // the focused target, when it is one the state named
    std::vector<FocusHandle> focus_path;   // every named target holding the focus, innermost first
    bool focus_visible = false;            // focus was last moved by keyboard
    std::vector<std::string> open_layers;  // names of in-window layers now shown, lowest first
    std::optional<Point> pointer;          // the pointer over the window's content
    std::chrono::steady_clock::time_point now{};
    bool has_focus = false;  // some widget of the window holds the keyboard focus
    friend bool operator==(const WindowFacts&, const WindowFacts&) = default;
};

// Names of in-window layers the state looks for among `WindowFacts::open_layers`.
inline constexpr std::string_view kDialogLayer = "dialog";
inline constexpr std::string_view kSheetLayer = "sheet";

// The appearance the window is drawn in; System follows the desktop's.
enum class AppearanceMode : std::uint8_t { Light, Dark, System };

// The window as the state may ask things of it. Calls are requests: they take effect in the
// toolkit's own time (a frame, a focus change) and never call back into the state synchronously.
class WindowPort {
  public:
    virtual ~WindowPort() = default;
    // One frame soon; many calls before it give one frame.
    virtual void notify() = 0;
    // Moves keyboard focus to the widget of `handle` (nothing when none is mapped to it).
    virtual void focus(FocusHandle handle) = 0;
    // Sets the appearance mode; answers whether the appearance now in force is dark.
    virtual bool set_appearance(AppearanceMode mode) { return mode == AppearanceMode::Dark; }
    // Moves the keyboard focus to the next (or previous) focusable element, as Tab does; an
    // error text when the window cannot.
    virtual std::optional<std::string> move_focus(bool /*forward*/) { return std::nullopt; }
    virtual void minimize() {}
    // Maximises the window, or restores it when it is maximised.
    virtual void zoom() {}
    // Hides the window (the application keeps running); an error text when it cannot.
    virtual std::optional<std::string> hide() { return std::nullopt; }
    // Closes the topmost dialog or sheet of the window.
    virtual void close_dialog() {}
};

// Time as the state reads it; tests substitute a fake.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
    virtual std::chrono::system_clock::time_point wall_now() const = 0;
};

}  // namespace parvex_client
