#include "parvex_client/ui/kit/reveal.hpp"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/window.h>

#include <atomic>

namespace parvex_client::ui::kit {
namespace {

std::atomic<std::uint64_t> g_menus_opened{0};
std::atomic<int> g_menus_open{0};

}  // namespace

std::uint64_t native_menus_opened() {
    return g_menus_opened.load();
}

bool native_menu_open() {
    return g_menus_open.load() > 0;
}

void note_native_menu(bool open) {
    if (open) {
        ++g_menus_opened;
        ++g_menus_open;
    } else if (g_menus_open.load() > 0) {
        --g_menus_open;
    }
}

struct HoverReveal::State {
    Gtk::Widget& tracked;
    std::function<void(bool)> on_change;
    parvex_client::kit::Armed armed;
    bool suppressed = false;
    Gtk::Window* window = nullptr;
    Glib::RefPtr<Gtk::EventControllerMotion> window_motion;
    Glib::RefPtr<Gtk::GestureClick> window_press;
    Glib::RefPtr<Gtk::EventControllerMotion> own_motion;
    sigc::connection root_watch;
    sigc::connection active_watch;

    explicit State(Gtk::Widget& t) : tracked(t) {}

    parvex_client::kit::RevealConditions conditions() const {
        return {suppressed, window && window->is_active(), native_menu_open(), false};
    }

    bool over(double x, double y) const {
        if (!window)
            return false;
        graphene_rect_t r;
        if (!gtk_widget_compute_bounds(tracked.gobj(), GTK_WIDGET(window->gobj()), &r))
            return false;
        if (!parvex_client::kit::point_inside(x, y, r.origin.x, r.origin.y, r.size.width,
                                              r.size.height))
            return false;
        // Nothing that blocks the pointer lies above the element there.
        auto* picked = window->pick(x, y);
        for (auto* w = picked; w; w = w->get_parent()) {
            if (w == &tracked)
                return true;
        }
        return false;
    }

    void report(bool changed) {
        if (changed && on_change)
            on_change(armed.shown());
    }

    void attach_window() {
        detach_window();
        window = dynamic_cast<Gtk::Window*>(tracked.get_root());
        if (!window)
            return;
        window_motion = Gtk::EventControllerMotion::create();
        window_motion->signal_motion().connect([this](double x, double y) {
            const auto held = window_motion->get_current_event_state() &
                              (Gdk::ModifierType::BUTTON1_MASK | Gdk::ModifierType::BUTTON2_MASK |
                               Gdk::ModifierType::BUTTON3_MASK);
            report(armed.on_move(over(x, y), held != Gdk::ModifierType{}, conditions(),
                                 native_menus_opened()));
        });
        window_motion->signal_leave().connect([this] { report(armed.on_window_exit()); });
        window->add_controller(window_motion);
        window_press = Gtk::GestureClick::create();
        window_press->set_button(0);
        window_press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        window_press->signal_pressed().connect(
            [this](int, double x, double y) { armed.on_press(over(x, y)); });
        window_press->signal_released().connect(
            [this](int, double, double) { armed.on_release(); });
        window->add_controller(window_press);
        active_watch = window->property_is_active().signal_changed().connect([this] {
            const bool before = armed.shown();
            armed.on_build(conditions(), native_menus_opened());
            report(before != armed.shown());
        });
    }

    void detach_window() {
        active_watch.disconnect();
        if (window) {
            window->remove_controller(window_motion);
            window->remove_controller(window_press);
        }
        window = nullptr;
    }
};

HoverReveal::HoverReveal(Gtk::Widget& tracked, std::function<void(bool)> on_change)
    : state_(std::make_unique<State>(tracked)) {
    auto* s = state_.get();
    s->on_change = std::move(on_change);
    s->own_motion = Gtk::EventControllerMotion::create();
    s->own_motion->signal_leave().connect([s] { s->report(s->armed.on_hover_end()); });
    tracked.add_controller(s->own_motion);
    s->root_watch = tracked.property_root().signal_changed().connect([s] { s->attach_window(); });
    s->attach_window();
}

HoverReveal::~HoverReveal() {
    state_->root_watch.disconnect();
    state_->detach_window();
    state_->tracked.remove_controller(state_->own_motion);
}

bool HoverReveal::shown() const {
    return state_->armed.shown();
}

void HoverReveal::set_suppressed(bool suppressed) {
    state_->suppressed = suppressed;
    rebuild();
}

void HoverReveal::rebuild() {
    const bool before = state_->armed.shown();
    state_->armed.on_build(state_->conditions(), native_menus_opened());
    state_->report(before != state_->armed.shown());
}

}  // namespace parvex_client::ui::kit
