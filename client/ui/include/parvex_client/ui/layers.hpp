// The layer host: the window's content is a stack of layers over one screen, drawn in priority
// order (the screen, the reader menu, the picker, the connection overlay, the dialog and sheet
// layers, tooltips, the toast …). Layers draw above everything below them, web views included.
//
// A layer may be placed beside an anchor widget at one of eight attachment points, enter with a
// short slide and fade, report presses outside itself (for menus that close on them), and be
// modal: a modal layer takes every pointer press below it and keeps keyboard focus inside itself
// (Tab and Shift+Tab wrap around within it; focus moved outside is brought back).
//
// The host only shows what it is told to: a layer stays open until its owner closes it, outside
// presses included. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
}

namespace parvex_client::ui {

class FrameScheduler;

// The point of the layer attached to the anchor, and where the layer lies.
enum class AnchorPoint {
    kTopLeft,       // below the anchor, left edges aligned
    kTopRight,      // below, right edges aligned
    kBottomLeft,    // above, left edges aligned
    kBottomRight,   // above, right edges aligned
    kTopCentre,     // below, centred
    kBottomCentre,  // above, centred
    kLeftCentre,    // to the right of the anchor, centred vertically
    kRightCentre,   // to the left, centred vertically
};

// The slide and fade a layer enters with: it starts transparent, (dx, dy) away from its place.
struct Entrance {
    double dx = 0;
    double dy = 0;
    std::chrono::milliseconds duration{130};
};

// The offset menus enter from: 5 px towards their anchor.
Entrance anchored_entrance(AnchorPoint point);

struct LayerOptions {
    std::string name;  // reported among the window's open layers
    int priority = 0;  // higher draws above; equal priorities stack in opening order
    // Key context the layer's content carries ("Dialog", "Sheet", "PopupMenu" …); empty for none.
    std::string key_context;
    Gtk::Widget* anchor = nullptr;  // must stay in the window while the layer is open
    AnchorPoint anchor_point = AnchorPoint::kTopLeft;
    double gap = 4;
    bool modal = false;
    // Called for a pointer press outside the layer's bounds (the press still reaches what lies
    // there, unless a modal layer takes it).
    std::function<void()> on_outside_press;
    std::optional<Entrance> entrance;  // none: shown at rest at once
    // Asked to go away as its own cancel would (the window closing its topmost dialog); the owner
    // closes it. None: the layer cannot be cancelled from outside.
    std::function<void()> on_cancel;
};

using LayerId = std::uint64_t;

// Where a layer of size (width, height) goes beside an anchor's bounds, kept inside the host.
struct LayerRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const LayerRect&, const LayerRect&) = default;
};
LayerRect place_beside(const LayerRect& anchor, double width, double height, AnchorPoint point,
                       double gap, double host_width, double host_height);

// cubic-bezier(0.23, 1, 0.32, 1) at u in [0, 1].
double ease_out(double u);

class LayerHost {
  public:
    explicit LayerHost(FrameScheduler& frames);
    ~LayerHost();
    LayerHost(const LayerHost&) = delete;
    LayerHost& operator=(const LayerHost&) = delete;

    // The host's widget, to be the window's content.
    Gtk::Widget& widget();
    // The content under every layer; none removes it.
    void set_screen(Gtk::Widget* screen);

    // Shows `content` as a layer. A managed content widget goes with its layer when it closes.
    LayerId open(Gtk::Widget& content, LayerOptions options);
    void close(LayerId id);
    bool is_open(LayerId id) const;
    // Names of the open layers, lowest first.
    std::vector<std::string> open_layers() const;
    // Asks the topmost open layer that carries one of `key_contexts` and can be cancelled to
    // cancel itself; false when there is none.
    bool cancel_top(const std::vector<std::string>& key_contexts);
    // The layer's current opacity and offset from its place, as its entrance has them.
    double opacity(LayerId id) const;

    // No entrance moves or fades while motion is reduced (or the desktop turns animations off).
    void set_reduced_motion(bool reduced);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
