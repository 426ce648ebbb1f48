#include "parvex_client/ui/palette/label_picker_view.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>

#include <optional>
#include <string>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/commands/label_picker_view.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/controls.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui {
namespace {

// With the command palette: above the connection overlay, below the other dialogs.
constexpr int kLabelPickerPriority = 35;
constexpr int kLabelRowsMaxHeight = 280;

using commands::LabelPickerModel;
using commands::LabelRowModel;

void install_label_picker_style() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".label-picker-row { border-radius: 14px; padding: 0 8px; min-height: 36px; }"
        ".label-picker-query, .label-picker-query text { background: none; border: none;"
        " box-shadow: none; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void label_accessible(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

struct LabelRowWidgets {
    Gtk::Box* row = nullptr;
    Gtk::Widget* icon = nullptr;
    Gtk::Label* text = nullptr;
    Gtk::Label* hint = nullptr;
    std::optional<LabelRowModel> shown;
};

}  // namespace

struct LabelPickerView::State {
    WindowHost& host;
    app::MailApp& app;
    Subscription sync;
    LabelPickerModel shown;
    std::optional<LayerId> layer;
    const commands::Picker* picker = nullptr;  // the picker the dialog was built for

    Gtk::Box* card = nullptr;
    Gtk::Label* title = nullptr;
    Gtk::Box* switcher = nullptr;
    Gtk::Label* selected = nullptr;
    Gtk::Entry* entry = nullptr;
    Gtk::Box* list = nullptr;
    Gtk::Label* empty = nullptr;
    Gtk::Label* creating = nullptr;
    Gtk::Label* error = nullptr;
    Gtk::Label* hint = nullptr;
    std::vector<std::unique_ptr<kit::ButtonFrame>> modes;
    std::vector<LabelRowWidgets> pool;
    bool syncing = false;

    State(WindowHost& h, app::MailApp& a) : host(h), app(a) {}

    void on_sync(const WindowFacts& facts) {
        // The window took the dialog away: the picker is over.
        if (layer && !host.layers().is_open(*layer)) {
            layer.reset();
            forget();
            if (app.picker.get() == picker)
                app.close_picker();
        }
        auto model = commands::label_picker_model(app, facts.width, facts.height);
        const commands::Picker* current = model.open ? app.picker.get() : nullptr;
        if (!model.open || current != picker)
            close_layer();
        if (!model.open)
            return;
        if (!layer) {
            picker = current;
            build(model);
            shown = LabelPickerModel{};
        }
        if (model == shown)
            return;
        update(model);
        shown = std::move(model);
    }

    void forget() {
        card = nullptr;
        title = selected = empty = creating = error = hint = nullptr;
        switcher = list = nullptr;
        entry = nullptr;
        modes.clear();
        pool.clear();
        picker = nullptr;
    }

    void close_layer() {
        if (!layer)
            return;
        const LayerId id = *layer;
        layer.reset();
        forget();
        host.layers().close(id);
        host.focus(app.focus.main);
    }

    bool key(guint keyval) {
        switch (keyval) {
            case GDK_KEY_Down:
            case GDK_KEY_KP_Down:
                app.move_label_highlight(1);
                break;
            case GDK_KEY_Up:
            case GDK_KEY_KP_Up:
                app.move_label_highlight(-1);
                break;
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
            case GDK_KEY_ISO_Enter:
                app.choose_label_row(std::nullopt);
                break;
            case GDK_KEY_Escape:
                // A typed query is cleared first; Escape on an empty one closes.
                if (app.picker && !app.picker->query.empty())
                    app.set_label_picker_query("");
                else
                    app.close_picker();
                break;
            default:
                return false;
        }
        host.notify();
        return true;
    }

    void build(const LabelPickerModel& m) {
        kit::ensure_kit_style();
        install_label_picker_style();
        card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        card->set_name("label-picker");
        card->add_css_class("parvex-dialog");
        card->set_halign(Gtk::Align::CENTER);
        card->set_valign(Gtk::Align::START);
        auto* header = kit::make_dialog_header(m.title);
        header->set_margin_start(16);
        card->append(*header);
        // The header's title is its first label.
        title = dynamic_cast<Gtk::Label*>(header->get_first_child());

        switcher = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        switcher->set_margin_start(16);
        switcher->set_margin_end(16);
        switcher->set_margin_top(8);
        switcher->set_margin_bottom(8);
        for (const auto& button : commands::kLabelModeButtons) {
            kit::ButtonLook look;
            look.selected = m.mode == button.mode;
            auto frame = std::make_unique<kit::ButtonFrame>(kit::button(
                std::string("label-mode-") + button.key, button.text, std::nullopt, look));
            const auto mode = button.mode;
            frame->on_click([this, mode] {
                app.set_label_picker_mode(mode);
                host.notify();
            });
            switcher->append(frame->widget());
            modes.push_back(std::move(frame));
        }
        auto* spacer = Gtk::make_managed<Gtk::Box>();
        spacer->set_hexpand(true);
        switcher->append(*spacer);
        selected = kit::make_text("", kit::Role::kHintText, 11);
        switcher->append(*selected);
        card->append(*switcher);

        auto* query = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        query->set_margin_start(12);
        query->set_margin_end(12);
        auto* icon = make_icon(icons::IconName::kSearch, 16);
        kit::set_fg(*icon, kit::Role::kPlaceholder);
        query->append(*icon);
        entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_name("label-picker-query");
        entry->add_css_class("label-picker-query");
        entry->set_has_frame(false);
        entry->set_hexpand(true);
        entry->set_placeholder_text("Find a label\u2026");
        label_accessible(*entry, "Find a label");
        entry->signal_changed().connect([this] {
            if (!syncing && entry)
                app.set_label_picker_query(entry->get_text());
            host.notify();
        });
        query->append(*entry);
        card->append(*query);

        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_name("label-picker-rows");
        scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller->set_propagate_natural_height(true);
        scroller->set_max_content_height(kLabelRowsMaxHeight);
        list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        list->set_margin_start(4);
        list->set_margin_end(4);
        scroller->set_child(*list);
        card->append(*scroller);
        empty = kit::make_text("", kit::Role::kHintText, 13);
        empty->set_name("label-picker-empty");
        empty->set_margin_top(24);
        empty->set_margin_bottom(24);
        card->append(*empty);

        auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        footer->set_margin_start(16);
        footer->set_margin_end(16);
        footer->set_margin_top(16);
        footer->set_margin_bottom(16);
        creating = kit::make_text("Creating label\u2026", kit::Role::kHintText, 12);
        creating->set_xalign(0);
        footer->append(*creating);
        error = kit::make_text("", kit::Role::kDestructiveTint, 12);
        error->set_name("label-picker-error");
        error->set_xalign(0);
        error->set_wrap(true);
        footer->append(*error);
        hint = kit::make_text("", kit::Role::kHintText, 11);
        hint->set_xalign(0);
        hint->set_wrap(true);
        footer->append(*hint);
        card->append(*footer);

        // Arrows, Return and Escape belong to the picker before the query field sees them.
        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                if (app.input_preedit)
                    return false;
                return key(keyval);
            },
            false);
        card->add_controller(keys);

        layer = host.layers().open(*card, {.name = "picker",
                                           .priority = kLabelPickerPriority,
                                           .key_context = "Dialog",
                                           .modal = true,
                                           .on_outside_press =
                                               [this] {
                                                   app.close_picker();
                                                   host.notify();
                                               },
                                           .on_cancel =
                                               [this] {
                                                   app.close_picker();
                                                   host.notify();
                                               }});
        entry->grab_focus();
    }

    LabelRowWidgets make_row(std::size_t index) {
        LabelRowWidgets w;
        w.row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        w.row->add_css_class("label-picker-row");
        w.icon = make_icon(icons::IconName::kLabel, 14);
        w.icon->set_valign(Gtk::Align::CENTER);
        w.row->append(*w.icon);
        w.text = kit::make_text("", kit::Role::kForeground, 13);
        w.text->set_xalign(0);
        w.text->set_hexpand(true);
        w.text->set_ellipsize(Pango::EllipsizeMode::END);
        w.row->append(*w.text);
        w.hint = kit::make_text("", kit::Role::kHintText, 11);
        w.row->append(*w.hint);
        auto click = Gtk::GestureClick::create();
        click->signal_released().connect([this, index](int, double, double) {
            if (index < shown.rows.size() && !shown.rows[index].disabled) {
                app.choose_label_row(shown.rows[index].id);
                host.notify();
            }
        });
        w.row->add_controller(click);
        list->append(*w.row);
        return w;
    }

    void update_row(std::size_t i, const LabelRowModel& m) {
        auto& w = pool[i];
        w.row->set_visible(true);
        if (w.shown == m)
            return;
        w.row->set_name("label-row-" + m.id);
        w.text->set_text(m.text);
        label_accessible(*w.row,
                         m.disabled ? m.text + ", unavailable while the label is created" : m.text);
        kit::set_fg(*w.text, m.disabled ? kit::Role::kHintText : kit::Role::kForeground);
        set_icon(*w.icon, m.icon);
        kit::set_fg(*w.icon, m.emphasised ? kit::Role::kForeground : kit::Role::kPlaceholder);
        w.hint->set_text(m.hint);
        w.hint->set_visible(!m.hint.empty());
        if (m.highlighted)
            kit::set_bg(*w.row, kit::Role::kRowCursor);
        else
            w.row->remove_css_class(kit::bg_class(kit::Role::kRowCursor));
        w.shown = m;
    }

    void update(const LabelPickerModel& m) {
        if (!card)
            return;
        card->set_margin_top(static_cast<int>(m.top));
        card->set_size_request(static_cast<int>(m.width), -1);
        label_accessible(*card, m.title);
        if (title)
            title->set_text(m.title);
        for (std::size_t i = 0; i < modes.size(); ++i) {
            auto look = modes[i]->look();
            look.selected = m.mode == commands::kLabelModeButtons[i].mode;
            modes[i]->set_look(look);
        }
        selected->set_text(m.selected_text);
        selected->set_visible(!m.selected_text.empty());
        if (std::string(entry->get_text()) != m.query) {
            syncing = true;
            entry->set_text(m.query);
            entry->set_position(-1);
            syncing = false;
        }
        while (pool.size() < m.rows.size())
            pool.push_back(make_row(pool.size()));
        for (std::size_t i = 0; i < m.rows.size(); ++i)
            update_row(i, m.rows[i]);
        for (std::size_t i = m.rows.size(); i < pool.size(); ++i)
            pool[i].row->set_visible(false);
        empty->set_text(m.empty_text);
        empty->set_visible(m.rows.empty() && !m.loading && !m.error);
        creating->set_visible(m.creating);
        error->set_text(m.error.value_or(""));
        error->set_visible(m.error.has_value());
        hint->set_text(m.hint);
    }
};

LabelPickerView::LabelPickerView(WindowHost& host, app::MailApp& app)
    : state_(std::make_unique<State>(host, app)) {
    auto* s = state_.get();
    s->sync = host.frames().on_sync([s](const WindowFacts& facts) { s->on_sync(facts); });
}

LabelPickerView::~LabelPickerView() {
    state_->sync.reset();
    state_->close_layer();
}

const commands::LabelPickerModel& LabelPickerView::model() const {
    return state_->shown;
}

}  // namespace parvex_client::ui
