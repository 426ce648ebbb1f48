#include "parvex_client/ui/settings/welcome_page.hpp"

#include <gdkmm/display.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>

#include <optional>
#include <string>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/settings/settings_pages.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::ui {
namespace {

constexpr const char* kWelcomeCss = R"css(
#gmail-sign-in { color: @text; }
.welcome-title { font-size: 28px; font-weight: 500; }
.welcome-lead { font-size: 15px; color: @text_secondary; }
.welcome-note { font-size: 12px; color: @text_muted; }
.welcome-problem { font-size: 12px; color: @text_faint; }
.welcome-google { border-radius: 9999px; padding: 0 18px; font-weight: 500; font-size: 14px;
                  background-color: @raised; color: @text; border: 1px solid @line; }
.welcome-google:active { opacity: 0.8; }
.welcome-google:disabled { opacity: 0.5; }
.welcome-google-mark { font-weight: 700; color: @accent; }
.welcome-account { border-radius: 8px; padding: 4px 10px; }
)css";

void install_welcome_style() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kWelcomeCss);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

void welcome_label(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

// What the page shows; the widgets are rebuilt only when this changes.
struct WelcomeModel {
    bool shown = false;
    std::string problem;
    bool problem_is_error = false;
    bool waiting = false;
    bool can_sign_in = false;
    bool draft_note = false;
    std::vector<std::pair<std::string, std::string>> saved;  // (id, address)
    friend bool operator==(const WelcomeModel&, const WelcomeModel&) = default;
};

WelcomeModel welcome_model(const app::MailApp& app) {
    WelcomeModel m;
    if (!app.snapshot)
        return m;
    const auto& s = *app.snapshot;
    m.shown = s.mode == "demo" && s.capabilities.can_connect_gmail;
    if (!m.shown)
        return m;
    const auto& panel = app.settings_panel;
    if (!panel.status.empty()) {
        m.problem = panel.status;
        m.problem_is_error = true;
    } else if (s.error && !s.notice.empty()) {
        m.problem = s.notice;
    }
    m.waiting = settings::sign_in_waiting(s);
    m.can_sign_in = !m.waiting && !panel.switching_account && !panel.operation_busy;
    m.draft_note = app.composer.has_value();
    for (const auto& a : s.accounts) {
        if (a.mode == "gmail")
            m.saved.emplace_back(a.id, a.email);
    }
    return m;
}

}  // namespace

struct WelcomePage::State {
    app::MailApp& app;
    Gtk::Box& area;
    Gtk::Box* root = nullptr;
    std::optional<WelcomeModel> shown;

    State(app::MailApp& a, Gtk::Box& slot) : app(a), area(slot) {}

    Gtk::Label* text(Gtk::Box& into, const std::string& value, const char* style) {
        auto* label = Gtk::make_managed<Gtk::Label>(value);
        label->add_css_class(style);
        label->set_xalign(0);
        label->set_wrap(true);
        into.append(*label);
        return label;
    }

    void build(const WelcomeModel& m) {
        if (root)
            area.remove(*root);
        root = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 24);
        root->set_name("gmail-sign-in");
        root->set_size_request(440, -1);
        root->set_halign(Gtk::Align::CENTER);
        auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        text(*heading, "Welcome to Parvex", "welcome-title");
        text(*heading, "Sign in with your Google account to get started.", "welcome-lead");
        root->append(*heading);
        if (!m.problem.empty()) {
            auto* problem = text(*root, m.problem, "welcome-problem");
            if (m.problem_is_error)
                problem->set_name("sign-in-error");
        }
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_name("sign-in-gmail");
        button->add_css_class("welcome-google");
        button->set_size_request(180, 40);
        button->set_halign(Gtk::Align::START);
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        content->set_halign(Gtk::Align::CENTER);
        auto* mark = Gtk::make_managed<Gtk::Label>("G");
        mark->add_css_class("welcome-google-mark");
        content->append(*mark);
        content->append(*Gtk::make_managed<Gtk::Label>("Sign in with Google"));
        button->set_child(*content);
        welcome_label(*button, m.waiting ? "Waiting for Google…" : "Sign in with Google");
        button->set_sensitive(m.can_sign_in);
        button->signal_clicked().connect([this] {
            app.prepare_account_connection(false);
            app.redraw();
        });
        line->append(*button);
        if (m.waiting)
            text(*line, "Waiting for Google…", "welcome-note");
        root->append(*line);
        auto* notes = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        text(*notes, "Sign-in opens in your browser.", "welcome-note");
        if (m.draft_note)
            text(*notes, "Your draft will be here after you sign in.", "welcome-note")
                ->set_name("welcome-draft-note");
        root->append(*notes);
        if (!m.saved.empty()) {
            text(*root, "Saved mailboxes", "welcome-lead");
            for (const auto& [id, address] : m.saved) {
                auto* account = Gtk::make_managed<Gtk::Button>();
                account->set_name("welcome-account-" + id);
                account->add_css_class("welcome-account");
                auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
                row->append(*make_icon(icons::IconName::kAccount, 14));
                row->append(*Gtk::make_managed<Gtk::Label>(address));
                account->set_child(*row);
                welcome_label(*account, address);
                account->signal_clicked().connect([this, id = id] {
                    app.choose_account(id);
                    app.redraw();
                });
                root->append(*account);
            }
        }
        area.append(*root);
    }

    void sync() {
        auto next = welcome_model(app);
        if (shown && *shown == next)
            return;
        if (next.shown) {
            install_welcome_style();
            build(next);
        } else if (root) {
            area.remove(*root);
            root = nullptr;
        }
        shown = std::move(next);
    }
};

WelcomePage::WelcomePage(app::MailApp& app, Gtk::Box& area)
    : state_(std::make_unique<State>(app, area)) {}

WelcomePage::~WelcomePage() = default;

void WelcomePage::sync() {
    state_->sync();
}

}  // namespace parvex_client::ui
