#include "parvex_client/ui/key_dispatcher.hpp"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/window.h>

#include "parvex_client/ui/actions.hpp"
#include "parvex_client/ui/key_contexts.hpp"

namespace parvex_client::ui {

struct KeyDispatcher::State {
    Gtk::Window& window;
    Glib::RefPtr<Gtk::EventControllerKey> controller;
    std::shared_ptr<const keys::Keymap> keymap;
    sigc::connection focus_changed;
    // The focused text input whose preedit is followed, with its handler (held by a reference).
    GtkWidget* input = nullptr;
    gulong input_handler = 0;
    bool preedit = false;
    std::function<void(bool)> preedit_changed;

    explicit State(Gtk::Window& w) : window(w) {}

    void set_preedit(bool on) {
        if (preedit == on)
            return;
        preedit = on;
        if (preedit_changed)
            preedit_changed(on);
    }

    static void on_input_preedit(GtkWidget*, const char* text, gpointer data) {
        static_cast<State*>(data)->set_preedit(text != nullptr && *text != '\0');
    }

    void release_input() {
        if (!input)
            return;
        g_signal_handler_disconnect(input, input_handler);
        g_object_unref(input);
        input = nullptr;
        input_handler = 0;
    }

    // Entries focus their inner text widget; text views are focused themselves. Both tell their
    // input method's preedit through the same signal.
    void follow_focus() {
        release_input();
        set_preedit(false);
        Gtk::Widget* focus = window.get_focus();
        if (!focus)
            return;
        GtkWidget* w = focus->gobj();
        if (!GTK_IS_TEXT(w) && !GTK_IS_TEXT_VIEW(w))
            return;
        input = GTK_WIDGET(g_object_ref(w));
        input_handler =
            g_signal_connect(w, "preedit-changed", G_CALLBACK(&State::on_input_preedit), this);
    }
};

KeyDispatcher::KeyDispatcher(Gtk::Window& window) : state_(std::make_unique<State>(window)) {
    auto controller = Gtk::EventControllerKey::create();
    // Capture: the window sees the key before the focused widget, entries and web views included.
    controller->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    auto* self = this;
    auto* raw = controller.get();
    controller->signal_key_pressed().connect(
        [self, raw](guint, guint keycode, Gdk::ModifierType state) -> bool {
            GdkEvent* event =
                gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(raw->gobj()));
            const int layout = event ? static_cast<int>(gdk_key_event_get_layout(event)) : 0;
            const auto keystroke =
                self->keystroke_of(keycode, static_cast<unsigned>(state), layout);
            return keystroke && self->press(*keystroke);
        },
        false);
    window.add_controller(controller);
    state_->controller = std::move(controller);
    state_->focus_changed = window.property_focus_widget().signal_changed().connect(
        [s = state_.get()] { s->follow_focus(); });
}

KeyDispatcher::~KeyDispatcher() {
    state_->focus_changed.disconnect();
    state_->release_input();
    state_->window.remove_controller(state_->controller);
}

bool KeyDispatcher::preedit() const {
    return state_->preedit;
}

void KeyDispatcher::on_preedit_changed(std::function<void(bool)> changed) {
    state_->preedit_changed = std::move(changed);
}

void KeyDispatcher::set_keymap(std::shared_ptr<const keys::Keymap> keymap) {
    state_->keymap = std::move(keymap);
}

std::optional<keys::Keystroke> KeyDispatcher::keystroke_of(unsigned keycode, unsigned state,
                                                           int layout) const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(state_->window.gobj()));
    GdkKeymapKey* map_keys = nullptr;
    guint* keyvals = nullptr;
    int count = 0;
    if (!gdk_display_map_keycode(display, keycode, &map_keys, &keyvals, &count))
        return std::nullopt;
    // The key's symbol at level 0 of the event's layout: Shift and Caps Lock do not change it,
    // so "shift-3" is the key of 3 whatever symbol Shift gives it.
    guint level0 = 0;
    for (int i = 0; i < count; ++i) {
        if (map_keys[i].level == 0 && map_keys[i].group == layout) {
            level0 = keyvals[i];
            break;
        }
    }
    for (int i = 0; level0 == 0 && i < count; ++i) {
        if (map_keys[i].level == 0)
            level0 = keyvals[i];
    }
    g_free(map_keys);
    g_free(keyvals);
    const char* keysym = level0 ? gdk_keyval_name(level0) : nullptr;
    if (!keysym)
        return std::nullopt;
    auto key = keys::key_from_keysym(keysym);
    if (!key)
        return std::nullopt;
    keys::Keystroke out;
    out.key = std::move(*key);
    if (state & GDK_CONTROL_MASK)
        out.modifiers |= keys::kCtrl;
    if (state & GDK_ALT_MASK)
        out.modifiers |= keys::kAlt;
    if (state & GDK_SHIFT_MASK)
        out.modifiers |= keys::kShift;
    if (state & GDK_SUPER_MASK)
        out.modifiers |= keys::kSuper;
    return out;
}

bool KeyDispatcher::press(const keys::Keystroke& keystroke) {
    // Held for the whole press: a handler may replace the keymap.
    const auto keymap = state_->keymap;
    // Keys that compose text belong to the input method until its text is committed.
    if (!keymap || state_->preedit)
        return false;
    Gtk::Widget* focus = state_->window.get_focus();
    Gtk::Widget& target = focus ? *focus : static_cast<Gtk::Widget&>(state_->window);
    const auto path = context_path(target);
    for (const auto* binding : keymap->match(keystroke, path)) {
        if (binding->is_no_op())
            return false;
        if (dispatch_action(target, binding->action))
            return true;
    }
    return false;
}

}  // namespace parvex_client::ui
