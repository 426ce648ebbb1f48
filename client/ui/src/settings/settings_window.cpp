#include "parvex_client/ui/settings/settings_window.hpp"

#include <cairomm/context.h>
#include <gdkmm/display.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/switch.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/settings/settings_panel.hpp"
#include "parvex_client/settings/theme_gallery.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "parvex_client/ui/palette.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_theme/builtin.hpp"
#include "parvex_theme/resolve.hpp"

namespace parvex_client::ui {
namespace {

using settings::SettingsPanel;
using settings::SettingsSection;
namespace wire = parvex_protocol::snapshot;

// The window's own stylesheet: sizes and shapes only; every colour is a palette colour.
constexpr const char* kSettingsCss = R"css(
#settings-window { background-color: @canvas; color: @text; font-size: 13px; }
#settings-navigation { padding: 47px 8px 8px 8px; }
.settings-tab { min-height: 28px; padding: 0 12px; border-radius: 8px; background: none;
                border: none; box-shadow: none; color: @text; }
.settings-tab:hover { background-color: @hover; }
.settings-tab.active { background-color: @row_cursor; font-weight: 500; }
.settings-tile { min-width: 20px; min-height: 20px; border-radius: 6px; }
#settings-content-card { background-color: @raised; border-radius: 12px; margin: 6px 6px 6px 0;
                         border: 1px solid @line; }
#settings-title { font-size: 15px; font-weight: 600; }
.settings-subtitle { font-size: 12px; color: @text_muted; }
.settings-heading { font-weight: 600; font-size: 13px; margin: 0 4px; }
.settings-description { font-size: 12px; color: @text_muted; margin: 0 4px; }
.settings-card { background-color: @canvas; border: 1px solid @line; border-radius: 10px; }
.settings-row { padding: 8px 12px; min-height: 32px; }
.settings-row + .settings-row { border-top: 1px solid @line; }
.settings-detail { font-size: 12px; color: @text_muted; }
.settings-segments { background-color: @control; border-radius: 8px; padding: 2px; }
.settings-segment { min-height: 24px; padding: 0 10px; border-radius: 6px; background: none;
                    border: none; box-shadow: none; color: @text_on_controls; font-size: 12px; }
.settings-segment.selected { background-color: @raised; color: @text; font-weight: 500;
                             box-shadow: 0 1px 2px @shadow_soft; }
.settings-error { background-color: @danger_fill; color: @on_danger; padding: 6px 12px;
                  border-radius: 8px; }
.settings-error button { color: @on_danger; }
.settings-lock { color: @text_muted; }
.settings-summary { border-radius: 18px; padding: 4px; background: none; border: none;
                    box-shadow: none; }
.settings-summary:hover { background-color: @hover; }
.settings-preview-frame { border-radius: 14px; border: 2px solid @line; }
.settings-preview-frame.in-use { border-color: @accent; }
.settings-theme-card { border-radius: 17px; padding: 3px; background: none; border: none;
                       box-shadow: none; }
.settings-theme-card:hover { background-color: @hover; }
.settings-theme-card.selected .settings-preview-frame { border-color: @accent; }
.settings-theme-card.selected .settings-card-name { font-weight: 500; color: @text; }
.settings-card-name { font-size: 12px; color: @text_secondary; }
.settings-search { background-color: @control; border-radius: 8px; padding: 0 8px; }
.settings-search entry, .settings-search entry:focus-within { background: none; border: none;
                                                             box-shadow: none; outline: none; }
.settings-textarea { background-color: @control; border-radius: 8px; padding: 6px; }
.settings-textarea text { background-color: transparent; color: @text; }
.settings-action { min-height: 26px; padding: 0 10px; border-radius: 8px; font-size: 12px; }
.settings-note { font-size: 12px; color: @text_muted; padding: 8px 12px; }
)css";

void install_settings_style() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kSettingsCss);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

struct SettingsTabEntry {
    const char* page;
    const char* label;
    const char* id;
    SettingsSection section;
    bool starts_group;
    const char* top;     // the tile's fill, top
    const char* bottom;  // and bottom
};

constexpr SettingsTabEntry kSettingsTabs[] = {
    {"general", "Accounts", "accounts", SettingsSection::Accounts, false, "#a08cff", "#6a4cef"},
    {"general", "Appearance", "appearance", SettingsSection::Appearance, true, "#ff74b4",
     "#e2367f"},
    {"notifications", "Notifications", "notifications", SettingsSection::Mail, false, "#ff6f62",
     "#ec3a31"},
    {"general", "Mail", "mail", SettingsSection::Mail, false, "#4ea9ff", "#166ae9"},
    {"general", "Writing", "writing", SettingsSection::Writing, false, "#ffa83e", "#f4780a"},
    {"drafts", "Drafts", "drafts", SettingsSection::Writing, false, "#34d1bf", "#0d968a"},
    {"rules", "Inbox Splits", "rules", SettingsSection::Mail, true, "#4fd868", "#1fa443"},
    {"blocked", "Blocked Senders", "blocked", SettingsSection::Mail, false, "#5c5c63", "#2c2c31"},
    {"general", "Advanced", "advanced", SettingsSection::Advanced, true, "#a0a5af", "#656a75"},
    {"general", "About", "about", SettingsSection::About, false, "#8fa2ba", "#596c84"},
};

std::string_view mail_tab_page(std::string_view page) {
    if (page == "notifications" || page == "rules" || page == "blocked")
        return page;
    return "general";
}

bool settings_tab_active(const SettingsPanel& panel, SettingsSection section,
                         std::string_view page) {
    if (section != panel.section)
        return false;
    if (section == SettingsSection::Writing)
        return (panel.page == "drafts") == (page == "drafts");
    if (section == SettingsSection::Mail)
        return mail_tab_page(panel.page) == mail_tab_page(page);
    return true;
}

std::string settings_title(const SettingsPanel& panel) {
    switch (panel.section) {
        case SettingsSection::Appearance:
            if (panel.page == "light-theme")
                return "Light Theme";
            if (panel.page == "dark-theme")
                return "Dark Theme";
            return "Appearance";
        case SettingsSection::Accounts:
            return "Accounts";
        case SettingsSection::Mail: {
            const auto tab = mail_tab_page(panel.page);
            if (tab == "notifications")
                return "Notifications";
            if (tab == "rules")
                return "Inbox Splits";
            if (tab == "blocked")
                return "Blocked Senders";
            return "Mail";
        }
        case SettingsSection::Writing:
            return panel.page == "drafts" ? "Drafts" : "Writing";
        case SettingsSection::About:
            return "About";
        case SettingsSection::Advanced:
            return "Advanced";
    }
    return "Settings";
}

bool gallery_page(const SettingsPanel& panel) {
    return panel.section == SettingsSection::Appearance &&
           (panel.page == "light-theme" || panel.page == "dark-theme");
}

// What the window shows; the widgets are rebuilt only when this changes.
struct SettingsModel {
    SettingsSection section = SettingsSection::Appearance;
    std::string page;
    bool locked = false;
    std::string lock_note;
    std::string error;
    bool retry = false;
    std::optional<model::Settings> settings;
    std::optional<model::MailPreferences> preferences;  // without the signature being typed
    model::ThemeChoice light_in_force;
    model::ThemeChoice dark_in_force;
    bool dark = false;
    std::uint64_t colours = 0;
    std::string mode;  // the snapshot's mode ("demo", "gmail")
    std::string address;
    bool reduce_motion = false;
    std::optional<std::string> draft_sync_error;
    friend bool operator==(const SettingsModel&, const SettingsModel&) = default;
};

SettingsModel settings_model(const app::MailApp& app) {
    const auto& panel = app.settings_panel;
    SettingsModel m;
    m.section = panel.section;
    m.page = panel.page;
    m.locked = panel.locked();
    m.lock_note = panel.switching_account ? "Switching account…" : "Updating settings…";
    m.error = panel.status;
    m.retry = panel.unsaved && !panel.status.empty();
    m.settings = panel.settings;
    if (m.settings)
        m.settings->signature.clear();
    m.preferences = panel.preferences;
    if (m.preferences)
        m.preferences->signature.clear();
    m.light_in_force = app.palette_in_force(false);
    m.dark_in_force = app.palette_in_force(true);
    m.dark = app.appearance.dark;
    m.colours = app.appearance.colors_revision;
    m.reduce_motion = app.sidebar_pane.reduce_motion;
    if (app.snapshot) {
        m.mode = app.snapshot->mode;
        m.address = app.snapshot->address;
    }
    return m;
}

void set_accessible_label(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

void set_accessible_selected(Gtk::Widget& widget, bool selected) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_SELECTED,
                                selected ? TRUE : FALSE, -1);
}

Gdk::RGBA rgba_of(const parvex_theme::colors::Hsla& colour) {
    Gdk::RGBA out;
    out.set(css_color(colour));
    return out;
}

// A miniature window in a theme's own colours: sidebar with bars, canvas with a heading, three
// lines and the theme's four swatches.
Gtk::DrawingArea* make_theme_preview(std::shared_ptr<const parvex_theme::Resolved> theme,
                                     int height) {
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_content_height(height);
    area->set_hexpand(true);
    area->set_draw_func([theme](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        if (!theme)
            return;
        const auto colours = parvex_theme::colors::theme_preview(*theme);
        const auto fill = [&](std::size_t i, double alpha = 1.0) {
            const auto c = rgba_of(colours[i]);
            cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha() * alpha);
        };
        const auto bar = [&](double x, double y, double width) {
            const double r = 1.5;
            cr->begin_new_sub_path();
            cr->arc(x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
            cr->arc(x + width - r, y + r, r, 3 * M_PI / 2, M_PI / 2);
            cr->close_path();
            cr->fill();
        };
        const double side = w * 0.24;
        fill(1);
        cr->rectangle(0, 0, side, h);
        cr->fill();
        fill(2);
        cr->rectangle(side - 1, 0, 1, h);
        cr->fill();
        const double column = side - 10;
        fill(5, 0.6);
        bar(5, 9, column * 0.85);
        fill(7);
        bar(5, 17, column * 0.70);
        fill(5, 0.6);
        bar(5, 25, column * 0.60);
        fill(0);
        cr->rectangle(side, 0, w - side, h);
        cr->fill();
        const double x0 = side + 9;
        const double inner = w - side - 17;
        fill(3);
        cr->select_font_face("sans-serif", Cairo::ToyFontFace::Slant::NORMAL,
                             Cairo::ToyFontFace::Weight::BOLD);
        cr->set_font_size(15);
        cr->move_to(x0, 19);
        cr->show_text("Aa");
        fill(7);
        cr->begin_new_sub_path();
        cr->arc(w - 8 - 17, 12, 5, M_PI / 2, 3 * M_PI / 2);
        cr->arc(w - 8 - 5, 12, 5, 3 * M_PI / 2, M_PI / 2);
        cr->close_path();
        cr->fill();
        const double widths[] = {0.85, 0.65, 0.45};
        for (std::size_t i = 0; i < 3; ++i) {
            fill(4 + i);
            bar(x0, 27 + 8.0 * static_cast<double>(i), inner * widths[i]);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            fill(8 + i);
            cr->arc(x0 + 4.5 + 13.0 * static_cast<double>(i), h - 11.5, 4.5, 0, 2 * M_PI);
            cr->fill();
        }
    });
    return area;
}

}  // namespace

struct SettingsWindow::State {
    app::MailApp& app;
    std::unique_ptr<Gtk::Window> window;
    Gtk::Box* navigation = nullptr;
    std::vector<std::pair<Gtk::Button*, const SettingsTabEntry*>> tabs;
    Gtk::Box* card = nullptr;
    Gtk::Box* header = nullptr;
    Gtk::Button* back = nullptr;
    Gtk::Label* title = nullptr;
    Gtk::Label* subtitle = nullptr;
    Gtk::Box* error_bar = nullptr;
    Gtk::Label* error_text = nullptr;
    Gtk::Button* retry = nullptr;
    Gtk::ScrolledWindow* scroll = nullptr;
    Gtk::Box* page = nullptr;
    Gtk::Label* lock = nullptr;
    // The theme gallery's grid, refilled as the search changes.
    Gtk::FlowBox* grid = nullptr;
    Gtk::Label* no_match = nullptr;
    std::optional<SettingsModel> shown;
    std::string shown_search;
    sigc::connection signature_save;

    explicit State(app::MailApp& a) : app(a) {}
    ~State() { signature_save.disconnect(); }

    SettingsPanel& panel() { return app.settings_panel; }

    // After a choice: the save the panel asked for goes out, and both windows redraw.
    void committed() {
        app.run_settings_requests();
        app.redraw();
        sync();
    }

    void build() {
        install_settings_style();
        window = std::make_unique<Gtk::Window>();
        window->set_title("Settings");
        window->add_css_class("parvex");
        window->set_default_size(860, 580);
        window->set_size_request(720, 480);
        window->set_name("settings");
        window->signal_close_request().connect(
            [this] {
                // Closing only hides the window: the panel and its edits live on.
                window->set_visible(false);
                return true;
            },
            false);

        auto* root = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
        root->set_name("settings-window");
        set_key_contexts(*root, {"SettingsWindow"});
        auto* panel_box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
        panel_box->set_name("settings-panel");
        panel_box->set_hexpand(true);
        panel_box->set_vexpand(true);
        panel_box->set_focusable(true);
        root->append(*panel_box);

        navigation = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        navigation->set_name("settings-navigation");
        navigation->set_size_request(216, -1);
        for (const auto& t : kSettingsTabs) {
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->set_name(std::string("settings-tab-") + t.id);
            button->add_css_class("settings-tab");
            auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
            auto* tile = Gtk::make_managed<Gtk::Box>();
            tile->add_css_class("settings-tile");
            tile->set_valign(Gtk::Align::CENTER);
            auto tile_style = Gtk::CssProvider::create();
            tile_style->load_from_data(std::string("box { background-image: linear-gradient(") +
                                       t.top + ", " + t.bottom + "); }");
            tile->get_style_context()->add_provider(tile_style,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
            content->append(*tile);
            auto* label = Gtk::make_managed<Gtk::Label>(t.label);
            label->set_xalign(0);
            content->append(*label);
            button->set_child(*content);
            set_accessible_label(*button, t.label);
            if (t.starts_group)
                button->set_margin_top(12);
            button->signal_clicked().connect([this, &t] {
                panel().set_page(t.section, t.page);
                committed();
            });
            navigation->append(*button);
            tabs.emplace_back(button, &t);
        }
        panel_box->append(*navigation);

        card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        card->set_name("settings-content-card");
        card->set_hexpand(true);
        header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        header->set_margin_start(24);
        header->set_margin_end(24);
        header->set_margin_top(16);
        back = Gtk::make_managed<Gtk::Button>();
        back->set_name("themes-back");
        back->add_css_class("flat");
        back->set_child(*make_icon(icons::IconName::kBack, 16));
        set_accessible_label(*back, "Back to Appearance");
        back->signal_clicked().connect([this] {
            panel().set_page(SettingsSection::Appearance, "general");
            committed();
        });
        header->append(*back);
        title = Gtk::make_managed<Gtk::Label>();
        title->set_name("settings-title");
        title->set_xalign(0);
        title->set_hexpand(true);
        header->append(*title);
        subtitle = Gtk::make_managed<Gtk::Label>();
        subtitle->add_css_class("settings-subtitle");
        header->append(*subtitle);
        card->append(*header);

        error_bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        error_bar->set_name("settings-error");
        error_bar->add_css_class("settings-error");
        error_bar->set_margin_start(24);
        error_bar->set_margin_end(24);
        error_text = Gtk::make_managed<Gtk::Label>();
        error_text->set_wrap(true);
        error_text->set_xalign(0);
        error_text->set_hexpand(true);
        error_bar->append(*error_text);
        retry = Gtk::make_managed<Gtk::Button>("Retry Saving Settings");
        retry->set_name("settings-retry");
        retry->add_css_class("flat");
        retry->signal_clicked().connect([this] {
            panel().save();
            committed();
        });
        error_bar->append(*retry);
        card->append(*error_bar);

        scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroll->set_name("settings-scroll");
        scroll->set_vexpand(true);
        scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        card->append(*scroll);

        lock = Gtk::make_managed<Gtk::Label>();
        lock->set_name("settings-lock");
        lock->add_css_class("settings-lock");
        lock->set_vexpand(true);
        lock->set_valign(Gtk::Align::CENTER);
        card->append(*lock);
        panel_box->append(*card);
        window->set_child(*root);

        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType state) {
                const bool ctrl =
                    (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
                const guint key = gdk_keyval_to_lower(keyval);
                if (ctrl && key == GDK_KEY_w) {
                    window->set_visible(false);
                    return true;
                }
                if (ctrl && key == GDK_KEY_comma)
                    return true;  // already in settings: nothing changes
                if (keyval == GDK_KEY_Escape && gallery_page(panel())) {
                    panel().set_page(SettingsSection::Appearance, "general");
                    committed();
                    return true;
                }
                return false;
            },
            false);
        window->add_controller(keys);
    }

    // ---- building blocks of the pages ----

    Gtk::Box* section(Gtk::Box& into, std::optional<std::string> heading,
                      std::optional<std::string> description = std::nullopt) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        if (heading) {
            auto* h = Gtk::make_managed<Gtk::Label>(*heading);
            h->add_css_class("settings-heading");
            h->set_xalign(0);
            box->append(*h);
        }
        if (description) {
            auto* d = Gtk::make_managed<Gtk::Label>(*description);
            d->add_css_class("settings-description");
            d->set_xalign(0);
            d->set_wrap(true);
            box->append(*d);
        }
        auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        group->add_css_class("settings-card");
        box->append(*group);
        into.append(*box);
        return group;
    }

    Gtk::Box* row(Gtk::Box& group, const std::string& title_text, std::optional<std::string> detail,
                  Gtk::Widget* control, std::string name = {}) {
        auto* r = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        r->add_css_class("settings-row");
        if (!name.empty())
            r->set_name(name);
        auto* labels = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        labels->set_hexpand(true);
        labels->set_valign(Gtk::Align::CENTER);
        auto* t = Gtk::make_managed<Gtk::Label>(title_text);
        t->set_xalign(0);
        labels->append(*t);
        if (detail) {
            auto* d = Gtk::make_managed<Gtk::Label>(*detail);
            d->add_css_class("settings-detail");
            d->set_xalign(0);
            d->set_wrap(true);
            labels->append(*d);
        }
        r->append(*labels);
        if (control) {
            control->set_valign(Gtk::Align::CENTER);
            r->append(*control);
        }
        group.append(*r);
        return r;
    }

    struct Choice {
        std::string id;
        std::string label;
        bool selected = false;
        std::function<void()> chosen;
        std::optional<icons::IconName> icon;
    };

    // Exclusive choices side by side; a choice applies at once, also when already selected.
    Gtk::Box* segmented(std::vector<Choice> choices) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
        box->add_css_class("settings-segments");
        if (!choices.empty())
            box->set_name(choices.front().id + "-segments");
        for (auto& c : choices) {
            auto* b = Gtk::make_managed<Gtk::Button>();
            b->set_name(c.id);
            b->add_css_class("settings-segment");
            auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
            if (c.icon)
                content->append(*make_icon(*c.icon, 12));
            content->append(*Gtk::make_managed<Gtk::Label>(c.label));
            b->set_child(*content);
            set_accessible_label(*b, c.label);
            if (c.selected) {
                b->add_css_class("selected");
                set_accessible_selected(*b, true);
            }
            b->signal_clicked().connect([this, chosen = std::move(c.chosen)] {
                chosen();
                committed();
            });
            box->append(*b);
        }
        return box;
    }

    Gtk::Switch* make_toggle(const std::string& id, const std::string& label, bool on,
                             std::function<void(bool)> changed) {
        auto* s = Gtk::make_managed<Gtk::Switch>();
        s->set_name(id);
        s->set_active(on);
        set_accessible_label(*s, label);
        s->property_active().signal_changed().connect([this, s, changed = std::move(changed)] {
            changed(s->get_active());
            committed();
        });
        return s;
    }

    Gtk::Button* action(const std::string& id, const std::string& label,
                        std::function<void()> clicked) {
        auto* b = Gtk::make_managed<Gtk::Button>(label);
        b->set_name(id);
        b->add_css_class("settings-action");
        b->signal_clicked().connect([this, clicked = std::move(clicked)] {
            clicked();
            committed();
        });
        return b;
    }

    // Marks the edit and asks for the save.
    void edited() {
        panel().changed();
        panel().save();
    }

    // ---- the pages ----

    void appearance_page(Gtk::Box& into) {
        auto& p = panel();
        if (!p.settings)
            return;
        const auto& s = *p.settings;
        using model::ThemePreference;
        const auto mode_choice = [this](const char* label, ThemePreference value, bool selected,
                                        icons::IconName icon) {
            return Choice{label, label, selected,
                          [this, value] {
                              panel().settings->theme = value;
                              app.apply_settings_appearance();
                              edited();
                          },
                          icon};
        };
        auto* first = section(into, std::nullopt);
        row(*first, "Mode", settings::mode_summary(s.theme, app.appearance.dark),
            segmented({mode_choice("Light", ThemePreference::Light,
                                   s.theme == ThemePreference::Light, icons::IconName::kLight),
                       mode_choice("Dark", ThemePreference::Dark, s.theme == ThemePreference::Dark,
                                   icons::IconName::kDark),
                       mode_choice("System", ThemePreference::System,
                                   s.theme == ThemePreference::System, icons::IconName::kSystem)}),
            "settings-mode");

        auto* themes = section(into, std::string("Themes"));
        auto* pair = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        pair->set_homogeneous(true);
        pair->set_margin(12);
        pair->append(*theme_summary(false));
        pair->append(*theme_summary(true));
        themes->append(*pair);

        auto* display = section(into, std::string("Display"));
        using model::ListDensity;
        const auto density = [this](const char* id, const char* label, ListDensity value,
                                    bool selected) {
            return Choice{id, label, selected, [this, value] {
                              panel().settings->density = value;
                              edited();
                          }};
        };
        row(*display, "List density", std::string("How much of each message the list shows."),
            segmented({density("density-comfortable", "Comfortable", ListDensity::Comfortable,
                               s.density == ListDensity::Comfortable),
                       density("density-compact", "Compact", ListDensity::Compact,
                               s.density == ListDensity::Compact)}),
            "settings-density");
        const bool reduce = app.ports().platform.system_reduce_motion();
        auto* animations =
            make_toggle("animations", "Animations", !app.sidebar_pane.reduce_motion && !reduce,
                        [this](bool on) { app.sidebar_pane.reduce_motion = !on; });
        animations->set_sensitive(!reduce);
        row(*display, "Animations",
            std::string(reduce ? "Off while Reduce Motion is on"
                               : "Turn off to make every change instant."),
            animations, "settings-animations");
    }

    Gtk::Widget* theme_summary(bool dark) {
        const auto& p = panel();
        const auto custom = custom_themes();
        const auto offered = settings::summary_theme(dark, custom, app.palette_in_force(dark));
        (void)p;
        const bool in_use = app.appearance.dark == dark;
        auto* button = Gtk::make_managed<Gtk::Button>();
        const std::string id = dark ? "appearance-dark-theme" : "appearance-light-theme";
        button->set_name(id + "-row");
        button->add_css_class("settings-summary");
        set_accessible_label(*button, settings::summary_text(dark, offered.name, in_use));
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        auto* frame = Gtk::make_managed<Gtk::Box>();
        frame->add_css_class("settings-preview-frame");
        if (in_use)
            frame->add_css_class("in-use");
        frame->set_overflow(Gtk::Overflow::HIDDEN);
        frame->append(*make_theme_preview(offered.theme, 104));
        column->append(*frame);
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* labels = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        labels->set_hexpand(true);
        auto* mode = Gtk::make_managed<Gtk::Label>(dark ? "Dark" : "Light");
        mode->set_xalign(0);
        labels->append(*mode);
        auto* name = Gtk::make_managed<Gtk::Label>(offered.name);
        name->add_css_class("settings-detail");
        name->set_xalign(0);
        name->set_ellipsize(Pango::EllipsizeMode::END);
        labels->append(*name);
        line->append(*labels);
        line->append(*make_icon(icons::IconName::kChevronRight, 12));
        column->append(*line);
        button->set_child(*column);
        button->signal_clicked().connect([this, dark] {
            panel().set_page(SettingsSection::Appearance, dark ? "dark-theme" : "light-theme");
            committed();
        });
        return button;
    }

    void gallery_page_content(Gtk::Box& into, bool dark) {
        auto* search_row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        search_row->add_css_class("settings-search");
        search_row->append(*make_icon(icons::IconName::kSearch, 14));
        auto* search = Gtk::make_managed<Gtk::Entry>();
        search->set_name("theme-search");
        search->set_placeholder_text("Search themes");
        search->set_has_frame(false);
        search->set_hexpand(true);
        search->set_text(panel().theme_search);
        search_row->append(*search);
        auto* clear = Gtk::make_managed<Gtk::Button>();
        clear->set_name("clear-theme-search");
        clear->add_css_class("flat");
        clear->set_child(*make_icon(icons::IconName::kClose, 12));
        set_accessible_label(*clear, "Clear search");
        clear->signal_clicked().connect([search] {
            search->set_text("");
            search->grab_focus();
        });
        search_row->append(*clear);
        into.append(*search_row);

        grid = Gtk::make_managed<Gtk::FlowBox>();
        grid->set_name(dark ? "dark-theme-gallery" : "light-theme-gallery");
        grid->set_selection_mode(Gtk::SelectionMode::NONE);
        grid->set_homogeneous(true);
        grid->set_min_children_per_line(2);
        grid->set_max_children_per_line(4);
        grid->set_column_spacing(8);
        grid->set_row_spacing(8);
        into.append(*grid);
        no_match = Gtk::make_managed<Gtk::Label>("No matching themes.");
        no_match->add_css_class("settings-detail");
        into.append(*no_match);
        search->signal_changed().connect([this, search, dark] {
            panel().theme_search = search->get_text();
            fill_gallery(dark);
        });
        fill_gallery(dark);
    }

    void fill_gallery(bool dark) {
        if (!grid)
            return;
        while (auto* child = grid->get_first_child())
            grid->remove(*child);
        const auto cards = settings::gallery_cards(
            dark, custom_themes(), app.palette_in_force(dark), panel().theme_search);
        for (const auto& c : cards) {
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->set_name(c.id);
            button->add_css_class("settings-theme-card");
            set_accessible_label(*button, c.name);
            if (c.selected) {
                button->add_css_class("selected");
                set_accessible_selected(*button, true);
            }
            auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
            auto* frame = Gtk::make_managed<Gtk::Box>();
            frame->set_name("theme-card-preview" + c.id);
            frame->add_css_class("settings-preview-frame");
            frame->set_overflow(Gtk::Overflow::HIDDEN);
            frame->append(*make_theme_preview(c.theme, 90));
            column->append(*frame);
            auto* name = Gtk::make_managed<Gtk::Label>(c.name);
            name->add_css_class("settings-card-name");
            name->set_ellipsize(Pango::EllipsizeMode::END);
            column->append(*name);
            button->set_child(*column);
            button->signal_clicked().connect([this, dark, choice = c.choice] {
                app.settings_choose_palette(dark, choice);
                committed();
            });
            grid->append(*button);
        }
        no_match->set_visible(cards.empty());
    }

    void mail_page(Gtk::Box& into) {
        auto& p = panel();
        if (!p.preferences || !p.settings)
            return;
        const auto& prefs = *p.preferences;
        using wire::AfterTriage;
        using wire::MarkRead;
        auto* triage = section(into, std::string("Reading & Triage"));
        const auto after = [this, &prefs](const char* part, const char* label, AfterTriage v) {
            return Choice{std::string("after-triage-") + part, label, prefs.after_triage == v,
                          [this, v] {
                              panel().preferences->after_triage = v;
                              edited();
                          }};
        };
        row(*triage, "After Done, Archive or Trash", std::string("Where to go next."),
            segmented({after("next", "Next", AfterTriage::Next),
                       after("previous", "Previous", AfterTriage::Previous),
                       after("list", "List", AfterTriage::List)}));
        const auto read = [this, &prefs](const char* part, const char* label, MarkRead v) {
            return Choice{std::string("mark-read-") + part, label, prefs.mark_read == v, [this, v] {
                              panel().preferences->mark_read = v;
                              edited();
                          }};
        };
        const char* read_detail =
            prefs.mark_read == MarkRead::Opened    ? "As soon as a conversation opens."
            : prefs.mark_read == MarkRead::Delayed ? "Skimmed mail stays unread."
                                                   : "Stays unread until you mark it (U).";
        row(*triage, "Mark as read", std::string(read_detail),
            segmented({read("opened", "When Opened", MarkRead::Opened),
                       read("delayed", "After 3 Seconds", MarkRead::Delayed),
                       read("manually", "Manually", MarkRead::Manually)}));

        auto* composing = section(into, std::string("Composing"));
        const auto reply = [this, &prefs](const char* part, const char* label, bool all) {
            return Choice{std::string("default-reply-") + part, label,
                          prefs.default_reply_all == all, [this, all] {
                              panel().preferences->default_reply_all = all;
                              edited();
                          }};
        };
        row(*composing, "Default reply", std::string("What Return and the reply box start with."),
            segmented({reply("reply", "Reply", false), reply("reply-all", "Reply All", true)}));
        std::vector<Choice> undo;
        for (const auto& [seconds, label] : std::vector<std::pair<std::uint32_t, const char*>>{
                 {0, "Off"}, {5, "5s"}, {10, "10s"}, {20, "20s"}}) {
            undo.push_back(Choice{"undo-send-" + std::to_string(seconds), label,
                                  prefs.undo_send_seconds == seconds, [this, s = seconds] {
                                      panel().preferences->undo_send_seconds = s;
                                      edited();
                                  }});
        }
        row(*composing, "Undo Send", std::string("How long a sent message waits before it leaves."),
            segmented(std::move(undo)));

        auto* images = section(into, std::string("Images"));
        const auto& s = *p.settings;
        row(*images, "Sender logos", std::nullopt,
            segmented({Choice{"sender-logos-off", "Off", !s.sender_logos,
                              [this] {
                                  panel().settings->sender_logos = false;
                                  edited();
                              }},
                       Choice{"sender-logos-on", "On", s.sender_logos, [this] {
                                  panel().settings->sender_logos = true;
                                  edited();
                              }}}));
        row(*images, "Remote images", std::string("Senders can see when you open a message."),
            segmented({Choice{"images-block-default", "Block", !s.load_remote_images,
                              [this] {
                                  panel().settings->load_remote_images = false;
                                  edited();
                              }},
                       Choice{"images-load-default", "Load", s.load_remote_images, [this] {
                                  panel().settings->load_remote_images = true;
                                  edited();
                              }}}));
        for (const auto& sender : prefs.image_senders) {
            row(*images, sender, std::string("Images always load"),
                action("remove-image-sender-" + sender, "Remove", [this, sender] {
                    auto& list = panel().preferences->image_senders;
                    std::erase(list, sender);
                    edited();
                }));
        }
    }

    void notifications_page(Gtk::Box& into) {
        auto& p = panel();
        if (!p.preferences)
            return;
        const auto& prefs = *p.preferences;
        auto* group = section(into, std::nullopt);
        if (model_mode() == "gmail") {
            std::vector<Choice> choices;
            for (const auto& [value, label] : std::vector<std::pair<std::string, std::string>>{
                     {"off", "Off"}, {"important", "Important"}, {"all", "All"}}) {
                const bool selected = value == "off"
                                          ? !prefs.notifications
                                          : prefs.notifications && prefs.notify_for == value;
                choices.push_back(Choice{"notify-" + value, label, selected, [this, value] {
                                             app.settings_choose_notifications(value);
                                         }});
            }
            row(*group, "Notify me about", std::string("Desktop notifications for new mail."),
                segmented(std::move(choices)));
        }
        using wire::BadgeCount;
        const auto badge = [this, &prefs](const char* part, const char* label, BadgeCount v) {
            return Choice{std::string("badge-") + part, label, prefs.badge == v, [this, v] {
                              panel().preferences->badge = v;
                              edited();
                          }};
        };
        row(*group, "Dock badge", std::string("Unread count on the Dock icon."),
            segmented({badge("off", "Off", BadgeCount::Off),
                       badge("important", "Important", BadgeCount::Important),
                       badge("all", "All", BadgeCount::All)}));
    }

    // The custom theme files of the data folder's "Themes", read again each time a page draws.
    std::vector<parvex_theme::custom::CustomTheme> custom_themes() const {
        return parvex_theme::custom::list(std::filesystem::path(app.ports().bridge.data_dir()) /
                                          "Themes");
    }

    std::string model_mode() const { return app.snapshot ? app.snapshot->mode : std::string(); }

    void writing_page(Gtk::Box& into) {
        auto& p = panel();
        if (!p.preferences)
            return;
        auto* group = section(into, std::string("Signature"),
                              std::string("Added to new messages for this account."));
        auto* block = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        block->set_margin(12);
        auto* area = Gtk::make_managed<Gtk::TextView>();
        area->set_name("settings-signature");
        area->add_css_class("settings-textarea");
        area->set_size_request(-1, 104);
        area->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
        set_accessible_label(*area, "Signature");
        area->get_buffer()->set_text(p.signature);
        area->set_sensitive(!p.wanted_account);
        area->get_buffer()->signal_changed().connect([this, area] {
            panel().signature = area->get_buffer()->get_text();
            panel().changed();
            // Typing is saved once it pauses for half a second.
            signature_save.disconnect();
            signature_save = Glib::signal_timeout().connect(
                [this] {
                    panel().save();
                    committed();
                    return false;
                },
                500);
        });
        block->append(*area);
        group->append(*block);
        row(*group, "Include in replies and forwards", std::nullopt,
            make_toggle("signature-replies", "Include in replies and forwards",
                        p.preferences->signature_replies,
                        [this](bool on) {
                            panel().preferences->signature_replies = on;
                            edited();
                        }),
            "settings-signature-replies");
    }

    void drafts_page(Gtk::Box& into) {
        auto& p = panel();
        if (!p.preferences)
            return;
        auto* group = section(into, std::nullopt);
        if (model_mode() == "demo") {
            auto* note = Gtk::make_managed<Gtk::Label>(
                "Demo drafts stay on this Mac. Connect Gmail to choose whether to sync drafts "
                "with your account.");
            note->add_css_class("settings-note");
            note->set_wrap(true);
            note->set_xalign(0);
            group->append(*note);
            return;
        }
        const bool sync = p.preferences->sync_drafts;
        row(*group, "Where drafts live",
            std::string("Edits made in both places are kept as separate copies."),
            segmented({Choice{"draft-sync-off", "On This Mac", !sync,
                              [this] {
                                  panel().preferences->sync_drafts = false;
                                  edited();
                              }},
                       Choice{"draft-sync-on", "Sync with Gmail", sync, [this] {
                                  panel().preferences->sync_drafts = true;
                                  edited();
                              }}}));
    }

    void build_page() {
        grid = nullptr;
        no_match = nullptr;
        signature_save.disconnect();
        page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
        page->set_name("settings-page");
        page->set_margin(24);
        page->set_margin_top(8);
        auto& p = panel();
        switch (p.section) {
            case SettingsSection::Appearance:
                if (p.page == "light-theme" || p.page == "dark-theme")
                    gallery_page_content(*page, p.page == "dark-theme");
                else
                    appearance_page(*page);
                break;
            case SettingsSection::Mail: {
                const auto tab = mail_tab_page(p.page);
                if (tab == "notifications")
                    notifications_page(*page);
                else if (tab == "general")
                    mail_page(*page);
                break;
            }
            case SettingsSection::Writing:
                if (p.page == "drafts")
                    drafts_page(*page);
                else
                    writing_page(*page);
                break;
            case SettingsSection::Accounts:
            case SettingsSection::Advanced:
            case SettingsSection::About:
                break;
        }
        scroll->set_child(*page);
        scroll->get_vadjustment()->set_value(0);
    }

    void sync() {
        if (!window || !window->get_visible())
            return;
        auto next = settings_model(app);
        if (shown && *shown == next)
            return;
        const bool page_changed =
            !shown || shown->section != next.section || shown->page != next.page;
        // Keyboard focus stays on the control of the same name across a rebuild.
        std::string focused;
        if (auto* f = window->get_focus())
            focused = f->get_name();
        auto& p = panel();
        for (auto& [button, tab] : tabs) {
            const bool active = settings_tab_active(p, tab->section, tab->page);
            if (active)
                button->add_css_class("active");
            else
                button->remove_css_class("active");
            set_accessible_selected(*button, active);
        }
        title->set_text(settings_title(p));
        back->set_visible(gallery_page(p));
        const bool per_account =
            p.section == SettingsSection::Writing || p.section == SettingsSection::Mail;
        subtitle->set_visible(per_account && app.snapshot);
        if (app.snapshot)
            subtitle->set_text(app.snapshot->mode == "demo" ? "Demo mailbox"
                                                            : app.snapshot->address);
        error_bar->set_visible(!next.error.empty());
        error_text->set_text(next.error);
        retry->set_visible(next.retry);
        header->set_visible(!next.locked);
        scroll->set_visible(!next.locked);
        lock->set_visible(next.locked);
        lock->set_text(next.lock_note);
        const bool only_search = shown && !page_changed && gallery_page(p) &&
                                 shown->light_in_force == next.light_in_force &&
                                 shown->dark_in_force == next.dark_in_force;
        shown = std::move(next);
        if (only_search)
            return;
        // A gallery's grid follows a new choice without losing the search field.
        if (!page_changed && gallery_page(p) && grid) {
            fill_gallery(p.page == "dark-theme");
        } else {
            build_page();
        }
        if (!page_changed && !focused.empty()) {
            if (auto* again = find_named(*window, focused))
                again->grab_focus();
        } else if (page_changed) {
            if (gallery_page(p)) {
                if (auto* search = find_named(*window, "theme-search"))
                    search->grab_focus();
            }
        }
    }

    static Gtk::Widget* find_named(Gtk::Widget& root, const std::string& name) {
        if (std::string(root.get_name()) == name)
            return &root;
        for (auto* c = root.get_first_child(); c; c = c->get_next_sibling()) {
            if (auto* found = find_named(*c, name))
                return found;
        }
        return nullptr;
    }
};

SettingsWindow::SettingsWindow(app::MailApp& app) : state_(std::make_unique<State>(app)) {}

SettingsWindow::~SettingsWindow() {
    if (state_->window)
        state_->window->set_visible(false);
}

void SettingsWindow::present(bool take_focus) {
    auto& s = *state_;
    if (!s.window)
        s.build();
    if (take_focus)
        s.window->present();
    else
        s.window->set_visible(true);
    s.sync();
}

void SettingsWindow::close() {
    if (state_->window)
        state_->window->set_visible(false);
}

Gtk::Window* SettingsWindow::window() {
    auto& w = state_->window;
    return w && w->get_visible() ? w.get() : nullptr;
}

void SettingsWindow::sync() {
    state_->sync();
}

}  // namespace parvex_client::ui
