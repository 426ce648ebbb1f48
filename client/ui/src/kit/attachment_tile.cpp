#include "parvex_client/ui/kit/attachment_tile.hpp"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/window.h>
#include <pango/pango.h>

#include "parvex_client/kit/attachment.hpp"
#include "parvex_client/kit/keyed_state.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/reveal.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"

namespace parvex_client::ui::kit {

std::string fit_attachment_name(std::string_view name, Gtk::Widget& widget, double max_width,
                                float size, int weight) {
    const auto text = parvex_client::kit::single_line_name(name);
    PangoLayout* layout = gtk_widget_create_pango_layout(widget.gobj(), nullptr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(font, PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, font);
    auto measure = [layout](std::string_view candidate) {
        pango_layout_set_text(layout, candidate.data(), static_cast<int>(candidate.size()));
        int width = 0;
        int height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        return static_cast<double>(width);
    };
    std::string out = measure(text) <= max_width
                          ? text
                          : parvex_client::kit::shorten_name(text, max_width, measure);
    pango_font_description_free(font);
    g_object_unref(layout);
    return out;
}

struct AttachmentTile::State {
    TileSpec spec;
    Gtk::Box* tile = nullptr;
    Gtk::Label* name = nullptr;
    Gtk::Label* detail = nullptr;
    Gtk::Box* actions_row = nullptr;
    std::vector<std::unique_ptr<ButtonFrame>> buttons;
    std::unique_ptr<ButtonFrame> corner;
    std::unique_ptr<HoverReveal> reveal;
    bool focused = false;
    bool revealed = false;
    bool window_was_active = true;

    void update_reveal() {
        const bool armed = reveal && reveal->shown();
        revealed = (armed && !spec.downloading) || focused;
        for (auto& b : buttons) {
            b->widget().set_opacity(revealed ? 1 : 0);
            b->widget().set_can_target(revealed);
        }
        if (!spec.actions.empty())
            detail->set_opacity(revealed ? 0 : 1);
        if (armed && !spec.downloading && spec.on_click)
            tile->add_css_class("armed");
        else
            tile->remove_css_class("armed");
    }

    std::unique_ptr<ButtonFrame> action_button(const TileAction& action, int size,
                                               bool watch_first_click) {
        const bool disabled = action.disabled || spec.downloading;
        auto frame = std::make_unique<ButtonFrame>(
            parvex_client::kit::element_key(action.id, spec.id), ButtonLook{.disabled = disabled});
        frame->accessibility_label(action.label + " " + spec.name)
            .tooltip(hint(action.label, std::nullopt))
            .hover_fill(Role::kPressedWash)
            .centred(true)
            .padding(0, 0)
            .width(size)
            .height(size);
        auto* glyph = make_icon(action.icon, 14);
        set_fg(*glyph, Role::kMutedText);
        frame->append(*glyph);
        auto handler = action.handler;
        auto* button = &frame->widget();
        if (watch_first_click) {
            // The click that only brings the window forward goes to the tile, not the action.
            auto first = Gtk::GestureClick::create();
            first->set_button(GDK_BUTTON_PRIMARY);
            first->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
            first->signal_pressed().connect([this, button](int, double, double) {
                auto* window = dynamic_cast<Gtk::Window*>(button->get_root());
                window_was_active = !window || window->is_active();
            });
            button->add_controller(first);
        }
        frame->on_click([this, handler, button, disabled, watch_first_click] {
            if (disabled || !handler)
                return;
            if (watch_first_click && !window_was_active) {
                window_was_active = true;
                if (spec.on_click && !spec.downloading)
                    spec.on_click();
                return;
            }
            graphene_rect_t r;
            std::optional<Point> at;
            if (gtk_widget_compute_bounds(GTK_WIDGET(button->gobj()), GTK_WIDGET(tile->gobj()), &r))
                at = Point{r.origin.x, r.origin.y + r.size.height};
            handler(at);
        });
        return frame;
    }
};

AttachmentTile::AttachmentTile(TileSpec spec) : state_(std::make_unique<State>()) {
    ensure_kit_style();
    auto& s = *state_;
    s.spec = std::move(spec);
    s.spec.name = parvex_client::kit::single_line_name(s.spec.name);
    const bool has_corner = s.spec.corner_action.has_value();
    const std::string detail =
        s.spec.downloading ? s.spec.detail + " \u00b7 Downloading\u2026" : s.spec.detail;

    s.tile = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    s.tile->reference();
    s.tile->set_name(parvex_client::kit::element_key("attachment", s.spec.id));
    s.tile->add_css_class("attachment-tile");
    s.tile->set_size_request(220, 56);
    s.tile->set_halign(Gtk::Align::START);
    g_object_set(s.tile->gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr);
    const std::string label = s.spec.name + ", " + detail;
    gtk_accessible_update_property(GTK_ACCESSIBLE(s.tile->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);

    auto* thumb = Gtk::make_managed<Gtk::Box>();
    thumb->add_css_class("attachment-thumb");
    thumb->set_size_request(40, 40);
    thumb->set_overflow(Gtk::Overflow::HIDDEN);
    thumb->set_valign(Gtk::Align::CENTER);
    thumb->set_margin_start(8);
    thumb->set_opacity(s.spec.downloading ? 0.6 : 1);
    if (const auto* icon = std::get_if<icons::IconName>(&s.spec.preview)) {
        auto* glyph = make_icon(*icon, 20);
        set_fg(*glyph, Role::kMutedText);
        glyph->set_hexpand(true);
        glyph->set_vexpand(true);
        thumb->append(*glyph);
    } else {
        auto* picture = Gtk::make_managed<Gtk::Picture>(std::get<std::string>(s.spec.preview));
        gtk_picture_set_content_fit(picture->gobj(), GTK_CONTENT_FIT_COVER);
        picture->set_size_request(40, 40);
        thumb->append(*picture);
    }
    s.tile->append(*thumb);

    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    column->set_hexpand(true);
    column->set_valign(Gtk::Align::CENTER);
    s.name = make_text("", Role::kTitleText, 12, 500);
    s.name->set_name(parvex_client::kit::element_key("attachment-name", s.spec.id));
    s.name->set_ellipsize(Pango::EllipsizeMode::END);
    s.name->set_xalign(0);
    s.name->set_text(fit_attachment_name(s.spec.name, *s.name, has_corner ? 121 : 151, 12, 500));
    column->append(*s.name);

    auto* detail_row = Gtk::make_managed<Gtk::Overlay>();
    s.detail = make_text(detail, Role::kMutedText, 11);
    s.detail->set_name(parvex_client::kit::element_key("attachment-detail", s.spec.id));
    s.detail->set_ellipsize(Pango::EllipsizeMode::END);
    s.detail->set_xalign(0);
    detail_row->set_child(*s.detail);
    if (!s.spec.actions.empty()) {
        s.actions_row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        s.actions_row->set_name(parvex_client::kit::element_key("attachment-actions", s.spec.id));
        s.actions_row->set_halign(Gtk::Align::START);
        s.actions_row->set_valign(Gtk::Align::START);
        for (const auto& action : s.spec.actions) {
            s.buttons.push_back(s.action_button(action, 22, true));
            s.actions_row->append(s.buttons.back()->widget());
        }
        auto focus = Gtk::EventControllerFocus::create();
        State* raw = &s;
        focus->signal_enter().connect([raw] {
            raw->focused = true;
            raw->update_reveal();
        });
        focus->signal_leave().connect([raw] {
            raw->focused = false;
            raw->update_reveal();
        });
        s.actions_row->add_controller(focus);
        auto* shifted = make_offset(*s.actions_row, -4, -4.125);
        shifted->set_halign(Gtk::Align::START);
        shifted->set_valign(Gtk::Align::START);
        detail_row->add_overlay(*shifted);
        s.reveal = std::make_unique<HoverReveal>(*s.tile, [raw](bool) { raw->update_reveal(); });
        s.reveal->set_suppressed(s.spec.reveal_suppressed);
    }
    column->append(*detail_row);
    s.tile->append(*column);

    if (has_corner) {
        s.corner = s.action_button(*s.spec.corner_action, 24, false);
        s.corner->widget().set_margin_end(6);
        s.tile->append(s.corner->widget());
    } else {
        column->set_margin_end(10);
    }

    if (s.spec.on_click && !s.spec.downloading) {
        auto click = Gtk::GestureClick::create();
        click->set_button(GDK_BUTTON_PRIMARY);
        State* raw = &s;
        click->signal_released().connect([raw](int, double, double) {
            if (raw->spec.on_click)
                raw->spec.on_click();
        });
        s.tile->add_controller(click);
    }
    s.update_reveal();
}

AttachmentTile::~AttachmentTile() {
    state_->reveal.reset();
    state_->tile->unreference();
}

Gtk::Widget& AttachmentTile::widget() {
    return *state_->tile;
}

bool AttachmentTile::revealed() const {
    return state_->revealed;
}

std::string AttachmentTile::shown_name() const {
    return state_->name->get_text();
}

}  // namespace parvex_client::ui::kit
