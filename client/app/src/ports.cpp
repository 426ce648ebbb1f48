#include "parvex_client/shell/ports.hpp"

#include <giomm/settings.h>
#include <giomm/settingsschema.h>
#include <giomm/settingsschemasource.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "parvex_client/platform/operations.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_diagnostics/log.hpp"

namespace parvex_client::shell {
namespace {

std::string text_member(const nlohmann::json& answer, const char* key) {
    if (!answer.is_object())
        return {};
    const auto found = answer.find(key);
    return found != answer.end() && found->is_string() ? found->get<std::string>() : std::string();
}

constexpr parvex_diagnostics::Logger kDesktopLog{"parvex_client::platform::shell"};

void log_desktop_failure(std::string_view what, const platform::Error& error) {
    kDesktopLog.warn("desktop_call_failed",
                     {{"call", std::string(what)}, {"error", error.message}});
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

DesktopPlatformPort::DesktopPlatformPort(Gtk::Application& app, platform::Desktop desktop)
    : app_(app), desktop_(desktop), events_(desktop_.system.start_system_events()) {}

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

std::optional<std::string> DesktopPlatformPort::deliver_notification(std::string_view,
                                                                     std::string_view id,
                                                                     std::string_view title,
                                                                     std::string_view body) {
    auto task = platform::deliver_notification(
        desktop_, id, title, body, [](platform::Outcome<void> outcome) {
            if (!outcome.ok())
                log_desktop_failure("notification", outcome.error());
        });
    if (!task.ok())
        return task.error().message;
    std::move(task).value().detach();
    return std::nullopt;
}

bool DesktopPlatformPort::finish_deferred_quit() {
    // No quit is ever deferred by the desktop on Linux: the client quits by itself.
    return false;
}

void DesktopPlatformPort::quit() {
    app_.quit();
}

void DesktopPlatformPort::bring_forward() {
    if (window_ && !platform::background_launch())
        window_->present();
}

std::optional<std::string> DesktopPlatformPort::native_response(std::string_view action,
                                                                const nlohmann::json& answer) {
    auto report = [](std::string_view what) {
        return [what = std::string(what)](platform::Outcome<void> outcome) {
            if (!outcome.ok())
                log_desktop_failure(what, outcome.error());
        };
    };
    if (action == "print") {
        auto task = platform::print_text(desktop_, text_member(answer, "text"),
                                         [](platform::Outcome<bool> outcome) {
                                             if (!outcome.ok())
                                                 log_desktop_failure("print", outcome.error());
                                         });
        if (!task.ok())
            return task.error().message;
        std::move(task).value().detach();
        return std::nullopt;
    }
    if (action == "open" || action == "reveal" || action == "preview") {
        const auto verb = action == "open"     ? platform::AttachmentVerb::open
                          : action == "reveal" ? platform::AttachmentVerb::reveal
                                               : platform::AttachmentVerb::preview;
        auto task = platform::attachment_action(desktop_, text_member(answer, "path"), verb,
                                                report(action));
        if (!task.ok())
            return task.error().message;
        std::move(task).value().detach();
        return std::nullopt;
    }
    if (action == "vacation" || action == "unsubscribe") {
        if (!platform::open_url(desktop_, text_member(answer, "url")))
            return std::string("This link cannot be opened.");
        return std::nullopt;
    }
    return std::string("This action is not available.");
}

void DesktopPlatformPort::share_file(std::string_view path, std::string_view) {
    auto task = platform::share(desktop_, platform::ShareFile{std::string(path)}, {},
                                [](platform::Outcome<void> outcome) {
                                    if (!outcome.ok())
                                        log_desktop_failure("share", outcome.error());
                                });
    if (task.ok())
        std::move(task).value().detach();
}

}  // namespace parvex_client::shell
