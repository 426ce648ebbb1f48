#include "parvex_client/ui/kit/button.hpp"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>

#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/kit/tooltip.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui::kit {
namespace {

using parvex_client::kit::FrameFill;
using parvex_client::kit::Part;

const char* fill_class(FrameFill fill) {
    switch (fill) {
        case FrameFill::kPlain:
            return "fill-plain";
        case FrameFill::kPrimary:
            return "fill-primary";
        case FrameFill::kDanger:
            return "fill-danger";
        case FrameFill::kDisabledMixed:
            return "fill-disabled";
    }
    return "fill-plain";
}

void drop_classes_with_prefix(Gtk::Widget& widget, std::string_view prefix) {
    for (const auto& c : widget.get_css_classes()) {
        if (c.raw().starts_with(prefix))
            widget.remove_css_class(c);
    }
}

}  // namespace

Gtk::Box* make_keycaps(std::string_view text, CapLook look, Role joining) {
    ensure_kit_style();
    const auto metrics = parvex_client::kit::cap_metrics(look);
    auto* row =
        Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, static_cast<int>(metrics.gap));
    row->set_valign(Gtk::Align::CENTER);
    row->set_hexpand(false);
    row->add_css_class(look == CapLook::kKeycaps   ? "keycaps"
                       : look == CapLook::kCapsule ? "keycaps-capsule"
                                                   : "keycaps-keys-on");
    const Role joiner_colour = look == CapLook::kKeysOn ? joining : Role::kMutedText;
    for (const auto& part : parvex_client::kit::parts(text)) {
        if (part.kind == Part::Kind::kKey) {
            const auto record = parvex_client::kit::keystroke(part.key);
            auto* cap = make_text(parvex_client::kit::cap_text(record), Role::kKeycapText, 11,
                                  look == CapLook::kKeycaps ? 500 : 400);
            cap->add_css_class("keycap");
            cap->set_valign(Gtk::Align::CENTER);
            row->append(*cap);
            continue;
        }
        auto* word = make_text(part.kind == Part::Kind::kThen ? "then" : "or", joiner_colour, 11);
        word->set_margin_start(static_cast<int>(metrics.joiner_padding));
        word->set_margin_end(static_cast<int>(metrics.joiner_padding));
        row->append(*word);
    }
    return row;
}

struct ButtonFrame::State {
    std::string id;
    ButtonLook look;
    bool selected = false;
    std::optional<Role> hover;
    std::optional<Role> pressed;
    Gtk::Button* button = nullptr;
    Gtk::Box* box = nullptr;
    FocusHandle focus = FocusHandle::make();
    std::function<void()> click;
    std::function<void(bool)> hovered;
    sigc::connection click_connection;
    Glib::RefPtr<Gtk::GestureClick> blocker;
    Glib::RefPtr<Gtk::EventControllerMotion> motion;

    void apply() {
        const auto style = parvex_client::kit::frame_style(look, hover, pressed);
        auto& b = *button;
        drop_classes_with_prefix(b, "fill-");
        drop_classes_with_prefix(b, "hover-");
        drop_classes_with_prefix(b, "pressed-");
        b.add_css_class(fill_class(style.fill));
        b.add_css_class("hover-" + std::string(parvex_client::kit::role_name(style.hover)));
        b.add_css_class("pressed-" + std::string(parvex_client::kit::role_name(style.pressed)));
        set_fg(b, style.text);
        b.set_opacity(style.opacity);
        if (style.focus_ring)
            b.add_css_class("kit-focus-ring");
        else
            b.remove_css_class("kit-focus-ring");
        b.set_focusable(!look.disabled);
        b.set_focus_on_click(style.takes_focus_on_press);
        // A disabled frame takes left presses itself: they do nothing and go no further.
        blocker->set_propagation_phase(look.disabled ? Gtk::PropagationPhase::CAPTURE
                                                     : Gtk::PropagationPhase::NONE);
        gtk_accessible_update_state(GTK_ACCESSIBLE(b.gobj()), GTK_ACCESSIBLE_STATE_DISABLED,
                                    look.disabled ? TRUE : FALSE, -1);
        if (look.selected || selected)
            b.add_css_class("kit-selected");
        else
            b.remove_css_class("kit-selected");
    }
};

ButtonFrame::ButtonFrame(std::string id, ButtonLook look) : state_(std::make_unique<State>()) {
    ensure_kit_style();
    auto& s = *state_;
    s.id = std::move(id);
    s.look = look;
    s.button = Gtk::make_managed<Gtk::Button>();
    s.button->reference();  // kept while the frame lives, whoever holds the widget
    s.button->set_name(s.id);
    s.button->add_css_class("kit-button");
    s.button->set_has_frame(false);
    s.button->set_valign(Gtk::Align::CENTER);
    s.box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    s.box->set_valign(Gtk::Align::CENTER);
    s.button->set_child(*s.box);

    s.blocker = Gtk::GestureClick::create();
    s.blocker->set_button(GDK_BUTTON_PRIMARY);
    s.blocker->signal_pressed().connect([state = &s](int, double, double) {
        state->blocker->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    s.button->add_controller(s.blocker);

    State* raw = &s;
    s.click_connection = s.button->signal_clicked().connect([raw] {
        if (!raw->look.disabled && raw->click)
            raw->click();
    });
    s.motion = Gtk::EventControllerMotion::create();
    s.motion->signal_enter().connect([raw](double, double) {
        if (raw->hovered)
            raw->hovered(true);
    });
    s.motion->signal_leave().connect([raw] {
        if (raw->hovered)
            raw->hovered(false);
    });
    s.button->add_controller(s.motion);
    s.apply();
}

ButtonFrame::~ButtonFrame() {
    if (state_) {
        state_->click_connection.disconnect();
        state_->button->unreference();
    }
}

ButtonFrame::ButtonFrame(ButtonFrame&&) noexcept = default;
ButtonFrame& ButtonFrame::operator=(ButtonFrame&&) noexcept = default;

Gtk::Button& ButtonFrame::widget() {
    return *state_->button;
}

Gtk::Box& ButtonFrame::content() {
    return *state_->box;
}

const std::string& ButtonFrame::id() const {
    return state_->id;
}

ButtonFrame& ButtonFrame::set_look(const ButtonLook& look) {
    if (look != state_->look) {
        state_->look = look;
        state_->apply();
    }
    return *this;
}

const ButtonLook& ButtonFrame::look() const {
    return state_->look;
}

ButtonFrame& ButtonFrame::set_selected(bool selected) {
    if (selected != state_->selected) {
        state_->selected = selected;
        state_->apply();
    }
    return *this;
}

ButtonFrame& ButtonFrame::accessibility_label(std::string_view label) {
    const std::string text(label);
    gtk_accessible_update_property(GTK_ACCESSIBLE(state_->button->gobj()),
                                   GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
    return *this;
}

ButtonFrame& ButtonFrame::tooltip(TooltipBuilder builder) {
    attach_tooltip(*state_->button, state_->id, std::move(builder));
    return *this;
}

ButtonFrame& ButtonFrame::on_click(std::function<void()> handler) {
    state_->click = std::move(handler);
    return *this;
}

ButtonFrame& ButtonFrame::on_hover(std::function<void(bool)> handler) {
    state_->hovered = std::move(handler);
    return *this;
}

ButtonFrame& ButtonFrame::hover_fill(Role role) {
    state_->hover = role;
    state_->apply();
    return *this;
}

ButtonFrame& ButtonFrame::pressed_fill(Role role) {
    state_->pressed = role;
    state_->apply();
    return *this;
}

ButtonFrame& ButtonFrame::append(Gtk::Widget& child) {
    state_->box->append(child);
    return *this;
}

ButtonFrame& ButtonFrame::padding(int left, int right) {
    state_->box->set_margin_start(left);
    state_->box->set_margin_end(right);
    return *this;
}

ButtonFrame& ButtonFrame::height(int px) {
    state_->button->property_height_request() = px;
    return *this;
}

ButtonFrame& ButtonFrame::width(int px) {
    state_->button->property_width_request() = px;
    return *this;
}

ButtonFrame& ButtonFrame::gap(int px) {
    state_->box->set_spacing(px);
    return *this;
}

ButtonFrame& ButtonFrame::centred(bool centred) {
    state_->box->set_halign(centred ? Gtk::Align::CENTER : Gtk::Align::START);
    return *this;
}

ButtonFrame& ButtonFrame::title_bar_control() {
    // The button's own click gesture claims left presses, so the window-drag strip behind never
    // starts a drag or sees a double click; this one also claims presses the button ignores.
    auto claim = Gtk::GestureClick::create();
    claim->set_button(GDK_BUTTON_PRIMARY);
    auto* raw = claim.get();
    claim->signal_pressed().connect(
        [raw](int, double, double) { raw->set_state(Gtk::EventSequenceState::CLAIMED); });
    claim->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
    state_->button->add_controller(claim);
    // Claiming a sequence denies the widget's other gestures outside the claimer's group: joined
    // to the button's own click gesture (the toolkit's, not one of ours), the claim keeps the
    // click alive.
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(state_->button->gobj()));
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        const bool own = G_OBJECT_TYPE(controller) == GTK_TYPE_GESTURE_CLICK;
        if (own)
            gtk_gesture_group(GTK_GESTURE(raw->gobj()), GTK_GESTURE(controller));
        g_object_unref(controller);
        if (own)
            break;
    }
    g_object_unref(controllers);
    state_->button->add_css_class("title-bar-control");
    return *this;
}

FocusHandle ButtonFrame::focus_handle() const {
    return state_->focus;
}

void ButtonFrame::bind_focus(WindowHost& host) {
    host.bind_focus(state_->focus, *state_->button);
}

void ButtonFrame::activate() {
    if (!state_->look.disabled && state_->click)
        state_->click();
}

ButtonFrame button(std::string id, std::string_view label, std::optional<icons::IconName> icon,
                   const ButtonLook& look) {
    ButtonFrame frame(std::move(id), look);
    frame.accessibility_label(label).padding(12, 12).gap(6).height(28).centred(false);
    if (icon) {
        frame.append(*make_label_icon(*icon, label, parvex_client::kit::icon_role(look), 14, 12));
    }
    const auto text = parvex_client::kit::label_style(look);
    auto* words = make_text(label, text.colour, 12, text.weight);
    words->set_name(frame.id() + "-label");
    frame.append(*words);
    return frame;
}

ButtonFrame primary_button(std::string id, std::string_view label,
                           std::optional<std::string_view> keys, bool disabled) {
    ButtonFrame frame(std::move(id), ButtonLook{.primary = true, .disabled = disabled});
    frame.accessibility_label(label).padding(16, 16).height(28).centred(true);
    if (keys)
        frame.tooltip(hint(std::string(label), std::string(*keys)));
    frame.append(*make_text(label, disabled ? Role::kMutedText : Role::kOnAccent, 12, 600));
    return frame;
}

ButtonFrame icon_button_hint(std::string id, std::string_view label,
                             std::optional<std::string_view> keys, icons::IconName icon,
                             const ButtonLook& look) {
    ButtonFrame frame(std::move(id), look);
    frame.accessibility_label(label).padding(0, 0).width(28).height(28).centred(true);
    frame.tooltip(
        hint(std::string(label), keys ? std::optional(std::string(*keys)) : std::nullopt));
    auto* glyph = make_icon(icon, 16);
    set_fg(*glyph, parvex_client::kit::icon_role(look));
    glyph->set_valign(Gtk::Align::CENTER);
    frame.append(*glyph);
    return frame;
}

TooltipBuilder hint(std::string label, std::optional<std::string> keys) {
    return [label = std::move(label), keys = std::move(keys)]() -> Gtk::Widget* {
        auto* bubble = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        bubble->add_css_class("kit-tooltip");
        bubble->set_name("tooltip");
        auto* words = make_text(label, Role::kForeground, 11);
        words->set_wrap(false);
        words->set_single_line_mode(true);
        words->set_valign(Gtk::Align::CENTER);
        bubble->append(*words);
        if (keys)
            bubble->append(*make_keycaps(*keys, CapLook::kKeysOn, Role::kMutedText));
        return bubble;
    };
}

}  // namespace parvex_client::ui::kit
