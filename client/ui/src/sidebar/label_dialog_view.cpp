#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <optional>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/sidebar/sidebar_panel.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui {
namespace {

constexpr int kLabelDialogPriority = 40;  // with the other dialogs: below tooltips and toast

void install_label_dialog_style() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".label-dialog { background-color: @canvas; border: 1px solid @line;"
        " border-radius: 26px; padding: 20px; }"
        ".label-field { border: 1px solid @line; border-radius: 9999px; padding: 0 12px;"
        " background-color: @raised; }"
        ".label-field entry, .label-field text { background: none; border: none; box-shadow: none; "
        "}"
        ".label-swatch { border-radius: 9999px; padding: 3px; margin: -3px;"
        " background: none; border: none; box-shadow: none; }"
        ".label-swatch:hover { background-color: @hover; }"
        ".label-swatch-pill { border-radius: 9999px; border: 2px solid @line; }"
        ".label-swatch-selected .label-swatch-pill { border-color: @text; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void keep_dialog_frame(std::shared_ptr<kit::ButtonFrame> frame) {
    auto& button = frame->widget();
    button.set_data("parvex-label-frame", new std::shared_ptr<kit::ButtonFrame>(frame),
                    [](gpointer p) { delete static_cast<std::shared_ptr<kit::ButtonFrame>*>(p); });
}

// One palette swatch: a 40 x 28 pill of the entry's colour reading "Aa" in its text colour.
Gtk::Button* make_swatch(std::size_t index, bool selected) {
    const auto& entry = sidebar::kLabelPalette[index];
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_name("label-color-" + std::to_string(index));
    button->add_css_class("label-swatch");
    if (selected)
        button->add_css_class("label-swatch-selected");
    button->set_cursor(Gdk::Cursor::create("pointer"));
    auto* pill = Gtk::make_managed<Gtk::Overlay>();
    pill->set_name("label-swatch-pill-" + std::to_string(index));
    pill->add_css_class("label-swatch-pill");
    pill->set_overflow(Gtk::Overflow::HIDDEN);
    auto* fill = Gtk::make_managed<Gtk::DrawingArea>();
    fill->set_content_width(36);
    fill->set_content_height(24);
    const auto bg = sidebar::parse_hex_colour(entry.background).value_or(0);
    fill->set_draw_func([bg](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        cr->set_source_rgb(((bg >> 16) & 0xff) / 255.0, ((bg >> 8) & 0xff) / 255.0,
                           (bg & 0xff) / 255.0);
        cr->rectangle(0, 0, w, h);
        cr->fill();
    });
    pill->set_child(*fill);
    auto* text = Gtk::make_managed<Gtk::Label>();
    text->set_markup("<span foreground=\"" + std::string(entry.text) +
                     "\" size=\"9pt\" weight=\"500\">Aa</span>");
    pill->add_overlay(*text);
    button->set_child(*pill);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   ("Color " + std::to_string(index + 1)).c_str(), -1);
    return button;
}

}  // namespace

struct LabelDialogView::State {
    WindowHost& host;
    app::MailApp& app;
    Subscription sync;
    std::optional<LayerId> layer;
    std::optional<sidebar::LabelDialog> shown;
    Gtk::Entry* field = nullptr;

    State(WindowHost& h, app::MailApp& a) : host(h), app(a) {}

    void on_sync() {
        // The window closed the dialog (the cancel key, a newer dialog): the dialog is over.
        if (layer && !host.layers().is_open(*layer)) {
            layer.reset();
            field = nullptr;
            shown.reset();
            app.close_label_dialog();
        }
        const auto& wanted = app.drawer.label_dialog;
        if (wanted == shown)
            return;
        // A new dialog, or the New dialog's colour changed: draw it again, keeping the typed name.
        std::string typed;
        if (field && shown && wanted && shown->serial == wanted->serial)
            typed = field->get_text();
        else if (wanted && wanted->initial_name)
            typed = *wanted->initial_name;
        const bool fresh = !shown || !wanted || shown->serial != wanted->serial;
        close_layer();
        shown = wanted;
        if (shown)
            open(typed, fresh);
    }

    void close_layer() {
        field = nullptr;
        if (layer) {
            host.layers().close(*layer);
            layer.reset();
        }
    }

    void confirm() {
        if (!shown)
            return;
        using Mode = sidebar::LabelEdit::Mode;
        if (shown->edit.mode == Mode::Delete)
            app.confirm_label_delete();
        else
            app.submit_label_name(field ? std::string(field->get_text()) : std::string());
        host.notify();
    }

    void cancel() {
        app.close_label_dialog();
        host.notify();
    }

    void open(const std::string& typed, bool fresh) {
        install_label_dialog_style();
        const auto texts = sidebar::label_dialog_texts(*shown);
        auto& window = host.window();
        const double width = std::min(window.get_width() - 40.0, 420.0);
        const double top = std::min(0.16 * window.get_height(), 155.0);
        auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        card->set_name("label-dialog");
        card->add_css_class("label-dialog");
        card->set_halign(Gtk::Align::CENTER);
        card->set_valign(Gtk::Align::START);
        card->set_margin_top(static_cast<int>(top));
        card->set_size_request(static_cast<int>(width), -1);
        gtk_accessible_update_property(GTK_ACCESSIBLE(card->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       texts.title.c_str(), -1);

        auto* title = kit::make_text(texts.title, kit::Role::kTitleText, 15, 600);
        title->set_name("label-dialog-title");
        title->set_xalign(0);
        title->set_wrap(true);
        card->append(*title);
        if (!texts.subtitle.empty()) {
            auto* sub = kit::make_text(texts.subtitle, kit::Role::kMutedText, 13);
            sub->set_name("label-dialog-text");
            sub->set_xalign(0);
            sub->set_wrap(true);
            card->append(*sub);
        }
        if (texts.field) {
            auto* frame = Gtk::make_managed<Gtk::Box>();
            frame->add_css_class("label-field");
            auto* entry = Gtk::make_managed<Gtk::Entry>();
            entry->set_name("label-name");
            entry->set_placeholder_text("Name");
            entry->set_hexpand(true);
            entry->set_text(typed);
            gtk_accessible_update_property(GTK_ACCESSIBLE(entry->gobj()),
                                           GTK_ACCESSIBLE_PROPERTY_LABEL, "Label name", -1);
            entry->signal_activate().connect([this] { confirm(); });
            frame->append(*entry);
            card->append(*frame);
            field = entry;
        }
        if (texts.colours) {
            auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
            if (shown->edit.mode == sidebar::LabelEdit::Mode::New)
                column->set_margin_top(16);
            auto* grid = Gtk::make_managed<Gtk::FlowBox>();
            grid->set_name("label-palette");
            grid->set_selection_mode(Gtk::SelectionMode::NONE);
            grid->set_max_children_per_line(8);
            grid->set_min_children_per_line(8);
            grid->set_row_spacing(8);
            grid->set_column_spacing(8);
            grid->set_homogeneous(true);
            for (std::size_t i = 0; i < sidebar::kLabelPalette.size(); ++i) {
                auto* swatch = make_swatch(i, texts.selected == i);
                swatch->signal_clicked().connect([this, i] { pick(i); });
                grid->append(*swatch);
            }
            column->append(*grid);
            kit::ButtonLook none_look;
            none_look.selected = texts.no_color_selected;
            auto none = std::make_shared<kit::ButtonFrame>(
                kit::button("label-no-color", "No Color", icons::IconName::kNoColor, none_look));
            none->widget().set_halign(Gtk::Align::START);
            none->on_click([this] { pick(std::nullopt); });
            column->append(none->widget());
            keep_dialog_frame(none);
            card->append(*column);
        }
        if (!texts.confirm.empty()) {
            auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            footer->set_halign(Gtk::Align::END);
            auto cancel_button = std::make_shared<kit::ButtonFrame>(
                kit::button("label-cancel", "Cancel", std::nullopt, kit::ButtonLook{}));
            cancel_button->on_click([this] { cancel(); });
            footer->append(cancel_button->widget());
            keep_dialog_frame(cancel_button);
            kit::ButtonLook look;
            look.primary = shown->edit.mode != sidebar::LabelEdit::Mode::Delete;
            look.danger = shown->edit.mode == sidebar::LabelEdit::Mode::Delete;
            auto ok = std::make_shared<kit::ButtonFrame>(
                kit::button("label-confirm", texts.confirm, std::nullopt, look));
            ok->on_click([this] { confirm(); });
            footer->append(ok->widget());
            keep_dialog_frame(ok);
            card->append(*footer);
        }

        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                if (keyval != GDK_KEY_Escape)
                    return false;
                cancel();
                return true;
            },
            false);
        card->add_controller(keys);
        layer = host.layers().open(*card, {.name = std::string(kDialogLayer),
                                           .priority = kLabelDialogPriority,
                                           .key_context = "Dialog",
                                           .modal = true,
                                           .on_cancel = [this] { cancel(); }});
        if (field) {
            field->grab_focus();
            if (fresh)
                field->select_region(0, -1);
            else
                field->set_position(-1);
        } else {
            card->set_focusable(true);
            card->grab_focus();
        }
    }

    void pick(std::optional<std::size_t> entry) {
        if (!shown)
            return;
        if (shown->edit.mode == sidebar::LabelEdit::Mode::Color) {
            const std::string id = shown->edit.label ? shown->edit.label->id : std::string();
            app.set_label_color(id, entry);
        } else {
            app.pick_label_dialog_color(entry);
        }
        host.notify();
    }
};

LabelDialogView::LabelDialogView(WindowHost& host, app::MailApp& app)
    : state_(std::make_unique<State>(host, app)) {
    auto* s = state_.get();
    s->sync = host.frames().on_sync([s](const WindowFacts&) { s->on_sync(); });
}

LabelDialogView::~LabelDialogView() {
    state_->sync.reset();
    state_->close_layer();
}

}  // namespace parvex_client::ui
