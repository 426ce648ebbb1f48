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

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_base/json_read.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/settings/licences.hpp"
#include "parvex_client/settings/settings_pages.hpp"
#include "parvex_client/settings/settings_panel.hpp"
#include "parvex_client/settings/theme_gallery.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "parvex_client/ui/kit/avatar.hpp"
#include "parvex_client/ui/palette.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_protocol/splits.hpp"
#include "parvex_theme/builtin.hpp"
#include "parvex_theme/resolve.hpp"

namespace parvex_client::ui {
namespace {

using settings::SettingsPanel;
using settings::SettingsSection;
namespace wire = parvex_protocol::snapshot;

// Where the About page's links lead.
constexpr const char* kPrivacyPolicyUrl = "https://parvex.example/privacy";
constexpr const char* kSupportMailto = "mailto:support@parvex.example";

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
.settings-field { background-color: @control; border-radius: 8px; min-height: 28px; }
.settings-google { border-radius: 9999px; padding: 0 14px; font-weight: 500;
                   background-color: @raised; color: @text; border: 1px solid @line; }
.settings-google:active { opacity: 0.8; }
.settings-google:disabled { opacity: 0.5; }
.settings-google-mark { font-weight: 700; color: @accent; }
.settings-account { background: none; border: none; box-shadow: none; padding: 4px 4px;
                    border-radius: 8px; min-height: 40px; color: @text; }
.settings-account:hover { background-color: @hover; }
.settings-link { background: none; border: none; box-shadow: none; border-radius: 0;
                 padding: 8px 12px; min-height: 32px; color: @text; }
.settings-link:hover { background-color: @hover; }
.settings-link + .settings-link { border-top: 1px solid @line; }
.settings-product { font-size: 20px; font-weight: 600; }
.settings-back { min-height: 26px; padding: 0 8px; margin-left: -8px; background: none;
                 border: none; box-shadow: none; color: @text_secondary; }
.settings-licence-row { min-height: 44px; border-radius: 10px; padding: 0 12px; background: none;
                        border: none; box-shadow: none; color: @text; }
.settings-licence-row:hover { background-color: @hover; }
.settings-file-name { font-size: 12px; font-weight: 500; color: @text_secondary; padding: 0 4px; }
.settings-licence-text { padding: 16px; border-radius: 18px; border: 1px solid @line;
                         background-color: @canvas; }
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
    // What the Accounts and Advanced pages show of the snapshot.
    std::vector<parvex_protocol::snapshot::AccountSummary> accounts;
    parvex_protocol::snapshot::Capabilities capabilities;
    bool connected = false;
    bool busy = false;
    bool photo_reconnect = false;
    std::optional<parvex_protocol::snapshot::ConnectOperation> sign_in;
    parvex_protocol::snapshot::SyncStatus sync_status;
    parvex_protocol::CacheSettings cache_settings;
    parvex_protocol::snapshot::CacheStatus cache_status;
    std::optional<std::string> other_account;
    // The split and sender forms' state (their typed texts stay out: typing never redraws).
    std::optional<std::string> editing_split;
    bool split_hide_empty = false;
    bool sender_is_domain = false;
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
        const auto& s = *app.snapshot;
        m.mode = s.mode;
        m.address = s.address;
        m.accounts = s.accounts;
        m.capabilities = s.capabilities;
        m.connected = s.connected;
        m.busy = s.busy;
        m.photo_reconnect = s.profile_photo_reconnect;
        m.sign_in = s.operation;
        m.sync_status = s.sync_status;
        m.cache_settings = s.cache_settings;
        m.cache_status = s.cache_status;
    }
    m.other_account = panel.other_account;
    m.editing_split = panel.editing_split;
    m.split_hide_empty = panel.split_hide_empty;
    m.sender_is_domain = panel.sender_is_domain;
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
                if (keyval == GDK_KEY_Escape && panel().section == SettingsSection::About) {
                    if (auto target = settings::back_detail(panel().page)) {
                        panel().set_page(SettingsSection::About, *target);
                        committed();
                        return true;
                    }
                }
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

    // An action with its icon before the label.
    Gtk::Button* action(const std::string& id, const std::string& label, icons::IconName icon,
                        std::function<void()> clicked) {
        auto* b = action(id, label, std::move(clicked));
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        content->append(*make_icon(icon, 12));
        content->append(*Gtk::make_managed<Gtk::Label>(label));
        b->set_child(*content);
        set_accessible_label(*b, label);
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
                "Demo drafts stay on this computer. Connect Gmail to choose whether to sync drafts "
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
            segmented({Choice{"draft-sync-off", "On This Computer", !sync,
                              [this] {
                                  panel().preferences->sync_drafts = false;
                                  edited();
                              }},
                       Choice{"draft-sync-on", "Sync with Gmail", sync, [this] {
                                  panel().preferences->sync_drafts = true;
                                  edited();
                              }}}));
    }

    // ---- Accounts ----

    // The sign-in button: a pill that starts Google sign-in, with its waiting note.
    Gtk::Box* sign_in_button(const std::string& id, int height) {
        const auto& s = *app.snapshot;
        const bool waiting = settings::sign_in_waiting(s);
        const auto& p = panel();
        const bool disabled =
            waiting || !s.capabilities.can_connect_gmail || p.switching_account || p.operation_busy;
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_name(id);
        button->add_css_class("settings-google");
        button->set_size_request(height * 9 / 2, height);
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        content->set_halign(Gtk::Align::CENTER);
        auto* mark = Gtk::make_managed<Gtk::Label>("G");
        mark->add_css_class("settings-google-mark");
        content->append(*mark);
        content->append(*Gtk::make_managed<Gtk::Label>("Sign in with Google"));
        button->set_child(*content);
        set_accessible_label(*button, waiting ? "Waiting for Google…" : "Sign in with Google");
        button->set_sensitive(!disabled);
        button->signal_clicked().connect([this] {
            // The sign-in is MailApp's: the panel itself does not turn busy.
            app.prepare_account_connection(false);
            committed();
        });
        line->append(*button);
        if (waiting) {
            auto* note = Gtk::make_managed<Gtk::Label>("Waiting for Google…");
            note->add_css_class("settings-detail");
            line->append(*note);
        }
        return line;
    }

    void accounts_page(Gtk::Box& into) {
        if (!app.snapshot) {
            auto* loading = Gtk::make_managed<Gtk::Label>("Loading accounts…");
            loading->add_css_class("settings-detail");
            loading->set_xalign(0);
            into.append(*loading);
            return;
        }
        const auto& s = *app.snapshot;
        const auto& p = panel();
        const bool locked = settings::accounts_locked(s, p.switching_account, p.operation_busy);
        auto* mailboxes = section(into, std::string("Mailboxes"));
        const auto rows = settings::mailbox_rows(s);
        if (rows.empty()) {
            auto* summary = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
            summary->add_css_class("settings-row");
            summary->set_name("account-summary");
            summary->set_size_request(-1, 60);
            const bool gmail = s.mode == "gmail";
            summary->append(*kit::make_avatar(gmail ? s.address : "Google", gmail ? s.address : "",
                                              gmail ? s.account_avatar_png : std::nullopt, 32));
            auto* labels = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            labels->set_valign(Gtk::Align::CENTER);
            auto* name = Gtk::make_managed<Gtk::Label>(gmail ? s.address : "Connect Gmail");
            name->set_xalign(0);
            labels->append(*name);
            if (auto hint = settings::summary_hint(s)) {
                auto* d = Gtk::make_managed<Gtk::Label>(*hint);
                d->add_css_class("settings-detail");
                d->set_xalign(0);
                labels->append(*d);
            }
            summary->append(*labels);
            mailboxes->append(*summary);
        }
        for (const auto& r : rows) {
            auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            line->add_css_class("settings-row");
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->set_name("account-" + r.account_id);
            button->add_css_class("settings-account");
            button->set_hexpand(true);
            if (r.current)
                button->add_css_class("selected");
            set_accessible_label(*button, r.label);
            set_accessible_selected(*button, r.current);
            auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
            std::optional<std::string> photo;
            for (const auto& a : s.accounts) {
                if (a.id == r.account_id)
                    photo = a.avatar_png;
            }
            content->append(*kit::make_avatar(r.label, r.label, photo, 28));
            auto* label = Gtk::make_managed<Gtk::Label>(r.label);
            label->set_xalign(0);
            label->set_hexpand(true);
            label->set_ellipsize(Pango::EllipsizeMode::END);
            content->append(*label);
            if (r.current)
                content->append(*make_icon(icons::IconName::kDone, 14));
            button->set_child(*content);
            button->signal_clicked().connect([this, id = r.account_id] {
                app.choose_account(id);
                committed();
            });
            line->append(*button);
            if (r.settings_button) {
                auto* settings_button = action(
                    "account-settings-" + r.account_id, "Settings", [this, id = r.account_id] {
                        panel().set_page(SettingsSection::Writing, "general");
                        app.show_settings_of(id);
                    });
                settings_button->set_size_request(72, -1);
                settings_button->set_sensitive(!locked);
                line->append(*settings_button);
            }
            mailboxes->append(*line);
        }

        if (s.mode == "gmail") {
            auto* manage = section(into, std::string("Manage"));
            auto* again = action("sign-in-again", "Sign In Again", icons::IconName::kKey,
                                 [this] { app.prepare_account_connection(true); });
            again->set_sensitive(s.capabilities.can_connect_gmail && !locked);
            row(*manage, "Sign in to Google again", settings::sign_in_again_hint(s), again);
            row(*manage, "Add another account",
                std::string("Sign in with a second Google account."),
                sign_in_button("add-account", 32));
            auto* disconnect =
                action("disconnect", "Disconnect", icons::IconName::kSignOut, [this] {
                    const auto open = app.account_id.value_or("");
                    app.settings_operation("account.disconnect",
                                           nlohmann::json{{"accountId", open}});
                });
            disconnect->set_sensitive(!locked);
            row(*manage, "Disconnect Gmail",
                std::string("Cached mail and drafts stay on this computer."), disconnect);
        } else {
            auto* add = section(into, std::nullopt);
            row(*add, "Add your Google account", std::string("Sign-in opens in your browser."),
                sign_in_button("connect-gmail", 32));
        }
    }

    // ---- Inbox Splits ----

    Gtk::Entry* text_field(const std::string& id, const std::string& label, const std::string& text,
                           bool disabled, std::function<void(const std::string&)> changed) {
        auto* entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_name(id);
        entry->add_css_class("settings-field");
        entry->set_placeholder_text(label);
        entry->set_text(text);
        entry->set_sensitive(!disabled);
        entry->set_hexpand(true);
        set_accessible_label(*entry, label);
        // Typing stays in the panel's field; nothing is saved until the form's button.
        entry->signal_changed().connect(
            [entry, changed = std::move(changed)] { changed(entry->get_text()); });
        return entry;
    }

    Gtk::Button* icon_action(const std::string& id, const std::string& hint, icons::IconName icon,
                             bool enabled, std::function<void()> clicked) {
        auto* b = Gtk::make_managed<Gtk::Button>();
        b->set_name(id);
        b->add_css_class("settings-action");
        b->set_child(*make_icon(icon, 12));
        b->set_tooltip_text(hint);
        set_accessible_label(*b, hint);
        b->set_sensitive(enabled);
        b->signal_clicked().connect([this, clicked = std::move(clicked)] {
            clicked();
            committed();
        });
        return b;
    }

    void rules_page(Gtk::Box& into) {
        auto& p = panel();
        if (!p.preferences)
            return;
        const bool locked = p.locked();
        auto* group = section(
            into, std::nullopt,
            std::string("Use words, from:, domain:, subject:, label:, is:unread, is:starred, "
                        "is:newsletter, is:notification, has:attachment, has:invite or "
                        "date filters."));
        const auto& splits = p.preferences->splits;
        for (std::size_t i = 0; i < splits.size(); ++i) {
            const auto& split = splits[i];
            auto* controls = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
            controls->append(*action("split-edit-" + split.id, "Edit", [this, split] {
                auto& panel_state = panel();
                panel_state.editing_split = split.id;
                panel_state.split_hide_empty = split.hide_empty;
                panel_state.split_name = split.name;
                panel_state.split_query = split.query;
                panel_state.redraw();
            }));
            controls->append(
                *icon_action("split-up-" + split.id, "Move Split Up", icons::IconName::kChevronUp,
                             i > 0, [this, id = split.id] {
                                 if (settings::move_split(*panel().preferences, id, -1))
                                     edited();
                             }));
            controls->append(*icon_action(
                "split-down-" + split.id, "Move Split Down", icons::IconName::kChevronDown,
                i + 1 < splits.size(), [this, id = split.id] {
                    if (settings::move_split(*panel().preferences, id, +1))
                        edited();
                }));
            controls->append(*action("split-delete-" + split.id, "Remove", [this, id = split.id] {
                settings::remove_split(*panel().preferences, id);
                edited();
            }));
            row(*group, split.name, settings::split_detail(split), controls);
        }

        auto* form = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        form->set_margin(12);
        form->append(*text_field("split-name", "Split name", p.split_name, locked,
                                 [this](const std::string& t) { panel().split_name = t; }));
        form->append(*text_field("split-query", "Split query", p.split_query, locked,
                                 [this](const std::string& t) { panel().split_query = t; }));
        auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        buttons->set_hexpand(true);
        buttons->append(*action("split-save", p.editing_split ? "Save Split" : "Add Split", [this] {
            auto& panel_state = panel();
            parvex_protocol::splits::SplitSaveParams params;
            params.account_id = panel_state.shown_account().value_or("");
            params.split.id = panel_state.editing_split.value_or(
                settings::new_split_id(std::chrono::system_clock::now()));
            params.split.name = panel_state.split_name;
            params.split.query = panel_state.split_query;
            params.split.hide_empty = panel_state.split_hide_empty;
            app.settings_operation("split.save", parvex_base::json::to_value(params));
        }));
        if (p.editing_split) {
            buttons->append(*action("split-cancel", "Cancel", [this] {
                auto& panel_state = panel();
                panel_state.editing_split.reset();
                panel_state.split_name.clear();
                panel_state.split_query.clear();
                panel_state.redraw();
            }));
        }
        bottom->append(*buttons);
        auto* hide_label = Gtk::make_managed<Gtk::Label>("Hide when empty");
        hide_label->add_css_class("settings-detail");
        bottom->append(*hide_label);
        auto* hide =
            make_toggle("split-hide-empty", "Hide when empty", p.split_hide_empty, [this](bool on) {
                panel().split_hide_empty = on;
                panel().redraw();
            });
        hide->set_sensitive(!locked);
        bottom->append(*hide);
        form->append(*bottom);
        group->append(*form);
    }

    // ---- Blocked Senders ----

    void blocked_page(Gtk::Box& into) {
        auto& p = panel();
        if (!p.preferences)
            return;
        auto* group = section(into, std::nullopt);
        const auto by = [this](const char* id, const char* label, bool domain) {
            return Choice{id, label, panel().sender_is_domain == domain, [this, domain] {
                              auto& panel_state = panel();
                              panel_state.sender_is_domain = domain;
                              if (domain && panel_state.sender.find('@') != std::string::npos)
                                  panel_state.sender = settings::domain_part(panel_state.sender);
                              panel_state.redraw();
                          }};
        };
        row(*group, "Block by", std::string("Matching mail moves to Spam."),
            segmented({by("block-address", "Address", false), by("block-domain", "Domain", true)}));
        auto* form = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        form->set_margin(12);
        const bool busy = app.snapshot && app.snapshot->busy;
        auto* block = action("block-save", "Block Sender", [this] {
            auto& panel_state = panel();
            nlohmann::json params{{"accountId", panel_state.shown_account().value_or("")},
                                  {"kind", panel_state.sender_is_domain ? "domain" : "address"},
                                  {"value", panel_state.sender}};
            app.settings_operation("sender.block", std::move(params));
        });
        block->set_sensitive(settings::can_block(p.sender, busy));
        auto* field = text_field("block-value", "Blocked sender", p.sender, p.locked(),
                                 [this, block, busy](const std::string& t) {
                                     panel().sender = t;
                                     block->set_sensitive(settings::can_block(t, busy));
                                 });
        field->set_placeholder_text(p.sender_is_domain ? "example.com" : "name@example.com");
        form->append(*field);
        form->append(*block);
        group->append(*form);
        for (const auto& rule : p.preferences->blocked_senders) {
            const bool domain = rule.kind == parvex_protocol::snapshot::SenderRuleKind::Domain;
            row(*group, rule.value, std::string(domain ? "Domain" : "Address"),
                action("unblock-" + rule.value, "Unblock", [this, rule] {
                    settings::unblock(*panel().preferences, rule);
                    edited();
                }));
        }
    }

    // ---- Advanced ----

    void advanced_page(Gtk::Box& into) {
        auto& p = panel();
        // Updates come from the distribution's packages: the switch shows off and cannot change.
        auto* updates = section(into, std::string("Updates"));
        auto* checks = make_toggle("automatic-update-checks", "Automatically check for updates",
                                   false, [](bool) {});
        checks->set_sensitive(false);
        row(*updates, "Check for updates automatically",
            std::string("Updates come with your system's packages."), checks);

        if (!app.snapshot || (p.other_account && !p.settings))
            return;
        const auto& s = *app.snapshot;
        std::string mode = s.mode;
        if (p.other_account) {
            for (const auto& a : s.accounts) {
                if (a.id == *p.other_account)
                    mode = a.mode;
            }
        }
        auto* offline = section(into, std::string("Offline mail"));
        if (mode == "demo") {
            auto* note = Gtk::make_managed<Gtk::Label>(
                "The demo mailbox is saved on this computer. Connect a Gmail account to manage "
                "offline downloads.");
            note->add_css_class("settings-note");
            note->set_wrap(true);
            note->set_xalign(0);
            offline->append(*note);
            return;
        }
        const auto cache = s.cache_settings;
        const auto status = s.cache_status;
        std::vector<Choice> ranges;
        for (const auto& [range, label] :
             std::vector<std::pair<parvex_protocol::OfflineRange, const char*>>{
                 {parvex_protocol::OfflineRange::days(30), "30 Days"},
                 {parvex_protocol::OfflineRange::days(90), "90 Days"},
                 {parvex_protocol::OfflineRange::days(365), "1 Year"},
                 {parvex_protocol::OfflineRange::all(), "All"}}) {
            ranges.push_back(Choice{settings::range_id(range), label, cache.range == range,
                                    [this, chosen = range, cache] {
                                        if (chosen == cache.range)
                                            return;  // the current range: nothing to send
                                        send_cache_set(chosen, cache.paused);
                                    }});
        }
        row(*offline, "Keep mail offline for", std::string("How far back to download."),
            segmented(std::move(ranges)));
        row(*offline, "Older mail downloads",
            settings::offline_detail(status.message, status.used_bytes),
            action("cache-pause", cache.paused ? "Resume" : "Pause",
                   [this, cache] { send_cache_set(cache.range, !cache.paused); }));
        std::vector<Choice> limits;
        for (const auto& limit : settings::kStorageLimits) {
            const auto bytes = limit.mebibytes * settings::kMebibyte;
            limits.push_back(
                Choice{"cache-limit-" + std::to_string(limit.mebibytes), limit.label,
                       status.max_bytes == bytes, [this, bytes] {
                           app.settings_operation(
                               "cache.limit",
                               nlohmann::json{{"accountId", panel().shown_account().value_or("")},
                                              {"bytes", bytes}});
                       }});
        }
        row(*offline, "Storage limit",
            std::string("Oldest downloads are removed first. Originals stay in Gmail."),
            segmented(std::move(limits)));
        if (!p.settings)
            return;
        using parvex_protocol::snapshot::AttachmentDownloads;
        const bool downloads = p.settings->attachment_downloads != AttachmentDownloads::Never;
        row(*offline, "Download attachments",
            std::string("When you open a conversation, so its files open at once and offline."),
            segmented({Choice{"attachment-downloads-off", "Off", !downloads,
                              [this] {
                                  panel().settings->attachment_downloads =
                                      AttachmentDownloads::Never;
                                  edited();
                              }},
                       Choice{"attachment-downloads-on", "On", downloads, [this] {
                                  panel().settings->attachment_downloads =
                                      AttachmentDownloads::Unmetered;
                                  edited();
                              }}}));
        if (downloads) {
            std::vector<Choice> sizes;
            for (const auto& limit : settings::kAttachmentLimits) {
                sizes.push_back(Choice{"attachment-download-bytes-" + std::to_string(limit.bytes),
                                       limit.label,
                                       p.settings->attachment_download_bytes == limit.bytes,
                                       [this, bytes = limit.bytes] {
                                           panel().settings->attachment_download_bytes = bytes;
                                           edited();
                                       }});
            }
            row(*offline, "Largest attachment",
                std::string("Larger files download when you open them."),
                segmented(std::move(sizes)));
        }
    }

    void send_cache_set(const parvex_protocol::OfflineRange& range, bool paused) {
        parvex_protocol::accounts::CacheSetParams params;
        params.account_id = panel().shown_account().value_or("");
        params.range = range;
        params.paused = paused;
        app.settings_operation("cache.set", parvex_base::json::to_value(params));
    }

    // ---- About and the licences ----

    static const settings::Licences& licences() {
        static const settings::Licences loaded = [] {
            std::optional<std::filesystem::path> program;
            std::error_code error;
            const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
            if (!error)
                program = self;
            return settings::load_licences_from_paths(
                settings::licence_paths(program, PARVEX_LICENCES_BUILD_FOLDER));
        }();
        return loaded;
    }

    Gtk::Button* link_row(Gtk::Box& group, const std::string& id, const std::string& label,
                          icons::IconName icon, std::function<void()> clicked) {
        auto* b = Gtk::make_managed<Gtk::Button>();
        b->set_name(id);
        b->add_css_class("settings-link");
        set_accessible_label(*b, label);
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* text = Gtk::make_managed<Gtk::Label>(label);
        text->set_xalign(0);
        text->set_hexpand(true);
        content->append(*text);
        content->append(*make_icon(icon, 12));
        b->set_child(*content);
        b->signal_clicked().connect([this, clicked = std::move(clicked)] {
            clicked();
            committed();
        });
        group.append(*b);
        return b;
    }

    void about_page(Gtk::Box& into) {
        auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
        top->set_margin_start(4);
        top->set_margin_end(4);
        auto* icon = make_icon(icons::IconName::kInboxFill, 64);
        icon->set_name("about-icon");
        top->append(*icon);
        auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        names->set_hexpand(true);
        names->set_valign(Gtk::Align::CENTER);
        auto* product = Gtk::make_managed<Gtk::Label>("Parvex");
        product->add_css_class("settings-product");
        product->set_xalign(0);
        names->append(*product);
        auto* version = Gtk::make_managed<Gtk::Label>(settings::version_text(PARVEX_VERSION, ""));
        version->set_name("about-version");
        version->add_css_class("settings-detail");
        version->set_xalign(0);
        names->append(*version);
        top->append(*names);
        into.append(*top);

        auto* group = section(into, std::nullopt);
        link_row(*group, "privacy-policy", "Privacy Policy", icons::IconName::kOpenWeb,
                 [this] { app.ports().platform.open_url(kPrivacyPolicyUrl); });
        link_row(*group, "contact-support", "Contact Support", icons::IconName::kMessage,
                 [this] { app.ports().platform.open_url(kSupportMailto); });
        link_row(*group, "open-source-licenses", "Open Source Licenses",
                 icons::IconName::kChevronRight,
                 [this] { panel().set_page(SettingsSection::About, "licenses"); });
    }

    Gtk::Button* back_button(const std::string& id, const std::string& label,
                             const std::string& target) {
        auto* b = Gtk::make_managed<Gtk::Button>();
        b->set_name(id);
        b->add_css_class("settings-back");
        b->set_halign(Gtk::Align::START);
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        content->append(*make_icon(icons::IconName::kBack, 12));
        content->append(*Gtk::make_managed<Gtk::Label>(label));
        b->set_child(*content);
        b->signal_clicked().connect([this, target] {
            panel().set_page(SettingsSection::About, target);
            committed();
        });
        return b;
    }

    void licence_heading(Gtk::Box& into, const std::string& title_text,
                         const std::string& subtitle_text) {
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        auto* t = Gtk::make_managed<Gtk::Label>(title_text);
        t->add_css_class("settings-product");
        t->set_xalign(0);
        t->set_wrap(true);
        column->append(*t);
        auto* s = Gtk::make_managed<Gtk::Label>(subtitle_text);
        s->add_css_class("settings-detail");
        s->set_xalign(0);
        column->append(*s);
        into.append(*column);
    }

    void licences_list_page(Gtk::Box& into) {
        const auto& all = licences();
        auto* root = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        root->set_name("open-source-licenses");
        root->append(*back_button("licenses-back", "About", "general"));
        licence_heading(
            *root, "Open Source Licenses",
            std::to_string(all.components.size()) + " components ship with Parvex for Linux.");
        if (all.components.empty()) {
            auto* none = Gtk::make_managed<Gtk::Label>(
                "Open source licenses are not bundled in this build.");
            none->add_css_class("settings-detail");
            none->set_xalign(0);
            root->append(*none);
            into.append(*root);
            return;
        }
        auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        list->set_name("open-source-licenses-list");
        for (std::size_t i = 0; i < all.components.size(); ++i)
            list->append(*licence_row(i));
        root->append(*list);
        into.append(*root);
    }

    Gtk::Button* licence_row(std::size_t i) {
        const auto& c = licences().components[i];
        auto* b = Gtk::make_managed<Gtk::Button>();
        b->set_name("license-row-" + std::to_string(i));
        b->add_css_class("settings-licence-row");
        set_accessible_label(*b, c.name + " " + c.version + ", " + c.license);
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
        auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        names->set_hexpand(true);
        auto* name = Gtk::make_managed<Gtk::Label>(c.name);
        name->set_xalign(0);
        names->append(*name);
        auto* version = Gtk::make_managed<Gtk::Label>(c.version);
        version->add_css_class("settings-detail");
        version->set_ellipsize(Pango::EllipsizeMode::END);
        version->set_xalign(0);
        names->append(*version);
        content->append(*names);
        auto* licence = Gtk::make_managed<Gtk::Label>(c.license);
        licence->add_css_class("settings-detail");
        licence->set_ellipsize(Pango::EllipsizeMode::END);
        licence->set_max_width_chars(40);
        content->append(*licence);
        content->append(*make_icon(icons::IconName::kChevronRight, 12));
        b->set_child(*content);
        b->signal_clicked().connect([this, i] {
            panel().set_page(SettingsSection::About, "license-" + std::to_string(i));
            committed();
        });
        return b;
    }

    void licence_page(Gtk::Box& into, std::uint64_t index) {
        const auto& all = licences();
        if (index >= all.components.size())
            return;
        const auto& c = all.components[index];
        auto* root = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
        root->set_name("open-source-license");
        auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        top->append(*back_button("license-back", "Open Source Licenses", "licenses"));
        licence_heading(*top, c.name, c.version + " · " + c.license);
        root->append(*top);
        for (const auto& file : c.files) {
            auto* block = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
            if (c.files.size() > 1) {
                auto* name = Gtk::make_managed<Gtk::Label>(file.name);
                name->add_css_class("settings-file-name");
                name->set_xalign(0);
                block->append(*name);
            }
            auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
            box->add_css_class("settings-licence-text");
            auto* text = Gtk::make_managed<Gtk::Label>(
                file.text < all.texts.size() ? all.texts[file.text] : std::string());
            text->add_css_class("settings-detail");
            text->set_wrap(true);
            text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
            text->set_xalign(0);
            text->set_selectable(true);
            box->append(*text);
            block->append(*box);
            root->append(*block);
        }
        into.append(*root);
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
                else if (tab == "rules")
                    rules_page(*page);
                else if (tab == "blocked")
                    blocked_page(*page);
                else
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
                accounts_page(*page);
                break;
            case SettingsSection::Advanced:
                advanced_page(*page);
                break;
            case SettingsSection::About:
                if (p.page == "licenses")
                    licences_list_page(*page);
                else if (auto index = settings::licence_page_index(p.page))
                    licence_page(*page, *index);
                else
                    about_page(*page);
                break;
        }
        scroll->set_child(*page);
        scroll->get_vadjustment()->set_value(0);
    }

    void sync() {
        if (!window || !window->get_visible())
            return;
        if (app.snapshot && app.snapshot->mode == "demo" &&
            app.snapshot->capabilities.can_connect_gmail) {
            // The main window shows the welcome page with its sign-in: settings wait for it.
            window->set_visible(false);
            return;
        }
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
