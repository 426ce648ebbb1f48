// The client's state reaches the window and the desktop through two ports implemented here: the
// main window (frames, focus and the appearance, over the window host) and the desktop (network
// cost, unread count, notifications, quitting and the native answers, over the Linux desktop
// services and the application).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_client/platform.hpp"
#include "parvex_client/platform/async.hpp"
#include "parvex_client/platform/quit_guard.hpp"
#include "parvex_client/platform/services.hpp"
#include "parvex_client/window.hpp"

namespace Gtk {
class Application;
class Window;
}  // namespace Gtk

namespace parvex_client::ui {
class WindowHost;
}

namespace parvex_client::shell {

// Whether the desktop asks for a dark appearance: the GNOME colour scheme when its settings are
// installed, else a dark GTK theme named in GTK_THEME.
bool desktop_prefers_dark();

class MainWindowPort final : public WindowPort {
  public:
    explicit MainWindowPort(ui::WindowHost& host) : host_(host) {}
    void notify() override;
    void focus(FocusHandle handle) override;
    bool set_appearance(AppearanceMode mode) override;
    void minimize() override;
    void zoom() override;
    std::optional<std::string> hide() override;
    std::optional<std::string> move_focus(bool forward) override;
    void close_dialog() override;

  private:
    ui::WindowHost& host_;
};

// The desktop's side of the client's native actions: an engine answer opened, revealed or
// previewed as a file ("open", "download", "quick-look"), printed ("print") or opened as a link
// ("vacation"), with the error texts of a missing key and of an unknown action. A failure the
// desktop answers later goes to the reporter (the status line), with the notification's prefix
// for notifications; every answer, failed or not, calls it (an empty text: only redraw). A
// notification's answer goes to its own completion instead.
class DesktopPlatformPort final : public PlatformPort {
  public:
    DesktopPlatformPort(Gtk::Application& app, platform::Desktop desktop);
    ~DesktopPlatformPort() override;

    void set_window(Gtk::Window* window) { window_ = window; }
    void set_reporter(std::function<void(std::string)> reporter) {
        reporter_ = std::move(reporter);
    }

    std::optional<int> network_cost() const override;
    void set_unread_badge(std::uint64_t count) override;
    std::optional<std::string> deliver_notification(
        std::string_view account_id, std::string_view id, std::string_view title,
        std::string_view body, std::function<void(std::optional<std::string>)> shown) override;
    bool finish_deferred_quit() override;
    bool take_quit_request() override;
    bool take_system_event() override;
    bool system_reduce_motion() const override;
    void drop_deferred_quit() override;
    // Every request to end the program comes here: the quit guard holds it back until MailApp's
    // quit watch lets it go ahead.
    void request_termination();
    const platform::QuitGuard& quit_guard() const { return guard_; }
    void quit() override;
    void bring_forward() override;
    std::optional<std::string> native_response(std::string_view action,
                                               const nlohmann::json& answer) override;
    void pick_files(std::string prompt,
                    std::function<void(std::vector<std::string>)> chosen) override;
    void share_file(std::string_view path, std::string_view anchor) override;
    void open_url(std::string_view url) override;
    void show_unsubscribe_dialog(std::string_view message,
                                 const std::vector<std::string>& target_labels) override;
    void close_unsubscribe_dialog() override;
    // The window's dialog view: shows or (with none) closes the unsubscribe dialog.
    using DialogShower =
        std::function<void(std::optional<std::pair<std::string, std::vector<std::string>>>)>;
    void set_dialog_shower(DialogShower shower) { dialog_shower_ = std::move(shower); }
    void sync_launcher_actions(bool usable) override {
        if (launcher_)
            launcher_(usable);
    }
    void set_launcher(std::function<void(bool)> launcher) { launcher_ = std::move(launcher); }
    // The settings window's opener: shows it on the page MailApp's panel holds.
    void open_settings(std::string_view /*section*/, std::string_view /*page*/) override {
        if (settings_opener_)
            settings_opener_();
    }
    void set_settings_opener(std::function<void()> opener) {
        settings_opener_ = std::move(opener);
    }
    // The subject's spelling, through the desktop's spelling service.
    void check_spelling(
        std::string text,
        std::function<void(std::vector<std::pair<std::size_t, std::size_t>>)> done) override;
    std::vector<std::string> spelling_guesses(std::string_view word) override;
    void learn_spelling(std::string_view word) override;
    void ignore_spelling(std::string_view word) override;

  private:
    void report(std::string what, const platform::Error& error, std::string_view prefix);
    platform::Handler<void> reporting(std::string what, std::string prefix);

    Gtk::Application& app_;
    platform::Desktop desktop_;
    std::function<void(std::string)> reporter_;
    // Answers that come after the port is gone are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<platform::SystemEvents> events_;
    Gtk::Window* window_ = nullptr;
    platform::QuitGuard guard_;
    DialogShower dialog_shower_;
    std::function<void(bool)> launcher_;
    std::function<void()> settings_opener_;
};

}  // namespace parvex_client::shell
