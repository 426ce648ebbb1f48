// The UI kit's smallest pieces: text in the interface font at a size (its line height 1.5 times
// the size, rounded up to even pixels), icons set beside labels so they sit level with the
// letters, the title bar strip, a widget drawn shifted by an offset, and the entrance of a widget
// (fade and slide in on the frame clock, as the kit's motion decides).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_client/icons/icon_name.hpp"
#include "parvex_client/kit/motion.hpp"
#include "parvex_client/kit/roles.hpp"

namespace Gtk {
class Label;
class Widget;
}  // namespace Gtk

namespace parvex_client::ui::kit {

using parvex_client::kit::Role;

// A label of `content` in the role's colour at `size` px (weight 400 unless given), owned by the
// container it is put in.
Gtk::Label* make_text(std::string_view content, Role colour, float size, int weight = 400);
// Changes a label made by `make_text`.
void set_text_style(Gtk::Label& label, float size, int weight);

// An icon widget moved down to sit level with the letters of `label` drawn at `text_size`.
Gtk::Widget* make_label_icon(icons::IconName icon, std::string_view label, Role colour,
                             int icon_size, float text_size);

// A widget that draws its one child shifted by (dx, dy); the child keeps its place in the layout.
Gtk::Widget* make_offset(Gtk::Widget& child, double dx, double dy);
void set_offset(Gtk::Widget& offset_widget, double dx, double dy);

// The title bar: a window-drag strip 40 px high, content inset 99 px from the left (room for the
// window controls), 22 px in full screen, 22 px from the right; the canvas colour on a solid
// window, transparent over the glass.
class TitleBar {
  public:
    explicit TitleBar(Gtk::Widget& content);
    ~TitleBar();
    Gtk::Widget& widget();
    // Each frame: whether the window is in full screen and how opaque its surface is.
    void sync(bool full_screen, float surface_opacity);
    // Callers may override the left inset.
    void set_left_inset(std::optional<int> inset);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A widget whose child enters: fades from `from_opacity` and slides from (dx, dy) to its place.
// `update` runs once per frame; it returns true while the entrance still moves (ask for another
// frame then).
class EntranceBin {
  public:
    EntranceBin(Gtk::Widget& child, parvex_client::kit::EntranceSpec spec);
    ~EntranceBin();
    Gtk::Widget& widget();
    bool update(bool play, bool reduce_motion, parvex_client::kit::TimePoint now);
    const parvex_client::kit::EntranceState& state() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui::kit
