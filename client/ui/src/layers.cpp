#include "parvex_client/ui/layers.hpp"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/overlay.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "parvex_client/kit/motion.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/key_contexts.hpp"

namespace parvex_client::ui {
namespace {

struct Layer {
    LayerId id = 0;
    LayerOptions options;
    Gtk::Widget* content = nullptr;
    Gtk::Widget* scrim = nullptr;  // under a modal layer's content
    std::optional<std::chrono::steady_clock::time_point> start;
    double progress = 1;
    bool entering = false;
};

bool layer_below(const Layer& a, const Layer& b) {
    // Ids grow with opening order.
    return a.options.priority != b.options.priority ? a.options.priority < b.options.priority
                                                    : a.id < b.id;
}

std::optional<LayerRect> bounds_in(Gtk::Widget& widget, Gtk::Widget& host) {
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(widget.gobj(), host.gobj(), &r))
        return std::nullopt;
    return LayerRect{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

bool rect_contains(const LayerRect& r, double x, double y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

double aligned(Gtk::Align align, double size, double room) {
    switch (align) {
        case Gtk::Align::START:
            return 0;
        case Gtk::Align::END:
            return room - size;
        case Gtk::Align::CENTER:
            return (room - size) / 2;
        default:
            return 0;
    }
}

}  // namespace

Entrance anchored_entrance(AnchorPoint point) {
    switch (point) {
        case AnchorPoint::kTopLeft:
        case AnchorPoint::kTopRight:
        case AnchorPoint::kTopCentre:
            return {0, -5, std::chrono::milliseconds(130)};
        case AnchorPoint::kBottomLeft:
        case AnchorPoint::kBottomRight:
        case AnchorPoint::kBottomCentre:
            return {0, 5, std::chrono::milliseconds(130)};
        case AnchorPoint::kLeftCentre:
            return {-5, 0, std::chrono::milliseconds(130)};
        case AnchorPoint::kRightCentre:
            return {5, 0, std::chrono::milliseconds(130)};
    }
    return {};
}

LayerRect place_beside(const LayerRect& a, double w, double h, AnchorPoint point, double gap,
                       double host_width, double host_height) {
    const double right = a.x + a.width;
    const double bottom = a.y + a.height;
    const double cx = a.x + a.width / 2;
    const double cy = a.y + a.height / 2;
    double x = 0;
    double y = 0;
    switch (point) {
        case AnchorPoint::kTopLeft:
            x = a.x, y = bottom + gap;
            break;
        case AnchorPoint::kTopRight:
            x = right - w, y = bottom + gap;
            break;
        case AnchorPoint::kBottomLeft:
            x = a.x, y = a.y - gap - h;
            break;
        case AnchorPoint::kBottomRight:
            x = right - w, y = a.y - gap - h;
            break;
        case AnchorPoint::kTopCentre:
            x = cx - w / 2, y = bottom + gap;
            break;
        case AnchorPoint::kBottomCentre:
            x = cx - w / 2, y = a.y - gap - h;
            break;
        case AnchorPoint::kLeftCentre:
            x = right + gap, y = cy - h / 2;
            break;
        case AnchorPoint::kRightCentre:
            x = a.x - gap - w, y = cy - h / 2;
            break;
    }
    // Kept inside the host; a layer larger than the host sits at its top left.
    x = std::max(0.0, std::min(x, host_width - w));
    y = std::max(0.0, std::min(y, host_height - h));
    return {x, y, w, h};
}

double ease_out(double u) {
    return parvex_client::kit::ease(u);
}

struct LayerHost::State {
    FrameScheduler& frames;
    Gtk::Overlay overlay;
    Gtk::Widget* screen = nullptr;
    std::vector<Layer> layers;  // lowest first
    LayerId next_id = 1;
    bool reduced_motion = false;
    Subscription frame_step;
    Glib::RefPtr<Gtk::GestureClick> press;
    Glib::RefPtr<Gtk::EventControllerKey> tab_keys;
    sigc::connection focus_watch;
    bool trapping = false;  // re-entrancy guard of the focus trap

    explicit State(FrameScheduler& f) : frames(f) {}

    Layer* find(LayerId id) {
        for (auto& l : layers) {
            if (l.id == id)
                return &l;
        }
        return nullptr;
    }
    Layer* find_content(Gtk::Widget* widget) {
        for (auto& l : layers) {
            if (l.content == widget || l.scrim == widget)
                return &l;
        }
        return nullptr;
    }
    Layer* top_modal() {
        for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
            if (it->options.modal)
                return &*it;
        }
        return nullptr;
    }

    bool motion_allowed() const {
        if (reduced_motion)
            return false;
        auto settings = Gtk::Settings::get_default();
        return !settings || settings->property_gtk_enable_animations().get_value();
    }

    // Allocation of an overlay child: layers by anchor or alignment, shifted by their entrance.
    bool position(Gtk::Widget* child, Gdk::Rectangle& out) {
        Layer* layer = find_content(child);
        if (!layer)
            return false;
        const double host_w = overlay.get_width();
        const double host_h = overlay.get_height();
        if (child == layer->scrim) {
            out = Gdk::Rectangle(0, 0, static_cast<int>(host_w), static_cast<int>(host_h));
            return true;
        }
        int min = 0, nat_w = 0, nat_h = 0, base = 0;
        child->measure(Gtk::Orientation::HORIZONTAL, -1, min, nat_w, base, base);
        double w =
            child->get_halign() == Gtk::Align::FILL ? host_w : std::min<double>(nat_w, host_w);
        w = std::max<double>(w, min);
        child->measure(Gtk::Orientation::VERTICAL, static_cast<int>(w), min, nat_h, base, base);
        double h =
            child->get_valign() == Gtk::Align::FILL ? host_h : std::min<double>(nat_h, host_h);
        h = std::max<double>(h, min);

        LayerRect rect{aligned(child->get_halign(), w, host_w),
                       aligned(child->get_valign(), h, host_h), w, h};
        if (layer->options.anchor) {
            if (auto a = bounds_in(*layer->options.anchor, overlay))
                rect = place_beside(*a, w, h, layer->options.anchor_point, layer->options.gap,
                                    host_w, host_h);
        }
        if (layer->options.entrance && layer->progress < 1) {
            rect.x += layer->options.entrance->dx * (1 - layer->progress);
            rect.y += layer->options.entrance->dy * (1 - layer->progress);
        }
        out = Gdk::Rectangle(
            static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
            static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height)));
        return true;
    }

    // Each frame: entrances advance by the frame's time.
    void advance(const WindowFacts& facts) {
        bool moved = false;
        for (auto& l : layers) {
            if (!l.entering)
                continue;
            const auto duration = l.options.entrance->duration;
            if (!motion_allowed() || duration.count() <= 0) {
                l.entering = false;
                l.progress = 1;
            } else {
                if (!l.start)
                    l.start = facts.now;
                const double elapsed =
                    std::max(0.0, std::chrono::duration<double>(facts.now - *l.start).count());
                const double u =
                    std::min(elapsed / std::chrono::duration<double>(duration).count(), 1.0);
                l.progress = ease_out(u);
                l.entering = u < 1;
            }
            l.content->set_opacity(l.progress);
            moved = true;
            if (l.entering)
                frames.request_animation_frame();
        }
        if (moved)
            overlay.queue_allocate();
    }

    // A press anywhere in the host: layers it falls outside of hear of it, top first, down to
    // the first layer that contains it or takes it (a modal one).
    void pressed(double x, double y) {
        std::vector<std::function<void()>> calls;
        for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
            const auto bounds = bounds_in(*it->content, overlay);
            if (bounds && rect_contains(*bounds, x, y))
                break;
            if (it->options.on_outside_press)
                calls.push_back(it->options.on_outside_press);
            if (it->options.modal)
                break;
        }
        // Owners close layers from these callbacks.
        for (auto& call : calls)
            call();
    }

    Gtk::Window* window() { return dynamic_cast<Gtk::Window*>(overlay.get_root()); }

    static bool inside(Gtk::Widget* widget, Gtk::Widget* ancestor) {
        for (auto* w = widget; w; w = w->get_parent()) {
            if (w == ancestor)
                return true;
        }
        return false;
    }

    void focus_into(Layer& layer, Gtk::DirectionType direction) {
        auto* win = window();
        if (!win)
            return;
        trapping = true;
        if (!layer.content->child_focus(direction)) {
            // Past the last (or first) focusable widget: start again from the other end.
            win->unset_focus();
            if (!layer.content->child_focus(direction))
                layer.content->grab_focus();
        }
        trapping = false;
    }

    void focus_changed() {
        if (trapping)
            return;
        Layer* modal = top_modal();
        auto* win = window();
        if (!modal || !win)
            return;
        Gtk::Widget* focus = win->get_focus();
        if (focus && !inside(focus, modal->content))
            focus_into(*modal, Gtk::DirectionType::TAB_FORWARD);
    }

    bool tab_pressed(guint keyval, Gdk::ModifierType state) {
        if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_ISO_Left_Tab && keyval != GDK_KEY_KP_Tab)
            return false;
        if ((state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK)) !=
            Gdk::ModifierType{})
            return false;
        Layer* modal = top_modal();
        if (!modal)
            return false;
        const bool back = keyval == GDK_KEY_ISO_Left_Tab ||
                          (state & Gdk::ModifierType::SHIFT_MASK) != Gdk::ModifierType{};
        focus_into(*modal,
                   back ? Gtk::DirectionType::TAB_BACKWARD : Gtk::DirectionType::TAB_FORWARD);
        return true;
    }

    void watch_focus() {
        if (focus_watch.connected())
            return;
        if (auto* win = window())
            focus_watch =
                win->property_focus_widget().signal_changed().connect([this] { focus_changed(); });
    }

    // The widget a new layer goes below: the lowest widget of the first layer above it.
    Gtk::Widget* sibling_above(const Layer& layer) {
        for (auto& l : layers) {
            if (l.id != layer.id && layer_below(layer, l))
                return l.scrim ? l.scrim : l.content;
        }
        return nullptr;
    }
};

LayerHost::LayerHost(FrameScheduler& frames) : state_(std::make_unique<State>(frames)) {
    auto* s = state_.get();
    s->overlay.set_name("layer-host");
    s->overlay.signal_get_child_position().connect(
        [s](Gtk::Widget* child, Gdk::Rectangle& out) { return s->position(child, out); }, false);
    s->frame_step = frames.on_sync([s](const WindowFacts& facts) { s->advance(facts); });

    s->press = Gtk::GestureClick::create();
    s->press->set_button(0);
    s->press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    s->press->signal_pressed().connect([s](int, double x, double y) { s->pressed(x, y); });
    s->overlay.add_controller(s->press);

    s->tab_keys = Gtk::EventControllerKey::create();
    s->tab_keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    s->tab_keys->signal_key_pressed().connect(
        [s](guint keyval, guint, Gdk::ModifierType state) { return s->tab_pressed(keyval, state); },
        false);
    s->overlay.add_controller(s->tab_keys);
}

LayerHost::~LayerHost() {
    state_->focus_watch.disconnect();
    while (!state_->layers.empty())
        close(state_->layers.back().id);
}

Gtk::Widget& LayerHost::widget() {
    return state_->overlay;
}

void LayerHost::set_screen(Gtk::Widget* screen) {
    state_->screen = screen;
    if (screen)
        state_->overlay.set_child(*screen);
    else
        state_->overlay.unset_child();
}

LayerId LayerHost::open(Gtk::Widget& content, LayerOptions options) {
    auto& s = *state_;
    Layer layer;
    layer.id = s.next_id++;
    layer.content = &content;
    if (!options.key_context.empty())
        add_key_context(content, options.key_context);
    if (options.entrance && s.motion_allowed() && options.entrance->duration.count() > 0) {
        layer.entering = true;
        layer.progress = 0;
        content.set_opacity(0);
    }
    if (options.modal) {
        // Takes every press below the layer; drawn by the stylesheet (transparent unless styled).
        auto* scrim = Gtk::make_managed<Gtk::Box>();
        scrim->add_css_class("layer-scrim");
        scrim->set_can_target(true);
        layer.scrim = scrim;
    }
    layer.options = std::move(options);

    Gtk::Widget* above = s.sibling_above(layer);
    if (layer.scrim) {
        s.overlay.add_overlay(*layer.scrim);
        if (above)
            gtk_widget_insert_before(layer.scrim->gobj(), GTK_WIDGET(s.overlay.gobj()),
                                     above->gobj());
    }
    s.overlay.add_overlay(content);
    if (above)
        gtk_widget_insert_before(content.gobj(), GTK_WIDGET(s.overlay.gobj()), above->gobj());

    const auto id = layer.id;
    const bool modal = layer.options.modal;
    s.layers.insert(std::upper_bound(s.layers.begin(), s.layers.end(), layer, layer_below),
                    std::move(layer));
    if (modal) {
        s.watch_focus();
        if (auto* l = s.find(id); l && s.top_modal() == l)
            s.focus_into(*l, Gtk::DirectionType::TAB_FORWARD);
    }
    s.frames.notify();
    return id;
}

void LayerHost::close(LayerId id) {
    auto& s = *state_;
    auto it =
        std::find_if(s.layers.begin(), s.layers.end(), [id](const Layer& l) { return l.id == id; });
    if (it == s.layers.end())
        return;
    Layer layer = std::move(*it);
    s.layers.erase(it);
    if (!layer.options.key_context.empty())
        remove_key_context(*layer.content, layer.options.key_context);
    s.overlay.remove_overlay(*layer.content);
    if (layer.scrim)
        s.overlay.remove_overlay(*layer.scrim);
    s.frames.notify();
}

bool LayerHost::is_open(LayerId id) const {
    return state_->find(id) != nullptr;
}

std::vector<std::string> LayerHost::open_layers() const {
    std::vector<std::string> out;
    for (const auto& l : state_->layers)
        out.push_back(l.options.name);
    return out;
}

bool LayerHost::cancel_top(const std::vector<std::string>& key_contexts) {
    auto& layers = state_->layers;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        const auto& options = it->options;
        if (!options.on_cancel || std::find(key_contexts.begin(), key_contexts.end(),
                                            options.key_context) == key_contexts.end())
            continue;
        // The owner may close the layer inside: call a copy.
        auto cancel = options.on_cancel;
        cancel();
        return true;
    }
    return false;
}

double LayerHost::opacity(LayerId id) const {
    const auto* l = state_->find(id);
    return l ? l->progress : 0;
}

void LayerHost::set_reduced_motion(bool reduced) {
    state_->reduced_motion = reduced;
}

}  // namespace parvex_client::ui
