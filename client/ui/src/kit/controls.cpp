#include "parvex_client/ui/kit/controls.hpp"

#include <gdkmm/frameclock.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/label.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/switch.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "parvex_client/keys/bindings.hpp"
#include "parvex_client/ui/actions.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"

namespace parvex_client::ui::kit {
namespace {

GdkRGBA palette_colour(Gtk::Widget& widget, const char* name) {
    GdkRGBA rgba{0, 0, 0, 1};
    auto* context = gtk_widget_get_style_context(widget.gobj());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_lookup_color(context, name, &rgba);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return rgba;
}

GdkRGBA with_alpha(GdkRGBA c, double factor) {
    c.alpha = static_cast<float>(std::clamp(c.alpha * factor, 0.0, 1.0));
    return c;
}

void rounded(GtkSnapshot* s, const graphene_rect_t& r, const GdkRGBA& colour) {
    GskRoundedRect rr;
    const float radius = std::min(r.size.width, r.size.height) / 2;
    gsk_rounded_rect_init_from_rect(&rr, &r, radius);
    gtk_snapshot_push_rounded_clip(s, &rr);
    gtk_snapshot_append_color(s, &colour, &r);
    gtk_snapshot_pop(s);
}

}  // namespace

Gtk::Entry* make_input() {
    ensure_kit_style();
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->add_css_class("kit-input");
    entry->set_has_frame(false);
    entry->set_hexpand(true);
    entry->set_size_request(0, 38);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(13 * PANGO_SCALE));
    pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(26 * PANGO_SCALE));
    gtk_entry_set_attributes(entry->gobj(), attrs);
    pango_attr_list_unref(attrs);
    return entry;
}

Gtk::TextView* make_textarea() {
    ensure_kit_style();
    auto* view = Gtk::make_managed<Gtk::TextView>();
    view->add_css_class("kit-textarea");
    view->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    // The text lines up 4 px further out than the container holding the field.
    view->set_margin_start(-4);
    view->set_margin_end(-4);
    view->set_left_margin(4);
    view->set_right_margin(4);
    auto buffer = view->get_buffer();
    auto tag = buffer->create_tag("kit-text");
    tag->property_size_points() = 14 * 0.75;  // 14 px
    tag->property_pixels_above_lines() = 4;
    tag->property_pixels_below_lines() = 4;
    return view;
}

Gtk::Box* make_switch(std::string_view id, std::string_view label, bool checked, bool disabled) {
    ensure_kit_style();
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->add_css_class("kit-switch");
    auto* toggle = Gtk::make_managed<Gtk::Switch>();
    toggle->set_name(std::string(id));
    toggle->set_active(checked);
    toggle->set_sensitive(!disabled);
    toggle->set_valign(Gtk::Align::CENTER);
    auto* words = make_text(label, Role::kForeground, 13);
    gtk_accessible_update_relation(GTK_ACCESSIBLE(toggle->gobj()),
                                   GTK_ACCESSIBLE_RELATION_LABELLED_BY, words->gobj(), nullptr, -1);
    row->append(*toggle);
    row->append(*words);
    return row;
}

Gtk::Box* make_dialog_header(std::string_view title) {
    ensure_kit_style();
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    header->set_name("dialog-header");
    header->set_size_request(-1, 52);
    header->set_margin_start(24);
    header->set_margin_end(12);
    auto* words = make_text(title, Role::kForeground, 15, 600);
    words->set_hexpand(true);
    words->set_halign(Gtk::Align::START);
    words->set_valign(Gtk::Align::CENTER);
    header->append(*words);

    // The frame lives with the header: its widget holds the frame's state.
    auto* close = new ButtonFrame("close", ButtonLook{});
    close->accessibility_label("Close")
        .tooltip(hint("Close", std::nullopt))
        .height(28)
        .padding(8, 8);
    close->append(*make_keycaps("escape", CapLook::kKeysOn, Role::kMutedText));
    auto& widget = close->widget();
    widget.set_valign(Gtk::Align::CENTER);
    close->on_click([&widget] {
        // The cancel action, as the escape key sends it, to the focused widget's context.
        Gtk::Widget* target = &widget;
        if (auto* window = dynamic_cast<Gtk::Window*>(widget.get_root())) {
            if (auto* focus = window->get_focus())
                target = focus;
        }
        dispatch_action(*target, keys::Action{std::string(keys::kCancel), {}});
    });
    header->append(widget);
    g_object_set_data_full(G_OBJECT(header->gobj()), "parvex-close-frame", close,
                           [](gpointer data) { delete static_cast<ButtonFrame*>(data); });
    return header;
}

// The slider's drawing and input.
class SliderWidget final : public Gtk::Widget {
  public:
    SliderWidget(parvex_client::kit::SliderModel& model) : model_(model) {
        g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_SLIDER, nullptr);
        set_focusable(true);
        set_hexpand(true);
        add_css_class("kit-slider");

        drag_ = Gtk::GestureDrag::create();
        drag_->set_button(GDK_BUTTON_PRIMARY);
        drag_->signal_drag_begin().connect([this](double x, double) {
            if (disabled_)
                return;
            grab_focus();
            start_x_ = x;
            move_to(x);
        });
        drag_->signal_drag_update().connect([this](double dx, double) {
            if (!disabled_)
                move_to(start_x_ + dx);
        });
        drag_->signal_drag_end().connect([this](double, double) {
            model_.release();
            pressed_ = false;
            changed();
        });
        add_controller(drag_);

        auto press = Gtk::GestureClick::create();
        press->set_button(0);
        press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        press->signal_pressed().connect([this](int, double x, double y) {
            if (!disabled_ && on_thumb(x, y)) {
                pressed_ = true;
                changed();
            }
        });
        press->signal_released().connect([this](int, double, double) {
            pressed_ = false;
            changed();
        });
        add_controller(press);

        auto motion = Gtk::EventControllerMotion::create();
        motion->signal_motion().connect(
            [this](double x, double y) { set_hovered(on_thumb(x, y)); });
        motion->signal_leave().connect([this] { set_hovered(false); });
        add_controller(motion);

        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType state) { return key(keyval, state); },
            false);
        add_controller(keys);

        property_has_focus().signal_changed().connect([this] { changed(); });
    }

    void set_disabled(bool disabled) {
        disabled_ = disabled;
        set_focusable(!disabled);
        gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_DISABLED,
                                    disabled ? TRUE : FALSE, -1);
        changed();
    }
    void set_value_text(std::optional<std::string> text) {
        value_text_ = std::move(text);
        publish();
    }
    void set_label(const std::string& label) {
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       label.c_str(), -1);
    }
    double ring() const { return spring_.value; }

    void changed() {
        publish();
        queue_draw();
        if (tick_ == 0)
            tick_ = add_tick_callback(
                [this](const Glib::RefPtr<Gdk::FrameClock>& clock) { return advance(clock); });
    }

  protected:
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override {
        // 1.5 rem high; at least as wide as the thumb and its ring.
        minimum = natural = orientation == Gtk::Orientation::VERTICAL ? 24 : 48;
        minimum_baseline = natural_baseline = -1;
    }

    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        auto* s = snapshot->gobj();
        const float width = static_cast<float>(get_width());
        const float bar_h = 6;  // 0.375 rem
        const float bar_y = (static_cast<float>(get_height()) - bar_h) / 2;
        const float e = position();
        const bool rtl = get_direction() == Gtk::TextDirection::RTL;
        const auto accent = palette_colour(*this, "accent");
        const auto control = palette_colour(*this, "raised");
        const auto focus = palette_colour(*this, "focus");
        const bool active = pressed_ || model_.dragging();
        rounded(s, GRAPHENE_RECT_INIT(0, bar_y, width, bar_h),
                with_alpha(accent, active ? 0.4 : 0.2));
        const float fill_w = e * width;
        rounded(s, GRAPHENE_RECT_INIT(rtl ? width - fill_w : 0, bar_y, fill_w, bar_h), accent);
        if (disabled_)
            return;
        // The thumb's start edge stands 8 px before the value point; the ring grows outwards.
        const float size = 16;
        const float point = rtl ? width - fill_w : fill_w;
        const float x = rtl ? point - size + 8 : point - 8;
        const float y = bar_y - 5;
        const float ring_w = static_cast<float>(3 * spring_.value);
        if (ring_w > 0.01f) {
            auto ring_colour = focus;
            ring_colour.alpha = static_cast<float>(std::clamp(0.5 * spring_.value, 0.0, 1.0));
            rounded(
                s, GRAPHENE_RECT_INIT(x - ring_w, y - ring_w, size + 2 * ring_w, size + 2 * ring_w),
                ring_colour);
        }
        rounded(s, GRAPHENE_RECT_INIT(x, y, size, size), with_alpha(accent, 0.5));
        rounded(s, GRAPHENE_RECT_INIT(x + 1, y + 1, size - 2, size - 2), control);
    }

  private:
    float position() const { return model_.fraction(); }

    bool on_thumb(double x, double y) const {
        const double width = get_width();
        const double point = get_direction() == Gtk::TextDirection::RTL ? width - position() * width
                                                                        : position() * width;
        const double top = (get_height() - 6) / 2.0 - 5;
        return x >= point - 8 && x < point + 8 && y >= top && y < top + 16;
    }

    void move_to(double x) {
        const double width = std::max(1, get_width());
        double f = x / width;
        if (get_direction() == Gtk::TextDirection::RTL)
            f = 1 - f;
        model_.drag_to(static_cast<float>(f));
        changed();
    }

    void set_hovered(bool hovered) {
        if (hovered != hovered_) {
            hovered_ = hovered;
            changed();
        }
    }

    bool key(guint keyval, Gdk::ModifierType state) {
        if (disabled_)
            return false;
        const char* name = nullptr;
        switch (keyval) {
            case GDK_KEY_Up:
                name = "up";
                break;
            case GDK_KEY_Down:
                name = "down";
                break;
            case GDK_KEY_Left:
                name = "left";
                break;
            case GDK_KEY_Right:
                name = "right";
                break;
            case GDK_KEY_Page_Up:
                name = "pageup";
                break;
            case GDK_KEY_Page_Down:
                name = "pagedown";
                break;
            case GDK_KEY_Home:
                name = "home";
                break;
            case GDK_KEY_End:
                name = "end";
                break;
            default:
                return false;
        }
        auto held = [state](Gdk::ModifierType m) { return (state & m) == m; };
        parvex_client::kit::SliderKey k{name,
                                        held(Gdk::ModifierType::CONTROL_MASK),
                                        held(Gdk::ModifierType::ALT_MASK),
                                        held(Gdk::ModifierType::SHIFT_MASK),
                                        held(Gdk::ModifierType::SUPER_MASK),
                                        false};
        const float step =
            parvex_client::kit::effective_step(model_.step(), model_.min(), model_.max());
        const auto delta = parvex_client::kit::slider_key_delta(
            k, get_direction() == Gtk::TextDirection::RTL, step, model_.max() - model_.min());
        if (!delta)
            return false;
        if (model_.step_by(*delta))
            changed();
        return true;
    }

    void publish() {
        auto* a = GTK_ACCESSIBLE(gobj());
        gtk_accessible_update_property(
            a, GTK_ACCESSIBLE_PROPERTY_VALUE_MIN, static_cast<double>(model_.min()),
            GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, static_cast<double>(model_.max()),
            GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, static_cast<double>(model_.value()),
            GTK_ACCESSIBLE_PROPERTY_ORIENTATION, GTK_ORIENTATION_HORIZONTAL, -1);
        if (value_text_)
            gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT,
                                           value_text_->c_str(), -1);
    }

    bool advance(const Glib::RefPtr<Gdk::FrameClock>& clock) {
        const double target = !disabled_ && (has_focus() || hovered_ || pressed_) ? 1.0 : 0.0;
        const auto now = clock->get_frame_time();
        const double dt_ms = last_frame_ == 0 ? 16.0 : (now - last_frame_) / 1000.0;
        last_frame_ = now;
        const auto token = parvex_client::kit::motion_tokens().springs[0];
        const bool moving = spring_.step(target, parvex_client::kit::Millis(dt_ms), token);
        queue_draw();
        if (!moving) {
            tick_ = 0;
            last_frame_ = 0;
            return false;
        }
        return true;
    }

    parvex_client::kit::SliderModel& model_;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    parvex_client::kit::Spring spring_;
    std::optional<std::string> value_text_;
    double start_x_ = 0;
    bool hovered_ = false;
    bool pressed_ = false;
    bool disabled_ = false;
    guint tick_ = 0;
    gint64 last_frame_ = 0;
};

struct Slider::State {
    SliderWidget* widget = nullptr;
};

Slider::Slider(parvex_client::kit::SliderModel& model, std::string label)
    : state_(std::make_unique<State>()) {
    state_->widget = Gtk::make_managed<SliderWidget>(model);
    state_->widget->reference();
    state_->widget->set_name("slider");
    state_->widget->set_label(label);
    state_->widget->changed();
}

Slider::~Slider() {
    state_->widget->unreference();
}

Gtk::Widget& Slider::widget() {
    return *state_->widget;
}

void Slider::set_value_text(std::optional<std::string> text) {
    state_->widget->set_value_text(std::move(text));
}

void Slider::set_disabled(bool disabled) {
    state_->widget->set_disabled(disabled);
}

void Slider::refresh() {
    state_->widget->changed();
}

double Slider::ring() const {
    return state_->widget->ring();
}

}  // namespace parvex_client::ui::kit
