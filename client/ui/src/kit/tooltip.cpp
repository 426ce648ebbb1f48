#include "parvex_client/ui/kit/tooltip.hpp"

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/settings.h>
#include <gtkmm/tooltip.h>
#include <gtkmm/window.h>

#include <map>

#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui::kit {
namespace {

constexpr const char* kHostKey = "parvex-tooltip-host";
constexpr const char* kTriggerKey = "parvex-tooltip-trigger";

using parvex_client::kit::Rect;

// What a trigger widget carries.
struct Trigger {
    Gtk::Widget* widget = nullptr;
    std::string id;
    TooltipBuilder builder;
    std::shared_ptr<int> lifetime;  // alive while the widget is drawn with a size
    parvex_client::kit::TooltipTrigger record;
    sigc::connection unmap_watch;
    // The host it last reported to, while that host lives.
    TooltipHost::Impl* host = nullptr;
    std::weak_ptr<bool> host_alive;
    ~Trigger() { unmap_watch.disconnect(); }
};

std::optional<Rect> bounds_in_window(Gtk::Widget& widget) {
    auto* root = widget.get_root();
    if (!root)
        return std::nullopt;
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(root->gobj()), &r))
        return std::nullopt;
    return Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// The trigger's record as of now: what a drawn trigger records each frame.
void refresh_record(Trigger& t) {
    const auto b = bounds_in_window(*t.widget);
    if (!b || b->width <= 0 || b->height <= 0 || !t.widget->get_mapped()) {
        t.lifetime.reset();
        return;
    }
    if (!t.lifetime)
        t.lifetime = std::make_shared<int>(0);
    t.record.lifetime = t.lifetime;
    t.record.id = t.id;
    t.record.bounds = *b;
}

}  // namespace

struct TooltipHost::Impl {
    WindowHost& host;
    Gtk::Window& window;
    parvex_client::kit::TooltipHostState state;
    const Clock* clock = nullptr;
    std::map<std::string, Trigger*> triggers;
    sigc::connection timer;
    sigc::connection active_watch;
    Subscription upkeep;
    parvex_client::kit::TooltipHostState::FrameCheck check;
    std::optional<LayerId> layer;
    std::string layer_id;  // the trigger whose content the layer shows
    Gtk::Widget* content = nullptr;
    bool fades = false;
    Glib::RefPtr<Gtk::EventControllerMotion> motion;
    Glib::RefPtr<Gtk::GestureClick> press;
    Glib::RefPtr<Gtk::EventControllerScroll> scroll;
    Glib::RefPtr<Gtk::EventControllerKey> keys;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    explicit Impl(WindowHost& h) : host(h), window(h.window()) {}

    std::chrono::steady_clock::time_point now() const {
        return clock ? clock->now() : host.frames().now();
    }
    bool keyboard_mode() const { return window.get_focus_visible(); }
    bool pointer_inside() const {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
        GdkSeat* seat =
            surface ? gdk_display_get_default_seat(gdk_surface_get_display(surface)) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer)
            return false;
        double x = 0;
        double y = 0;
        if (!gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr))
            return false;
        return x >= 0 && y >= 0 && x < gdk_surface_get_width(surface) &&
               y < gdk_surface_get_height(surface);
    }
    bool reduced_motion() const {
        auto settings = Gtk::Settings::get_default();
        return settings && !settings->property_gtk_enable_animations().get_value();
    }

    // Shows what the state says, and waits for its next deadline.
    void sync() {
        const auto& visible = state.visible();
        if (!visible) {
            close_layer();
        } else if (!layer || layer_id != visible->id) {
            close_layer();
            open_layer(*visible);
        } else if (visible->replacement) {
            fades = false;
        }
        schedule();
    }

    void open_layer(const parvex_client::kit::TooltipHostState::Shown& shown) {
        const auto found = triggers.find(shown.id);
        if (found == triggers.end() || !found->second->builder)
            return;
        Trigger& t = *found->second;
        content = t.builder();
        if (!content)
            return;
        content->set_can_target(false);  // the pointer goes through to what lies below
        content->set_halign(Gtk::Align::START);
        content->set_valign(Gtk::Align::START);
        LayerOptions options;
        options.name = "tooltip";
        options.priority = kTooltipLayerPriority;
        options.anchor = t.widget;
        options.anchor_point = AnchorPoint::kTopCentre;
        options.gap = 6;
        fades = !shown.replacement && !reduced_motion();
        if (fades)
            options.entrance = Entrance{0, 0, parvex_client::kit::TooltipHostState::kFadeIn};
        layer = host.layers().open(*content, std::move(options));
        layer_id = shown.id;
    }

    void close_layer() {
        if (layer)
            host.layers().close(*layer);
        layer.reset();
        layer_id.clear();
        content = nullptr;
    }

    void schedule() {
        timer.disconnect();
        const auto deadline = state.next_deadline();
        if (!deadline)
            return;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now());
        std::weak_ptr<bool> weak = alive;
        timer = Glib::signal_timeout().connect(
            [this, weak] {
                if (weak.lock())
                    tick();
                return false;
            },
            static_cast<unsigned>(std::max<std::int64_t>(0, wait.count())));
    }

    void tick() {
        state.tick(now());
        sync();
    }

    void hover(Trigger& t, bool hovered) {
        refresh_record(t);
        triggers[t.id] = &t;
        state.hover(t.record, hovered, window.is_active(), now());
        sync();
    }

    void press_on(Trigger& t) {
        refresh_record(t);
        state.press_trigger(t.record.bounds);
        sync();
    }

    void forget(Trigger& t) {
        const auto found = triggers.find(t.id);
        if (found != triggers.end() && found->second == &t)
            triggers.erase(found);
        host.notify();  // the frame check dismisses a tooltip whose trigger went
    }

    // Start of a frame: take the active trigger to check once the frame is drawn.
    void frame_started() {
        check = state.frame_started(keyboard_mode());
        if (!check.needed)
            return;
        std::weak_ptr<bool> weak = alive;
        host.frames().after_frame([this, weak] {
            if (!weak.lock())
                return;
            // Triggers drawn this frame renew their records; a moved one is re-anchored.
            if (const auto active = state.active_id()) {
                if (const auto found = triggers.find(*active); found != triggers.end()) {
                    Trigger& t = *found->second;
                    refresh_record(t);
                    if (t.lifetime)
                        state.trigger_moved(t.id, t.record.bounds, window.is_active());
                }
            }
            state.frame_drawn(check, keyboard_mode());
            sync();
        });
    }
};

TooltipHost::TooltipHost(WindowHost& host) : impl_(std::make_unique<Impl>(host)) {
    auto* s = impl_.get();
    g_object_set_data(G_OBJECT(s->window.gobj()), kHostKey, this);
    s->upkeep = host.frames().on_upkeep([s](const WindowFacts&) { s->frame_started(); });

    s->motion = Gtk::EventControllerMotion::create();
    s->motion->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    s->motion->signal_motion().connect([s](double x, double y) {
        s->state.pointer_moved(x, y);
        s->sync();
    });
    s->motion->signal_leave().connect([s] {
        // Crossings inside the window reach this controller too: only a pointer that is no
        // longer over the window's surface has left it.
        if (s->pointer_inside())
            return;
        s->state.pointer_left_window();
        s->sync();
    });
    s->window.add_controller(s->motion);

    s->press = Gtk::GestureClick::create();
    s->press->set_button(0);
    s->press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    s->press->signal_pressed().connect([s](int, double, double) {
        s->state.mouse_down();
        s->sync();
    });
    s->window.add_controller(s->press);

    s->scroll = Gtk::EventControllerScroll::create();
    s->scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    s->scroll->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    s->scroll->signal_scroll_begin().connect([s] {
        s->state.scrolled();
        s->sync();
    });
    s->scroll->signal_scroll().connect(
        [s](double, double) {
            s->state.scrolled();
            s->sync();
            return false;
        },
        false);
    s->window.add_controller(s->scroll);

    s->keys = Gtk::EventControllerKey::create();
    s->keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    s->keys->signal_key_pressed().connect(
        [s](guint, guint, Gdk::ModifierType) {
            s->state.key_pressed();
            s->sync();
            return false;
        },
        false);
    s->window.add_controller(s->keys);

    s->active_watch = s->window.property_is_active().signal_changed().connect([s] {
        if (!s->window.is_active()) {
            s->state.window_deactivated();
            s->sync();
        }
    });
}

TooltipHost::~TooltipHost() {
    auto* s = impl_.get();
    s->timer.disconnect();
    s->active_watch.disconnect();
    s->close_layer();
    s->window.remove_controller(s->motion);
    s->window.remove_controller(s->press);
    s->window.remove_controller(s->scroll);
    s->window.remove_controller(s->keys);
    g_object_set_data(G_OBJECT(s->window.gobj()), kHostKey, nullptr);
}

TooltipHost* TooltipHost::of(Gtk::Widget& widget) {
    auto* root = widget.get_root();
    if (!root)
        return nullptr;
    return static_cast<TooltipHost*>(g_object_get_data(G_OBJECT(root->gobj()), kHostKey));
}

void TooltipHost::set_clock(const Clock* clock) {
    impl_->clock = clock;
}

void TooltipHost::tick() {
    impl_->tick();
}

const parvex_client::kit::TooltipHostState& TooltipHost::state() const {
    return impl_->state;
}

TooltipHost::Impl& TooltipHost::impl() {
    return *impl_;
}

Gtk::Widget* TooltipHost::shown() const {
    return impl_->content;
}

bool TooltipHost::shown_fades() const {
    return impl_->fades;
}

void attach_tooltip(Gtk::Widget& widget, std::string id, TooltipBuilder builder) {
    if (auto* existing =
            static_cast<Trigger*>(g_object_get_data(G_OBJECT(widget.gobj()), kTriggerKey))) {
        existing->builder = std::move(builder);
        return;
    }
    auto* t = new Trigger;
    t->widget = &widget;
    // Unique in the window: two widgets may carry the same element id in different places.
    t->id =
        id + "/parvex-tooltip-trigger@" + std::to_string(reinterpret_cast<std::uintptr_t>(&widget));
    t->builder = std::move(builder);
    g_object_set_data_full(G_OBJECT(widget.gobj()), kTriggerKey, t, [](gpointer data) {
        auto* trigger = static_cast<Trigger*>(data);
        if (trigger->host_alive.lock())
            trigger->host->forget(*trigger);
        delete trigger;
    });

    auto with_host = [t](auto&& step) {
        if (auto* host = TooltipHost::of(*t->widget)) {
            auto& impl = host->impl();
            t->host = &impl;
            t->host_alive = impl.alive;
            step(impl);
        }
    };
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect(
        [with_host, t](double, double) { with_host([t](auto& impl) { impl.hover(*t, true); }); });
    motion->signal_leave().connect(
        [with_host, t] { with_host([t](auto& impl) { impl.hover(*t, false); }); });
    widget.add_controller(motion);

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_pressed().connect(
        [with_host, t](int, double, double) { with_host([t](auto& impl) { impl.press_on(*t); }); });
    widget.add_controller(click);

    t->unmap_watch = widget.signal_unmap().connect([t] {
        // No longer drawn: its lifetime ends, and the next frame's check dismisses its tooltip.
        t->lifetime.reset();
        if (t->host_alive.lock())
            t->host->host.notify();
    });

    // Without a host, the toolkit's own tooltip shows the same content.
    widget.set_has_tooltip(true);
    widget.signal_query_tooltip().connect(
        [t](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
            if (TooltipHost::of(*t->widget) || !t->builder)
                return false;
            auto* content = t->builder();
            if (!content)
                return false;
            tooltip->set_custom(*content);
            return true;
        },
        false);
}

}  // namespace parvex_client::ui::kit
