#include "parvex_client/ui/search/time_picker_view.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/search/time_picker.hpp"
#include "parvex_client/search/time_picker_view.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/controls.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui {
namespace {

constexpr int kTimeDialogPriority = 40;  // with the other dialogs: below tooltips and the toast

using search::TimePickerModel;

void install_time_style() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    // The field is filled like the dialog's surface, so it reads as one card.
    css->load_from_data(
        ".time-dialog { background-color: @canvas; border: 1px solid @line;"
        " border-radius: 26px; }"
        ".time-dialog .kit-input, .time-dialog .kit-input text { background-color: @canvas; }"
        ".time-preset { border-radius: 14px; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void time_accessible(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

// Changes a kit text's colour role.
void time_set_role(Gtk::Label& label, kit::Role from, kit::Role to) {
    if (from == to)
        return;
    label.remove_css_class(kit::fg_class(from));
    label.add_css_class(kit::fg_class(to));
}

struct PresetWidgets {
    std::unique_ptr<kit::ButtonFrame> frame;
    Gtk::Widget* icon = nullptr;
    Gtk::Label* label = nullptr;
    Gtk::Label* formatted = nullptr;
};

}  // namespace

struct TimePickerView::State {
    WindowHost& host;
    app::MailApp& app;
    Subscription sync;
    TimePickerModel shown;
    std::optional<LayerId> layer;
    const search::TimePicker* picker = nullptr;  // the picker the dialog was built for

    Gtk::Entry* field = nullptr;
    Gtk::Label* interpreted = nullptr;
    Gtk::Label* description = nullptr;
    Gtk::Label* error = nullptr;
    Gtk::Box* presets_box = nullptr;
    Gtk::ScrolledWindow* form_scroll = nullptr;
    std::vector<std::unique_ptr<kit::ButtonFrame>> conditions;
    std::vector<PresetWidgets> presets;
    std::unique_ptr<kit::ButtonFrame> confirm;
    bool writing_field = false;

    State(WindowHost& h, app::MailApp& a) : host(h), app(a) {}

    void on_sync(const WindowFacts& facts) {
        // The window took the dialog away (its cancel, a newer dialog): the picker is dismissed.
        if (layer && !host.layers().is_open(*layer)) {
            layer.reset();
            forget_widgets();
            if (app.time_picker.get() == picker)
                app.dismiss_time_picker();
        }
        auto model = search::time_picker_model(app, facts.width, facts.height);
        const search::TimePicker* current = model.shown ? app.time_picker.get() : nullptr;
        if (!model.shown || current != picker) {
            close_layer();
            picker = nullptr;
        }
        if (model.shown && !layer) {
            picker = current;
            build(model);
            shown = model;
            return;
        }
        if (model == shown)
            return;
        update(model);
        shown = std::move(model);
    }

    void forget_widgets() {
        field = nullptr;
        interpreted = description = error = nullptr;
        presets_box = nullptr;
        form_scroll = nullptr;
        conditions.clear();
        presets.clear();
        confirm.reset();
    }

    void close_layer() {
        if (!layer)
            return;
        const LayerId id = *layer;
        layer.reset();
        forget_widgets();
        host.layers().close(id);
        host.focus(app.focus.main);
    }

    bool key(guint keyval) {
        if (!picker || app.time_picker.get() != picker)
            return false;
        // Text still being composed by an input method keeps its keys.
        if (app.input_preedit)
            return false;
        switch (keyval) {
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
            case GDK_KEY_ISO_Enter:
                app.confirm_time_picker();
                break;
            case GDK_KEY_Up:
            case GDK_KEY_KP_Up:
                app.time_picker_move(-1);
                break;
            case GDK_KEY_Down:
            case GDK_KEY_KP_Down:
                app.time_picker_move(1);
                break;
            default:
                return false;
        }
        host.notify();
        return true;
    }

    void build(const TimePickerModel& m) {
        install_time_style();
        kit::ensure_kit_style();
        auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        card->set_name("time-picker");
        card->add_css_class("time-dialog");
        card->set_halign(Gtk::Align::CENTER);
        card->set_valign(Gtk::Align::START);
        card->set_margin_top(static_cast<int>(m.top));
        card->set_size_request(static_cast<int>(m.width), -1);
        card->set_overflow(Gtk::Overflow::HIDDEN);
        time_accessible(*card, m.title);
        card->append(*kit::make_dialog_header(m.title));

        auto* form = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        form->set_name("time-form");
        form->set_margin_start(20);
        form->set_margin_end(20);
        form->set_margin_top(20);
        form->set_margin_bottom(20);
        if (m.composer)
            add_key_context(*form, "ComposerTime");

        // The field row.
        auto* field_row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        field_row->set_size_request(-1, 44);
        auto* clock = make_icon(icons::IconName::kClock, 14);
        clock->add_css_class(kit::fg_class(kit::Role::kTitleText));
        clock->set_valign(Gtk::Align::CENTER);
        field_row->append(*clock);
        field = kit::make_input();
        field->set_name("time-input");
        field->set_placeholder_text(std::string(search::kTimePlaceholder));
        time_accessible(*field, "Date and time");
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_size_new_absolute(15 * PANGO_SCALE));
        pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(23 * PANGO_SCALE));
        gtk_entry_set_attributes(field->gobj(), attrs);
        pango_attr_list_unref(attrs);
        field->set_text(m.field);
        field->signal_changed().connect([this] {
            if (writing_field || !field)
                return;
            app.time_picker_typed(field->get_text());
            host.notify();
        });
        field_row->append(*field);
        form->append(*field_row);

        // The reminder condition.
        if (m.conditions) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            row->set_name("reminder-condition");
            for (const auto& condition : search::kTimeConditions) {
                kit::ButtonLook look;
                look.selected = m.rule == condition.rule;
                look.disabled = m.disabled;
                auto button = std::make_unique<kit::ButtonFrame>(
                    kit::button("reminder-rule-" + std::string(condition.key), condition.label,
                                std::nullopt, look));
                const auto rule = condition.rule;
                button->on_click([this, rule] {
                    app.time_picker_set_rule(rule);
                    host.notify();
                });
                row->append(button->widget());
                conditions.push_back(std::move(button));
            }
            form->append(*row);
        }

        // What the typed text or chosen preset means.
        auto* meaning = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        meaning->set_margin_start(12);
        meaning->set_margin_end(12);
        meaning->set_margin_bottom(4);
        interpreted = kit::make_text(
            m.interpreted,
            m.interpreted_error ? kit::Role::kDestructiveTint : kit::Role::kForeground, 12);
        interpreted->set_name("time-interpreted");
        interpreted->set_xalign(0);
        interpreted->set_wrap(true);
        time_accessible(*interpreted, m.interpreted);
        meaning->append(*interpreted);
        if (m.conditions) {
            description = kit::make_text(m.description, kit::Role::kHintText, 11);
            description->set_xalign(0);
            meaning->append(*description);
        }
        form->append(*meaning);

        presets_box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        presets_box->set_margin_top(12);
        form->append(*presets_box);
        fill_presets(m);

        auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        footer->set_margin_start(12);
        footer->set_margin_end(12);
        footer->set_margin_top(12);
        footer->set_margin_bottom(12);
        auto* hint = kit::make_text(m.hint, kit::Role::kHintText, 11);
        hint->set_xalign(0);
        hint->set_wrap(true);
        footer->append(*hint);
        error = kit::make_text(m.error.value_or(""), kit::Role::kDestructiveTint, 12);
        error->set_name("time-error");
        error->set_xalign(0);
        error->set_wrap(true);
        error->set_visible(m.error.has_value());
        if (m.error)
            time_accessible(*error, *m.error);
        footer->append(*error);
        form->append(*footer);

        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        buttons->set_halign(Gtk::Align::END);
        kit::ButtonLook look;
        look.primary = true;
        look.disabled = m.confirm_disabled;
        confirm = std::make_unique<kit::ButtonFrame>(
            kit::button("time-confirm", m.confirm, std::nullopt, look));
        confirm->on_click([this] {
            app.confirm_time_picker();
            host.notify();
        });
        buttons->append(confirm->widget());
        form->append(*buttons);

        // Return and the arrows reach the picker before the field's own handlers.
        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) { return key(keyval); }, false);
        form->add_controller(keys);

        form_scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        form_scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        form_scroll->set_propagate_natural_height(true);
        form_scroll->set_max_content_height(static_cast<int>(m.form_max_height));
        form_scroll->set_child(*form);
        card->append(*form_scroll);

        auto escape = Gtk::EventControllerKey::create();
        escape->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                if (keyval != GDK_KEY_Escape)
                    return false;
                app.dismiss_time_picker();
                host.notify();
                return true;
            },
            false);
        card->add_controller(escape);

        layer = host.layers().open(*card, {.name = std::string(kDialogLayer),
                                           .priority = kTimeDialogPriority,
                                           .key_context = "Dialog",
                                           .modal = true,
                                           .on_cancel = [this] {
                                               app.dismiss_time_picker();
                                               host.notify();
                                           }});
        field->grab_focus();
    }

    void fill_presets(const TimePickerModel& m) {
        while (auto* child = presets_box->get_first_child())
            presets_box->remove(*child);
        presets.clear();
        for (std::size_t i = 0; i < m.presets.size(); ++i) {
            const auto& row = m.presets[i];
            PresetWidgets w;
            kit::ButtonLook look;
            look.selected = row.selected;
            look.disabled = m.disabled;
            w.frame = std::make_unique<kit::ButtonFrame>("time-preset-" + std::to_string(i), look);
            w.frame->accessibility_label(row.label).height(42).padding(12, 12).gap(8);
            w.frame->widget().add_css_class("time-preset");
            w.frame->widget().set_hexpand(true);
            w.icon = make_icon(icons::IconName::kClock, 14);
            w.icon->add_css_class(
                kit::fg_class(row.selected ? kit::Role::kForeground : kit::Role::kMutedText));
            w.icon->set_valign(Gtk::Align::CENTER);
            w.frame->append(*w.icon);
            auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
            texts->set_hexpand(true);
            w.label = kit::make_text(row.label, kit::Role::kForeground, 13);
            w.label->set_xalign(0);
            w.label->set_hexpand(true);
            w.label->set_ellipsize(Pango::EllipsizeMode::END);
            texts->append(*w.label);
            w.formatted = kit::make_text(row.formatted, kit::Role::kHintText, 11);
            w.formatted->set_xalign(1);
            texts->append(*w.formatted);
            w.frame->append(*texts);
            w.frame->on_click([this, i] {
                app.time_picker_choose(i);
                host.notify();
            });
            presets_box->append(w.frame->widget());
            presets.push_back(std::move(w));
        }
    }

    void update(const TimePickerModel& m) {
        if (!field)
            return;
        if (std::string(field->get_text()) != m.field) {
            // Choosing a preset empties the field; that is not typing.
            writing_field = true;
            field->set_text(m.field);
            writing_field = false;
        }
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            auto look = conditions[i]->look();
            look.selected = m.rule == search::kTimeConditions[i].rule;
            look.disabled = m.disabled;
            conditions[i]->set_look(look);
        }
        if (interpreted) {
            interpreted->set_text(m.interpreted);
            time_accessible(*interpreted, m.interpreted);
            time_set_role(
                *interpreted,
                shown.interpreted_error ? kit::Role::kDestructiveTint : kit::Role::kForeground,
                m.interpreted_error ? kit::Role::kDestructiveTint : kit::Role::kForeground);
        }
        if (description)
            description->set_text(m.description);
        const bool same_rows =
            m.presets.size() == shown.presets.size() &&
            std::equal(m.presets.begin(), m.presets.end(), shown.presets.begin(),
                       [](const auto& a, const auto& b) {
                           return a.label == b.label && a.formatted == b.formatted;
                       });
        if (!same_rows || m.disabled != shown.disabled) {
            fill_presets(m);
        } else {
            for (std::size_t i = 0; i < presets.size(); ++i) {
                if (m.presets[i].selected == shown.presets[i].selected)
                    continue;
                auto look = presets[i].frame->look();
                look.selected = m.presets[i].selected;
                presets[i].frame->set_look(look);
                const auto from =
                    shown.presets[i].selected ? kit::Role::kForeground : kit::Role::kMutedText;
                const auto to =
                    m.presets[i].selected ? kit::Role::kForeground : kit::Role::kMutedText;
                presets[i].icon->remove_css_class(kit::fg_class(from));
                presets[i].icon->add_css_class(kit::fg_class(to));
            }
        }
        if (error) {
            error->set_text(m.error.value_or(""));
            error->set_visible(m.error.has_value());
            if (m.error)
                time_accessible(*error, *m.error);
        }
        if (confirm) {
            auto look = confirm->look();
            look.disabled = m.confirm_disabled;
            confirm->set_look(look);
        }
        if (form_scroll)
            form_scroll->set_max_content_height(static_cast<int>(m.form_max_height));
    }
};

TimePickerView::TimePickerView(WindowHost& host, app::MailApp& app)
    : state_(std::make_unique<State>(host, app)) {
    auto* s = state_.get();
    s->sync = host.frames().on_sync([s](const WindowFacts& facts) { s->on_sync(facts); });
}

TimePickerView::~TimePickerView() {
    state_->sync.reset();
    state_->close_layer();
}

const search::TimePickerModel& TimePickerView::model() const {
    return state_->shown;
}

}  // namespace parvex_client::ui
