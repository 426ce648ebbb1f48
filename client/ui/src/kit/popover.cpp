#include "parvex_client/ui/kit/popover.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/layers.hpp"

namespace parvex_client::ui::kit {
namespace {

using parvex_client::kit::PopoverAnchor;

AnchorPoint layer_point(PopoverAnchor anchor) {
    switch (anchor) {
        case PopoverAnchor::kTopLeft:
            return AnchorPoint::kTopLeft;
        case PopoverAnchor::kTopRight:
            return AnchorPoint::kTopRight;
        case PopoverAnchor::kBottomLeft:
            return AnchorPoint::kBottomLeft;
        case PopoverAnchor::kBottomRight:
            return AnchorPoint::kBottomRight;
        case PopoverAnchor::kTopCentre:
            return AnchorPoint::kTopCentre;
        case PopoverAnchor::kBottomCentre:
            return AnchorPoint::kBottomCentre;
        case PopoverAnchor::kLeftCentre:
            return AnchorPoint::kLeftCentre;
        case PopoverAnchor::kRightCentre:
            return AnchorPoint::kRightCentre;
    }
    return AnchorPoint::kTopLeft;
}

}  // namespace

Gtk::Box* make_panel() {
    ensure_kit_style();
    auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    panel->add_css_class("kit-panel");
    return panel;
}

struct PopoverMenu::State {
    std::string id;
    ButtonFrame& trigger;
    LayerHost& layers;
    Gtk::Box* panel = nullptr;
    PopoverAnchor anchor = PopoverAnchor::kBottomLeft;
    std::optional<bool> entrance_override;
    std::function<void(bool)> on_open_change;
    std::optional<LayerId> layer;
    bool open = false;

    State(ButtonFrame& t, LayerHost& l) : trigger(t), layers(l) {}

    void request(bool want) {
        if (on_open_change)
            on_open_change(want);
    }

    void show() {
        const bool rtl = trigger.widget().get_direction() == Gtk::TextDirection::RTL;
        const auto effective = parvex_client::kit::effective_anchor(anchor, rtl);
        auto* window = dynamic_cast<Gtk::Window*>(trigger.widget().get_root());
        const bool keyboard = window && window->get_focus_visible();
        const bool play = entrance_override.value_or(!keyboard);
        LayerOptions options;
        options.name = id;
        options.priority = 10;
        options.key_context = "PopupMenu";
        options.anchor = &trigger.widget();
        options.anchor_point = layer_point(effective);
        options.gap = 4;  // a quarter of the 16 px rem
        // A press outside the panel asks the owner to close it; the trigger's own press is the
        // trigger's to handle (it toggles).
        options.on_outside_press = [this] {
            const bool on_trigger = (trigger.widget().get_state_flags() &
                                     Gtk::StateFlags::PRELIGHT) == Gtk::StateFlags::PRELIGHT;
            if (!open || on_trigger)
                return;
            request(false);
        };
        if (play) {
            const auto offset = parvex_client::kit::popover_entrance_offset(effective);
            options.entrance = Entrance{offset.dx, offset.dy, std::chrono::milliseconds(130)};
        }
        layer = layers.open(*panel, std::move(options));
    }

    void hide() {
        if (layer)
            layers.close(*layer);
        layer.reset();
    }
};

PopoverMenu::PopoverMenu(std::string id, ButtonFrame& trigger, LayerHost& layers)
    : state_(std::make_unique<State>(trigger, layers)) {
    auto& s = *state_;
    s.id = std::move(id);
    s.panel = make_panel();
    s.panel->reference();
    s.panel->set_name(s.id);
    s.panel->set_halign(Gtk::Align::START);
    s.panel->set_valign(Gtk::Align::START);
    State* raw = &s;
    trigger.on_click([raw] { raw->request(!raw->open); });
}

PopoverMenu::~PopoverMenu() {
    state_->hide();
    state_->trigger.on_click({});
    state_->panel->unreference();
}

Gtk::Box& PopoverMenu::panel() {
    return *state_->panel;
}

void PopoverMenu::set_anchor(parvex_client::kit::PopoverAnchor anchor) {
    state_->anchor = anchor;
}

void PopoverMenu::set_entrance_override(std::optional<bool> play) {
    state_->entrance_override = play;
}

void PopoverMenu::set_on_open_change(std::function<void(bool)> callback) {
    state_->on_open_change = std::move(callback);
}

void PopoverMenu::set_open(bool open) {
    auto& s = *state_;
    if (open == s.open)
        return;
    s.open = open;
    s.trigger.set_selected(open);
    if (open)
        s.show();
    else
        s.hide();
}

bool PopoverMenu::is_open() const {
    return state_->open;
}

}  // namespace parvex_client::ui::kit
