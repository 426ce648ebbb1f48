// Notifications, the unread count and the mailto: handler on the Linux desktop.
//
// - Notifications go through the application (GNotification), so the desktop shows them as the
//   application's. The desktop has no per-application permission to ask for: notifications may
//   be shown when the application is registered on the session bus and a notification service
//   is there to show them ("authorized"); without one the calls fail with the service's text.
// - The unread count is the launcher-entry signal (com.canonical.Unity.LauncherEntry.Update)
//   that docks listen to; the desktop never blocks it.
// - The mailto: handler is the x-scheme-handler/mailto association of the application's desktop
//   entry, read and set through GIO.
#pragma once

#include <memory>
#include <string_view>

#include "parvex_client/desktop/options.hpp"
#include "parvex_client/platform/services.hpp"

namespace Gio {
class Application;
}  // namespace Gio

namespace parvex_client::platform {

inline constexpr std::string_view kNotPackaged =
    "Notifications require the packaged Parvex application.";
inline constexpr std::string_view kNoNotificationService =
    "The notification service is unavailable.";
inline constexpr std::string_view kInvalidNotification = "The notification contents are invalid.";
inline constexpr std::string_view kNotInstalled =
    "Open the installed Parvex app to make it the default.";

class DesktopNotifications final : public Notifications {
  public:
    // The application outlives this object.
    DesktopNotifications(Gio::Application& app, const DesktopOptions& options);
    ~DesktopNotifications() override;
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    void notification_preference(bool request, Answer answer) override;
    void deliver_notification(std::string identifier, std::string title, std::string body,
                              Answer answer) override;
    void badge_authorization(bool request, Answer answer) override;
    void set_unread_badge(std::uint32_t count) override;
    void open_notification_settings() override;
    DefaultMailApp default_mail_app_status() override;
    void make_default_mail_app(Answer answer) override;

    // The last count given to set_unread_badge.
    std::uint32_t unread_badge() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace parvex_client::platform
