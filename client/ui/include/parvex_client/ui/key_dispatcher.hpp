// The key dispatcher: one capture-phase key controller on a window sees every key press before
// any widget does (text entries and web views included) and offers it to the keymap.
//
// The press becomes a keystroke of the key's unshifted (level-0) symbol and the held modifiers;
// the keymap's candidates for the focus path's contexts are dispatched as actions at the focused
// widget in order until one is handled, which consumes the key. A no-op binding, no candidate, or
// no handler lets the key through to the widget, so typing, input methods and the toolkit's own
// focus keys stay as they are. While the focused text input holds uncommitted input-method text
// (a preedit), every key goes to the input method untouched.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "parvex_client/keys/keymap.hpp"

namespace Gtk {
class Window;
class Widget;
}  // namespace Gtk

namespace parvex_client::ui {

class KeyDispatcher {
  public:
    explicit KeyDispatcher(Gtk::Window& window);
    ~KeyDispatcher();
    KeyDispatcher(const KeyDispatcher&) = delete;
    KeyDispatcher& operator=(const KeyDispatcher&) = delete;

    // The keymap the window's keys go to; none lets every key through.
    void set_keymap(std::shared_ptr<const keys::Keymap> keymap);

    // What one press would be: the keystroke of a hardware key code with the modifiers of the
    // event state, on the window's display. None for a bare modifier or a key the notation has
    // no name for.
    std::optional<keys::Keystroke> keystroke_of(unsigned keycode, unsigned state, int layout) const;
    // Runs a press through the keymap as a key event would (true: consumed).
    bool press(const keys::Keystroke& keystroke);

    // The focused text input (entry or text view) holds uncommitted input-method text.
    bool preedit() const;
    // Called with every change of `preedit()` (the focus leaving an input ends it).
    void on_preedit_changed(std::function<void(bool)> changed);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
