#include "unsubscribe_dialog.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include "parvex_client/app/unsubscribe.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_client/window.hpp"

namespace parvex_client::shell {
namespace {

constexpr int kDialogPriority = 40;  // above the connection overlay, below tooltips and toast

void install_dialog_style() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".unsubscribe-dialog { background-color: @canvas; border: 1px solid @line;"
        " border-radius: 14px; padding: 18px; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Gtk::Widget* label_in_button(std::string_view text, int weight, kit::Role colour) {
    auto* label = ui::kit::make_text(text, colour, 12, weight);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_single_line_mode(true);
    label->set_hexpand(true);
    return label;
}

}  // namespace

UnsubscribeDialogView::UnsubscribeDialogView(ui::WindowHost& host, Gtk::Window& window,
                                             std::function<void(std::optional<std::size_t>)> press)
    : host_(host), window_(window), press_(std::move(press)) {}

UnsubscribeDialogView::~UnsubscribeDialogView() {
    close();
}

void UnsubscribeDialogView::show(std::string_view message, const std::vector<std::string>& labels) {
    close();
    install_dialog_style();
    const double width = app::unsubscribe::dialog_width(window_.get_width());
    const double top = app::unsubscribe::dialog_top(window_.get_height());

    auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    card->set_name("unsubscribe-dialog");
    card->add_css_class("unsubscribe-dialog");
    card->set_halign(Gtk::Align::CENTER);
    card->set_valign(Gtk::Align::START);
    card->set_margin_top(static_cast<int>(top));
    card->set_size_request(static_cast<int>(width), -1);
    gtk_accessible_update_property(GTK_ACCESSIBLE(card->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Unsubscribe", -1);

    auto* title = ui::kit::make_text("Unsubscribe", kit::Role::kTitleText, 15, 600);
    title->set_xalign(0);
    card->append(*title);
    auto* text = ui::kit::make_text(message, kit::Role::kForeground, 13);
    text->set_xalign(0);
    text->set_wrap(true);
    card->append(*text);

    // Frames live as long as their buttons: each is kept by its button's data.
    auto keep = [](Gtk::Widget& button, std::shared_ptr<ui::kit::ButtonFrame> frame) {
        button.set_data(
            "parvex-frame", new std::shared_ptr<ui::kit::ButtonFrame>(frame),
            [](gpointer p) { delete static_cast<std::shared_ptr<ui::kit::ButtonFrame>*>(p); });
    };
    if (!labels.empty()) {
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            kit::ButtonLook look;
            look.primary = i == 0;
            auto frame = std::make_shared<ui::kit::ButtonFrame>(
                "unsubscribe-target-" + std::to_string(i), look);
            frame->height(28).append(
                *label_in_button(labels[i], i == 0 ? 600 : 500,
                                 i == 0 ? kit::Role::kOnAccent : kit::Role::kControlText));
            frame->accessibility_label(labels[i]);
            frame->widget().set_hexpand(true);
            frame->on_click([this, i] {
                if (press_)
                    press_(i);
            });
            column->append(frame->widget());
            keep(frame->widget(), frame);
        }
        card->append(*column);
    }
    auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    footer->set_halign(Gtk::Align::END);
    auto close_frame =
        std::make_shared<ui::kit::ButtonFrame>("unsubscribe-close", kit::ButtonLook{});
    close_frame->height(28).padding(12, 12).append(
        *label_in_button("Close", 500, kit::Role::kControlText));
    close_frame->accessibility_label("Close");
    close_frame->on_click([this] {
        if (press_)
            press_(std::nullopt);
    });
    footer->append(close_frame->widget());
    keep(close_frame->widget(), close_frame);
    card->append(*footer);

    // The cancel key closes the dialog as "Close" does.
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            if (keyval != GDK_KEY_Escape)
                return false;
            if (press_)
                press_(std::nullopt);
            return true;
        },
        false);
    card->add_controller(keys);

    layer_ = host_.layers().open(*card, {.name = std::string(kDialogLayer),
                                         .priority = kDialogPriority,
                                         .key_context = "Dialog",
                                         .modal = true,
                                         .on_cancel = [this] {
                                             if (press_)
                                                 press_(std::nullopt);
                                         }});
}

void UnsubscribeDialogView::close() {
    if (layer_) {
        host_.layers().close(*layer_);
        layer_.reset();
    }
}

}  // namespace parvex_client::shell
