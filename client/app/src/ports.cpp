#include "parvex_client/shell/ports.hpp"

#include <giomm/settings.h>
#include <giomm/settingsschema.h>
#include <giomm/settingsschemasource.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "parvex_client/platform/operations.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_diagnostics/log.hpp"

namespace parvex_client::shell {
namespace {

std::optional<std::string> text_member(const nlohmann::json& answer, const char* key) {
    if (!answer.is_object())
        return std::nullopt;
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

constexpr parvex_diagnostics::Logger kDesktopLog{"parvex_client::platform::shell"};

void log_desktop_failure(std::string_view what, const platform::Error& error) {
    kDesktopLog.warn("desktop_call_failed",
                     {{"call", std::string(what)}, {"error", error.message}});
}

std::optional<platform::AttachmentVerb> attachment_verb(std::string_view action) {
    if (action == "open")
        return platform::AttachmentVerb::open;
    if (action == "download")
        return platform::AttachmentVerb::reveal;  // saved to the downloads folder: show it there
    if (action == "quick-look")
        return platform::AttachmentVerb::preview;
    return std::nullopt;
}

}  // namespace

bool desktop_prefers_dark() {
    auto source = Gio::SettingsSchemaSource::get_default();
    auto schema = source ? source->lookup("org.gnome.desktop.interface", true)
                         : Glib::RefPtr<Gio::SettingsSchema>();
    if (schema && schema->has_key("color-scheme")) {
        auto settings = Gio::Settings::create("org.gnome.desktop.interface");
        return settings->get_string("color-scheme") == "prefer-dark";
    }
    if (const char* theme = std::getenv("GTK_THEME")) {
        const std::string name(theme);
        return name.size() >= 5 && name.compare(name.size() - 5, 5, ":dark") == 0;
    }
    return false;
}

void MainWindowPort::notify() {
    host_.notify();
}

void MainWindowPort::focus(FocusHandle handle) {
    host_.focus(handle);
}

bool MainWindowPort::set_appearance(AppearanceMode mode) {
    switch (mode) {
        case AppearanceMode::Dark:
            return true;
        case AppearanceMode::Light:
            return false;
        case AppearanceMode::System:
            return desktop_prefers_dark();
    }
    return false;
}

void MainWindowPort::minimize() {
    host_.window().minimize();
}

void MainWindowPort::zoom() {
    auto& window = host_.window();
    if (window.is_maximized())
        window.unmaximize();
    else
        window.maximize();
}

std::optional<std::string> MainWindowPort::hide() {
    // A sheet attached to the window keeps it shown, as with the close button.
    const auto open = host_.layers().open_layers();
    if (std::find(open.begin(), open.end(), kSheetLayer) == open.end())
        host_.window().set_visible(false);
    return std::nullopt;
}

void MainWindowPort::close_dialog() {
    // The key contexts dialog and sheet layers carry.
    (void)host_.layers().cancel_top({"Dialog", "Sheet"});
}

std::optional<std::string> MainWindowPort::move_focus(bool forward) {
    // What Tab and Shift+Tab do: the window's own focus chain, modal layers' traps included.
    g_signal_emit_by_name(host_.window().gobj(), "move-focus",
                          forward ? GTK_DIR_TAB_FORWARD : GTK_DIR_TAB_BACKWARD);
    return std::nullopt;
}

DesktopPlatformPort::DesktopPlatformPort(Gtk::Application& app, platform::Desktop desktop)
    : app_(app),
      desktop_(desktop),
      events_(desktop_.system.start_system_events()),
      guard_(
          [alive = std::weak_ptr<bool>(alive_)](std::function<void()> work) {
              Glib::signal_idle().connect_once([alive, work = std::move(work)] {
                  if (alive.lock())
                      work();
              });
          },
          [this] { request_termination(); }) {}

DesktopPlatformPort::~DesktopPlatformPort() = default;

std::optional<int> DesktopPlatformPort::network_cost() const {
    if (!events_)
        return std::nullopt;
    return events_->network_cost();
}

void DesktopPlatformPort::set_unread_badge(std::uint64_t count) {
    desktop_.notifications.set_unread_badge(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX)));
}

std::optional<std::string> DesktopPlatformPort::deliver_notification(
    std::string_view, std::string_view id, std::string_view title, std::string_view body,
    std::function<void(std::optional<std::string>)> shown) {
    std::weak_ptr<bool> alive = alive_;
    auto task = platform::deliver_notification(
        desktop_, id, title, body,
        [alive, shown = std::move(shown)](platform::Outcome<void> outcome) {
            if (!alive.lock() || !shown)
                return;
            if (!outcome.ok()) {
                log_desktop_failure("notification", outcome.error());
                shown(outcome.error().message);
            } else {
                shown(std::nullopt);
            }
        });
    if (!task.ok())
        return task.error().message;
    std::move(task).value().detach();
    return std::nullopt;
}

bool DesktopPlatformPort::finish_deferred_quit() {
    return guard_.finish_termination(true);
}

bool DesktopPlatformPort::take_quit_request() {
    return guard_.take_quit_request();
}

bool DesktopPlatformPort::take_system_event() {
    return events_ && events_->take();
}

bool DesktopPlatformPort::system_reduce_motion() const {
    auto settings = Gtk::Settings::get_default();
    return settings && !settings->property_gtk_enable_animations().get_value();
}

void DesktopPlatformPort::drop_deferred_quit() {
    (void)guard_.finish_termination(false);
}

void DesktopPlatformPort::request_termination() {
    if (guard_.should_terminate())
        app_.quit();
}

void DesktopPlatformPort::quit() {
    app_.quit();
}

void DesktopPlatformPort::bring_forward() {
    if (window_ && !platform::background_launch())
        window_->present();
}

void DesktopPlatformPort::report(std::string what, const platform::Error& error,
                                 std::string_view prefix) {
    log_desktop_failure(what, error);
    if (reporter_)
        reporter_(std::string(prefix) + error.message);
}

platform::Handler<void> DesktopPlatformPort::reporting(std::string what, std::string prefix) {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, what = std::move(what),
            prefix = std::move(prefix)](platform::Outcome<void> outcome) {
        if (!alive.lock())
            return;
        if (!outcome.ok())
            report(what, outcome.error(), prefix);
        else if (reporter_)
            reporter_({});
    };
}

std::optional<std::string> DesktopPlatformPort::native_response(std::string_view action,
                                                                const nlohmann::json& answer) {
    if (const auto verb = attachment_verb(action)) {
        const auto path = text_member(answer, "path");
        if (!path)
            return std::string("No downloaded attachment path");
        auto task =
            platform::attachment_action(desktop_, *path, *verb, reporting(std::string(action), {}));
        if (!task.ok())
            return task.error().message;
        std::move(task).value().detach();
        return std::nullopt;
    }
    if (action == "print") {
        const auto text = text_member(answer, "text");
        if (!text)
            return std::string("No printable conversation returned");
        bring_forward();
        std::weak_ptr<bool> alive = alive_;
        auto task =
            platform::print_text(desktop_, *text, [this, alive](platform::Outcome<bool> out) {
                // A cancelled print is a success that shows nothing.
                if (!alive.lock())
                    return;
                if (!out.ok())
                    report("print", out.error(), {});
                else if (reporter_)
                    reporter_({});
            });
        if (!task.ok())
            return task.error().message;
        std::move(task).value().detach();
        return std::nullopt;
    }
    if (action == "vacation") {
        const auto url = text_member(answer, "url");
        if (!url)
            return std::string("No vacation settings URL");
        if (!platform::open_url(desktop_, *url))
            kDesktopLog.warn("vacation_link_refused", {});
        return std::nullopt;
    }
    if (action == "unsubscribe") {
        // MailApp shows the answer in its dialog; nothing is opened or sent on the user's behalf.
        return std::string("The unsubscribe answer belongs in its dialog.");
    }
    return "Unknown native action: " + std::string(action);
}

void DesktopPlatformPort::open_url(std::string_view url) {
    if (!platform::open_url(desktop_, url))
        kDesktopLog.warn("link_refused", {});
}

void DesktopPlatformPort::show_unsubscribe_dialog(std::string_view message,
                                                  const std::vector<std::string>& target_labels) {
    if (dialog_shower_)
        dialog_shower_(std::make_pair(std::string(message), target_labels));
}

void DesktopPlatformPort::close_unsubscribe_dialog() {
    if (dialog_shower_)
        dialog_shower_(std::nullopt);
}

void DesktopPlatformPort::share_file(std::string_view path, std::string_view) {
    // Without an anchor of its own the picker points at the middle of the window's upper third.
    platform::Rect anchor{0, 0, 1, 1};
    if (window_) {
        anchor.x = window_->get_width() * 0.5;
        anchor.y = window_->get_height() / 3.0;
    }
    auto task = platform::share(desktop_, platform::ShareFile{std::string(path)}, anchor,
                                reporting("share", {}));
    if (!task.ok()) {
        report("share", task.error(), {});
        return;
    }
    std::move(task).value().detach();
}

void DesktopPlatformPort::check_spelling(
    std::string text, std::function<void(std::vector<std::pair<std::size_t, std::size_t>>)> done) {
    std::weak_ptr<bool> alive = alive_;
    platform::spelling_ranges(
        desktop_, std::move(text),
        [alive, done = std::move(done)](std::vector<platform::ByteRange> found) {
            // A check answered after the port is gone has no one to tell.
            if (!alive.lock() || !done)
                return;
            std::vector<std::pair<std::size_t, std::size_t>> ranges;
            ranges.reserve(found.size());
            for (const auto& r : found)
                ranges.emplace_back(r.start, r.end);
            done(std::move(ranges));
        })
        .detach();
}

void DesktopPlatformPort::pick_files(std::string prompt,
                                     std::function<void(std::vector<std::string>)> chosen) {
    std::weak_ptr<bool> alive = alive_;
    platform::choose_files(desktop_, std::move(prompt),
                           [alive, chosen = std::move(chosen)](
                               platform::Outcome<std::vector<std::string>> picked) {
                               if (!alive.lock() || !chosen || !picked.ok() || picked->empty())
                                   return;
                               chosen(std::move(picked).value());
                           })
        .detach();
}

std::vector<std::string> DesktopPlatformPort::spelling_guesses(std::string_view word) {
    return platform::spelling_guesses(desktop_, word);
}

void DesktopPlatformPort::learn_spelling(std::string_view word) {
    desktop_.spelling.learn(word);
}

void DesktopPlatformPort::ignore_spelling(std::string_view word) {
    desktop_.spelling.ignore(word);
}

}  // namespace parvex_client::shell
