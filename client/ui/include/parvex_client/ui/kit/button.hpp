// The client's one clickable control, the button frame, and the ready-made buttons built on it:
// a labelled button with an optional icon, the accent-filled primary button, the round icon-only
// button with a hint, and the hint itself (the tooltip content naming a control and showing its
// shortcut as keycaps). Also the rows of keycaps a shortcut text is drawn as.
//
// A frame is a handle on a toolkit button: the view keeps it and changes its look, content and
// handlers when its model changes. Its fills come from its look (plain, primary, danger, a
// disabled filled button's muted mix), its text colour from the same table, its focus ring shows
// only after keyboard input, a left press focuses it, and its tooltip goes through the window's
// tooltip host. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_client/icons/icon_name.hpp"
#include "parvex_client/kit/button.hpp"
#include "parvex_client/kit/keycaps.hpp"
#include "parvex_client/window.hpp"

namespace Gtk {
class Box;
class Button;
class Widget;
}  // namespace Gtk

namespace parvex_client::ui {
class WindowHost;
}

namespace parvex_client::ui::kit {

using parvex_client::kit::ButtonLook;
using parvex_client::kit::CapLook;
using parvex_client::kit::Role;

// Builds a tooltip's content each time the tooltip is shown.
using TooltipBuilder = std::function<Gtk::Widget*()>;

// A row of keycaps for a shortcut text ("cmd-k", "g i", "j / k"); "then" and "or" between keys in
// `joining` (the muted text colour unless given).
Gtk::Box* make_keycaps(std::string_view text, CapLook look, Role joining = Role::kMutedText);

class ButtonFrame {
  public:
    ButtonFrame(std::string id, ButtonLook look);
    ~ButtonFrame();
    ButtonFrame(ButtonFrame&&) noexcept;
    ButtonFrame& operator=(ButtonFrame&&) noexcept;

    // The toolkit button (named by the id); put it in a container.
    Gtk::Button& widget();
    // The row inside the button that holds the frame's children.
    Gtk::Box& content();
    const std::string& id() const;

    ButtonFrame& set_look(const ButtonLook& look);
    const ButtonLook& look() const;
    // Drawn selected while true (a popover trigger while its panel is open) or while the look is.
    ButtonFrame& set_selected(bool selected);
    ButtonFrame& accessibility_label(std::string_view label);
    // Replaces the tooltip's content builder.
    ButtonFrame& tooltip(TooltipBuilder builder);
    // One click handler: a later one replaces it. Disabled frames never call it.
    ButtonFrame& on_click(std::function<void()> handler);
    ButtonFrame& on_hover(std::function<void(bool)> handler);
    // The hover and pressed fills of a plain frame instead of the washes.
    ButtonFrame& hover_fill(Role role);
    ButtonFrame& pressed_fill(Role role);
    ButtonFrame& append(Gtk::Widget& child);
    // Sizes and paddings (of the content row) in px.
    ButtonFrame& padding(int left, int right);
    ButtonFrame& height(int px);
    ButtonFrame& width(int px);
    ButtonFrame& gap(int px);
    ButtonFrame& centred(bool centred);
    // For frames in the title bar: presses never reach the window-drag strip behind.
    ButtonFrame& title_bar_control();

    // The frame's focus handle (made with the frame, kept while it lives); `bind_focus` tells the
    // window host which widget it names.
    FocusHandle focus_handle() const;
    void bind_focus(WindowHost& host);
    // Clicks the frame as a pointer click would (for keyboard activation and tests).
    void activate();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A labelled button: an optional 14 px icon, then the 12 px label; 28 px high, 12 px side padding.
ButtonFrame button(std::string id, std::string_view label, std::optional<icons::IconName> icon,
                   const ButtonLook& look);
// The accent-filled call to action, with a hint when it has keys.
ButtonFrame primary_button(std::string id, std::string_view label,
                           std::optional<std::string_view> keys, bool disabled);
// A 28 px round icon-only button with its label as accessible name and hint.
ButtonFrame icon_button_hint(std::string id, std::string_view label,
                             std::optional<std::string_view> keys, icons::IconName icon,
                             const ButtonLook& look);
// The standard tooltip content: the label on one line, then the keys as keycaps.
TooltipBuilder hint(std::string label, std::optional<std::string> keys);

}  // namespace parvex_client::ui::kit
