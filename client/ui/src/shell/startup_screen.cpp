#include <gtkmm/scrolledwindow.h>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "shell_views.hpp"

namespace parvex_client::ui::shell {

StartupScreen::StartupScreen(app::MailApp& app)
    : app_(app),
      cancel_(kit::button("sign-in-cancel", "Cancel", std::nullopt, {})),
      restart_(kit::button("welcome-restart-engine", screens::kRestartEngine, std::nullopt, {})) {
    root_.set_name("welcome-root");
    root_.add_css_class("startup-screen");
    set_key_contexts(root_, {"Welcome"});

    // The title bar: 47 points with 7 on top, the window's buttons, then the title.
    title_bar_.set_name("welcome-title-bar");
    title_bar_.add_css_class("startup-title-bar");
    title_row_.set_size_request(-1, 40);
    title_row_.set_margin_top(7);
    // The window's buttons where the mailbox puts them, the title 99 points from the left edge.
    controls_.widget().set_margin_start(kControlsLeft);
    controls_.widget().set_size_request(99 - kControlsLeft, 40);
    title_row_.append(controls_.widget());
    title_.set_text(std::string(screens::kWindowTitle));
    title_.add_css_class("startup-title");
    title_.set_valign(Gtk::Align::CENTER);
    title_row_.append(title_);
    title_bar_.set_child(title_row_);
    root_.append(title_bar_);

    // "welcome-screen": everything centred, scrolling when taller than the window.
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll->set_vexpand(true);
    welcome_.set_name("welcome-screen");
    centre_.set_spacing(20);
    centre_.set_valign(Gtk::Align::CENTER);
    centre_.set_halign(Gtk::Align::CENTER);
    centre_.set_vexpand(true);
    for (auto* side : {&welcome_}) {
        side->set_margin_start(32);
        side->set_margin_end(32);
        side->set_margin_top(32);
        side->set_margin_bottom(32);
    }
    welcome_.append(centre_);
    scroll->set_child(welcome_);
    root_.append(*scroll);

    opening_.set_text(std::string(screens::kOpening));
    opening_.add_css_class("startup-opening");
    settings_ = make_placeholder("settings-panel");
    settings_->set_size_request(480, 320);
    progress_.set_name("account-connection-progress");
    progress_.set_spacing(20);
    progress_.set_halign(Gtk::Align::CENTER);
    progress_status_.add_css_class("startup-opening");
    progress_status_.set_wrap(true);
    progress_status_.set_justify(Gtk::Justification::CENTER);
    cancel_.widget().set_halign(Gtk::Align::CENTER);
    cancel_.on_click([this] { app_.cancel_sign_in(); });
    progress_.append(progress_status_);
    progress_.append(cancel_.widget());
    content_.add(opening_, "opening");
    content_.add(*settings_, "welcome");
    content_.add(progress_, "progress");
    content_.set_vhomogeneous(false);
    content_.set_hhomogeneous(false);
    centre_.append(content_);

    engine_line_.set_spacing(12);
    engine_line_.set_halign(Gtk::Align::CENTER);
    status_.set_name("welcome-status");
    status_.add_css_class("startup-status");
    status_.set_wrap(true);
    status_.set_max_width_chars(60);
    status_.set_justify(Gtk::Justification::CENTER);
    restart_.widget().set_halign(Gtk::Align::CENTER);
    restart_.on_click([this] { app_.restart_engine(); });
    engine_line_.append(status_);
    engine_line_.append(restart_.widget());
    centre_.append(engine_line_);
}

void StartupScreen::sync(const layout::WindowView& view) {
    if (view.full_screen != full_screen_) {
        full_screen_ = view.full_screen;
        controls_.widget().set_visible(!full_screen_);
        controls_.widget().set_size_request(full_screen_ ? 22 : 99 - kControlsLeft, 40);
    }
    const auto& s = view.startup;
    if (shown_ && *shown_ == s)
        return;
    switch (s.content) {
        case screens::StartupContent::Opening:
            content_.set_visible_child("opening");
            break;
        case screens::StartupContent::Welcome:
            content_.set_visible_child("welcome");
            break;
        case screens::StartupContent::SignInProgress:
            content_.set_visible_child("progress");
            progress_status_.set_text(s.status);
            break;
    }
    engine_line_.set_visible(s.engine_line);
    status_.set_text(s.status);
    set_class(status_, "prominent", s.status_prominent);
    shown_ = s;
}

}  // namespace parvex_client::ui::shell
