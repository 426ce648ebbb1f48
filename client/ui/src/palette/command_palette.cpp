#include "parvex_client/ui/palette/command_palette.hpp"

#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <optional>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/commands/keyboard_help.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/subscription.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_client/window.hpp"

namespace parvex_client::ui {
namespace palette_layer {

// Above the connection overlay (30), below the other dialogs (40), tooltips and the toast.
constexpr int kPickerPriority = 35;
constexpr int kHelpPriority = 40;

void accessible_label(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

Gtk::Box* dialog_card(const char* name, double top, double width) {
    auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    card->set_name(name);
    card->add_css_class("parvex-dialog");
    card->set_halign(Gtk::Align::CENTER);
    card->set_valign(Gtk::Align::START);
    card->set_margin_top(static_cast<int>(top));
    card->set_size_request(static_cast<int>(width), -1);
    return card;
}

// One reused row: an optional group heading above a row of icon, title and keycaps.
struct RowWidgets {
    Gtk::Box* outer = nullptr;
    Gtk::Label* header = nullptr;
    Gtk::Box* row = nullptr;
    Gtk::Widget* icon = nullptr;
    Gtk::Label* title = nullptr;
    Gtk::Box* keys_slot = nullptr;
    Gtk::Widget* keys = nullptr;
    std::optional<PaletteRowModel> shown;
};

}  // namespace palette_layer

double palette_list_max_height(double height) {
    return std::clamp(std::min(height - 135, 720.0) - 48 - 37, 0.0, 360.0);
}

PaletteModel palette_model(const app::MailApp& app, double width, double height) {
    PaletteModel model;
    const auto& picker = app.picker;
    if (!picker || picker->mode != commands::Picker::Mode::Commands)
        return model;
    model.open = true;
    model.query = picker->query;
    model.context_label = picker->context_label;
    model.empty_text = "No matching commands.";
    const auto place = commands::picker_dialog_place(true, width, height);
    model.top = place.top;
    model.width = place.width;
    model.max_height = palette_list_max_height(height);
    const auto rows = app.palette_rows();
    const std::string highlighted =
        picker->highlighted.value_or(rows.empty() ? std::string() : rows.front().id);
    std::string_view section;
    model.rows.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        PaletteRowModel row;
        row.id = r.id;
        row.title = r.title;
        row.shortcut = std::string(r.shortcut);
        if (i == 0 || r.section != section)
            row.header = std::string(r.section);
        section = r.section;
        row.icon = r.icon;
        row.destructive = r.destructive;
        row.highlighted = r.id == highlighted;
        model.rows.push_back(std::move(row));
    }
    return model;
}

struct CommandPaletteView::State {
    WindowHost& host;
    app::MailApp& app;
    PaletteModel model;
    std::optional<LayerId> layer;
    Gtk::Box* card = nullptr;
    Gtk::Entry* entry = nullptr;
    Gtk::ScrolledWindow* scroller = nullptr;
    Gtk::Box* list = nullptr;
    Gtk::Label* empty = nullptr;
    Gtk::Label* footer = nullptr;
    std::vector<palette_layer::RowWidgets> pool;
    std::uint64_t row_updates = 0;
    bool syncing = false;  // our own text changes are not the user's typing
    Subscription sync;

    State(WindowHost& h, app::MailApp& a) : host(h), app(a) {}

    void build() {
        kit::ensure_kit_style();
        card = palette_layer::dialog_card("command-palette", model.top, model.width);
        card->set_spacing(4);
        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        header->set_size_request(-1, 48);
        header->set_margin_start(4);
        header->set_margin_end(4);
        auto* search_icon = make_icon(icons::IconName::kSearch, 16);
        kit::set_fg(*search_icon, parvex_client::kit::Role::kPlaceholder);
        header->append(*search_icon);
        entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_name("command-palette-query");
        entry->set_placeholder_text("Search commands");
        entry->set_has_frame(false);
        entry->set_hexpand(true);
        entry->add_css_class("palette-query");
        palette_layer::accessible_label(*entry, "Search commands");
        entry->signal_changed().connect([this] {
            if (!syncing)
                app.set_palette_query(entry->get_text());
        });
        entry->signal_activate().connect([this] { app.choose_palette_row(); });
        // The field takes the keyboard once it is on screen (a widget not yet mapped cannot).
        entry->signal_map().connect([this] { take_pending_focus(); });
        header->append(*entry);
        card->append(*header);

        scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_name("command-palette-rows");
        scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller->set_propagate_natural_height(true);
        list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        scroller->set_child(*list);
        card->append(*scroller);
        empty = kit::make_text(model.empty_text, parvex_client::kit::Role::kMutedText, 13);
        empty->set_name("command-palette-empty");
        empty->set_margin_top(16);
        empty->set_margin_bottom(16);
        card->append(*empty);
        footer = kit::make_text("", parvex_client::kit::Role::kMutedText, 12);
        footer->set_name("command-palette-footer");
        footer->set_xalign(0);
        footer->set_margin_start(8);
        footer->set_margin_top(4);
        card->append(*footer);

        // Arrows, Return and Escape belong to the palette before the query field sees them.
        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                switch (keyval) {
                    case GDK_KEY_Down:
                    case GDK_KEY_KP_Down:
                        app.move_palette_highlight(1);
                        return true;
                    case GDK_KEY_Up:
                    case GDK_KEY_KP_Up:
                        app.move_palette_highlight(-1);
                        return true;
                    case GDK_KEY_Escape:
                        // A typed query is cleared first; Escape on an empty one closes.
                        if (app.picker && !app.picker->query.empty())
                            app.set_palette_query("");
                        else
                            app.close_picker();
                        return true;
                    default:
                        return false;
                }
            },
            false);
        card->add_controller(keys);

        layer = host.layers().open(*card, {.name = "picker",
                                           .priority = palette_layer::kPickerPriority,
                                           .key_context = "Dialog",
                                           .modal = true,
                                           .on_outside_press = [this] { app.close_picker(); }});
    }

    palette_layer::RowWidgets make_row(std::size_t index) {
        palette_layer::RowWidgets w;
        w.outer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        w.header = kit::make_text("", parvex_client::kit::Role::kMutedText, 11, 500);
        w.header->set_xalign(0);
        w.header->set_margin_start(8);
        w.header->set_margin_top(8);
        w.header->set_margin_bottom(2);
        w.outer->append(*w.header);
        w.row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        w.row->add_css_class("palette-row");
        w.row->set_size_request(-1, 36);
        w.icon = make_icon(icons::IconName::kCommand, 16);
        w.row->append(*w.icon);
        w.title = kit::make_text("", parvex_client::kit::Role::kForeground, 13);
        w.title->set_xalign(0);
        w.title->set_hexpand(true);
        w.title->set_ellipsize(Pango::EllipsizeMode::END);
        w.row->append(*w.title);
        w.keys_slot = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        w.row->append(*w.keys_slot);
        w.outer->append(*w.row);
        auto click = Gtk::GestureClick::create();
        click->signal_released().connect([this, index](int, double, double) {
            if (index < model.rows.size())
                app.choose_palette_row(model.rows[index].id);
        });
        w.row->add_controller(click);
        list->append(*w.outer);
        return w;
    }

    void update_row(std::size_t i, const PaletteRowModel& m) {
        auto& w = pool[i];
        w.outer->set_visible(true);
        if (w.shown == m)
            return;
        ++row_updates;
        w.row->set_name("palette-row-" + m.id);
        w.header->set_visible(!m.header.empty());
        w.header->set_text(m.header);
        w.title->set_text(m.title);
        palette_layer::accessible_label(*w.row, m.title);
        set_icon(*w.icon, m.icon);
        const parvex_client::kit::Role text = m.destructive ? parvex_client::kit::Role::kDangerFill
                                                            : parvex_client::kit::Role::kForeground;
        kit::set_fg(*w.title, text);
        kit::set_fg(*w.icon, m.destructive   ? parvex_client::kit::Role::kDangerFill
                             : m.highlighted ? parvex_client::kit::Role::kForeground
                                             : parvex_client::kit::Role::kPlaceholder);
        if (m.highlighted)
            kit::set_bg(*w.row, parvex_client::kit::Role::kRowCursor);
        else
            w.row->remove_css_class(kit::bg_class(parvex_client::kit::Role::kRowCursor));
        if (!w.shown || w.shown->shortcut != m.shortcut) {
            if (w.keys)
                w.keys_slot->remove(*w.keys);
            w.keys = nullptr;
            if (!m.shortcut.empty()) {
                w.keys = kit::make_keycaps(m.shortcut, parvex_client::kit::CapLook::kKeycaps);
                w.keys_slot->append(*w.keys);
            }
        }
        w.shown = m;
    }

    void show(const PaletteModel& next, double height) {
        const bool fresh = !layer;
        if (fresh)
            build();
        card->set_margin_top(static_cast<int>(next.top));
        card->set_size_request(static_cast<int>(next.width), -1);
        scroller->set_max_content_height(static_cast<int>(next.max_height));
        if (std::string(entry->get_text()) != next.query) {
            syncing = true;
            entry->set_text(next.query);
            entry->set_position(-1);
            syncing = false;
        }
        while (pool.size() < next.rows.size())
            pool.push_back(make_row(pool.size()));
        for (std::size_t i = 0; i < next.rows.size(); ++i)
            update_row(i, next.rows[i]);
        for (std::size_t i = next.rows.size(); i < pool.size(); ++i)
            pool[i].outer->set_visible(false);
        empty->set_visible(next.rows.empty());
        footer->set_text(next.context_label);
        palette_layer::accessible_label(*card, next.context_label);
        // The highlighted row stays in view as the arrows move it.
        const auto at = std::find_if(next.rows.begin(), next.rows.end(),
                                     [](const auto& r) { return r.highlighted; });
        if (at != next.rows.end()) {
            const auto i = static_cast<std::size_t>(at - next.rows.begin());
            graphene_rect_t b;
            if (gtk_widget_compute_bounds(GTK_WIDGET(pool[i].row->gobj()), GTK_WIDGET(list->gobj()),
                                          &b)) {
                auto adj = scroller->get_vadjustment();
                const double top = b.origin.y;
                const double bottom = top + b.size.height;
                if (top < adj->get_value())
                    adj->set_value(top);
                else if (bottom > adj->get_value() + adj->get_page_size())
                    adj->set_value(bottom - adj->get_page_size());
            }
        }
        (void)height;
        take_pending_focus();
    }

    void take_pending_focus() {
        if (!entry || !entry->get_mapped() || !app.picker || !app.picker->focus_pending)
            return;
        app.picker->focus_pending = false;
        entry->grab_focus();
    }

    void hide() {
        if (!layer)
            return;
        host.layers().close(*layer);
        layer.reset();
        card = nullptr;
        entry = nullptr;
        scroller = nullptr;
        list = nullptr;
        empty = footer = nullptr;
        pool.clear();
    }

    void on_sync(const WindowFacts& facts) {
        auto next = palette_model(app, facts.width, facts.height);
        if (next == model && (next.open == layer.has_value()))
            return;
        if (next.open)
            show(next, facts.height);
        else
            hide();
        model = std::move(next);
    }
};

CommandPaletteView::CommandPaletteView(WindowHost& host, app::MailApp& app)
    : state_(std::make_unique<State>(host, app)) {
    auto* s = state_.get();
    s->sync = host.frames().on_sync([s](const WindowFacts& facts) { s->on_sync(facts); });
}

CommandPaletteView::~CommandPaletteView() {
    state_->sync.reset();
    state_->hide();
}

const PaletteModel& CommandPaletteView::model() const {
    return state_->model;
}

std::uint64_t CommandPaletteView::row_updates() const {
    return state_->row_updates;
}

// ---- keyboard help ----

struct KeyboardHelpView::State {
    WindowHost& host;
    app::MailApp& app;
    std::optional<LayerId> layer;
    Gtk::ScrolledWindow* body = nullptr;
    Gtk::Widget* fade = nullptr;
    Subscription sync;

    State(WindowHost& h, app::MailApp& a) : host(h), app(a) {}

    Gtk::Box* section_card(const commands::HelpSection& section) {
        auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        card->add_css_class("help-card");
        auto* title = kit::make_text(section.title, parvex_client::kit::Role::kTitleText, 12, 500);
        title->set_xalign(0);
        card->append(*title);
        for (const auto& row : section.rows) {
            auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            auto* label = kit::make_text(row.label, parvex_client::kit::Role::kForeground, 13);
            label->set_xalign(0);
            label->set_hexpand(true);
            label->set_ellipsize(Pango::EllipsizeMode::END);
            line->append(*label);
            line->append(*kit::make_keycaps(row.keys, parvex_client::kit::CapLook::kKeycaps));
            card->append(*line);
        }
        return card;
    }

    void build(double width, double height) {
        kit::ensure_kit_style();
        const auto place = commands::help_dialog_place(width, height);
        auto* card = palette_layer::dialog_card("keyboard-help-dialog", place.top, place.width);
        card->set_spacing(12);
        palette_layer::accessible_label(*card, std::string(commands::kHelpTitle));
        auto* title =
            kit::make_text(commands::kHelpTitle, parvex_client::kit::Role::kTitleText, 15, 600);
        title->set_xalign(0);
        card->append(*title);

        const bool reply_all = !app.snapshot || app.snapshot->preferences.default_reply_all;
        const auto sections = commands::help_sections(reply_all);
        auto* columns = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 24);
        columns->set_homogeneous(true);
        for (const auto& column : commands::kHelpColumns) {
            auto* col = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
            for (const int s : column) {
                if (s >= 0)
                    col->append(*section_card(sections[static_cast<std::size_t>(s)]));
            }
            columns->append(*col);
        }
        body = Gtk::make_managed<Gtk::ScrolledWindow>();
        body->set_name("keyboard-help");
        body->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        body->set_propagate_natural_height(true);
        body->set_max_content_height(static_cast<int>(commands::help_body_max_height(height)));
        body->set_child(*columns);
        auto* overlay = Gtk::make_managed<Gtk::Overlay>();
        overlay->set_child(*body);
        auto* fade_box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        fade_box->set_name("keyboard-help-scroll-fade");
        fade_box->add_css_class("help-scroll-fade");
        fade_box->set_valign(Gtk::Align::END);
        fade_box->set_size_request(-1, 24);
        fade_box->set_can_target(false);
        overlay->add_overlay(*fade_box);
        fade = fade_box;
        card->append(*overlay);
        body->get_vadjustment()->signal_value_changed().connect([this] { update_fade(); });
        body->get_vadjustment()->signal_changed().connect([this] { update_fade(); });

        auto* footer =
            kit::make_text(commands::kHelpFooter, parvex_client::kit::Role::kMutedText, 12);
        footer->set_xalign(0);
        card->append(*footer);

        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                if (keyval != GDK_KEY_Escape)
                    return false;
                app.run_command(commands::CommandKind::Escape);
                return true;
            },
            false);
        card->add_controller(keys);
        card->set_focusable(true);
        const auto close = [this] {
            app.help_open = false;
            app.redraw();
        };
        layer = host.layers().open(*card, {.name = std::string(kDialogLayer),
                                           .priority = palette_layer::kHelpPriority,
                                           .key_context = "Dialog",
                                           .modal = true,
                                           .on_outside_press = close,
                                           .on_cancel = close});
        card->grab_focus();
    }

    void update_fade() {
        if (!body || !fade)
            return;
        const auto adj = body->get_vadjustment();
        fade->set_visible(
            commands::help_fade_shown(adj->get_upper() - adj->get_page_size(), adj->get_value()));
    }

    void on_sync(const WindowFacts& facts) {
        if (app.help_open && !layer) {
            build(facts.width, facts.height);
        } else if (!app.help_open && layer) {
            host.layers().close(*layer);
            layer.reset();
            body = nullptr;
            fade = nullptr;
            host.focus(app.focus.main);
        }
    }
};

KeyboardHelpView::KeyboardHelpView(WindowHost& host, app::MailApp& app)
    : state_(std::make_unique<State>(host, app)) {
    auto* s = state_.get();
    s->sync = host.frames().on_sync([s](const WindowFacts& facts) { s->on_sync(facts); });
}

KeyboardHelpView::~KeyboardHelpView() {
    state_->sync.reset();
    if (state_->layer)
        state_->host.layers().close(*state_->layer);
}

}  // namespace parvex_client::ui
