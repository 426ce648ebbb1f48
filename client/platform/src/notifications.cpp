#include "parvex_client/desktop/notifications.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <giomm/application.h>
#include <giomm/desktopappinfo.h>
#include <giomm/notification.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "parvex_client/platform/text.hpp"
#include "parvex_diagnostics/log.hpp"

namespace parvex_client::platform {

namespace {

constexpr parvex_diagnostics::Logger kNotificationsLog{"parvex_client::platform::notifications"};

constexpr const char* kMailtoType = "x-scheme-handler/mailto";
constexpr const char* kLauncherEntryPath = "/com/brixo/parvex/LauncherEntry";

// The bus names a GNotification can reach: GTK's own notification server, the freedesktop
// notification server, and (inside a sandbox, where GLib sends through it) the portal.
std::vector<std::string> notification_services() {
    std::vector<std::string> names = {"org.gtk.Notifications", "org.freedesktop.Notifications"};
    const char* use_portal = std::getenv("GTK_USE_PORTAL");
    std::error_code ec;
    if ((use_portal && std::string_view(use_portal) == "1") ||
        std::filesystem::exists("/.flatpak-info", ec))
        names.emplace_back("org.freedesktop.portal.Desktop");
    return names;
}

// "domain (code): message", the form system errors are shown in.
std::string system_error_text(const GError* error) {
    return std::string(g_quark_to_string(error->domain)) + " (" + std::to_string(error->code) +
           "): " + (error->message ? error->message : "");
}

// Calls one org.freedesktop.DBus method that answers a list of names.
void list_bus_names(GDBusConnection* bus, const char* method,
                    std::function<void(std::vector<std::string>)> done) {
    auto* pending = new std::function<void(std::vector<std::string>)>(std::move(done));
    g_dbus_connection_call(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(std::vector<std::string>)>> answer(
                static_cast<std::function<void(std::vector<std::string>)>*>(data));
            std::vector<std::string> names;
            GError* error = nullptr;
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                GVariantIter* iter = nullptr;
                const char* name = nullptr;
                g_variant_get(reply, "(as)", &iter);
                while (g_variant_iter_loop(iter, "&s", &name))
                    names.emplace_back(name);
                g_variant_iter_free(iter);
                g_variant_unref(reply);
            } else {
                g_error_free(error);
            }
            (*answer)(std::move(names));
        },
        pending);
}

bool names_hold_any(const std::vector<std::string>& names, const std::vector<std::string>& wanted) {
    for (const auto& n : names) {
        for (const auto& w : wanted) {
            if (n == w)
                return true;
        }
    }
    return false;
}

}  // namespace

struct DesktopNotifications::State {
    Gio::Application* app = nullptr;  // none once the owner is gone
    std::string desktop_id;
    bool background = false;
    std::atomic<std::uint32_t> badge{0};

    // Finds what shows notifications: none when there is something, else the failure's text.
    static void find_service(const std::shared_ptr<State>& state,
                             std::function<void(std::optional<std::string>)> done) {
        if (!state->app || !state->app->is_registered() || state->app->get_id().empty()) {
            done(std::string(kNotPackaged));
            return;
        }
        GDBusConnection* bus = g_application_get_dbus_connection(state->app->gobj());
        if (!bus) {
            done(std::string(kNotPackaged));
            return;
        }
        g_object_ref(bus);
        list_bus_names(bus, "ListNames", [state, bus, done](std::vector<std::string> names) {
            const auto wanted = notification_services();
            if (names_hold_any(names, wanted)) {
                g_object_unref(bus);
                done(state->app ? std::nullopt : std::optional<std::string>(kNotPackaged));
                return;
            }
            list_bus_names(bus, "ListActivatableNames",
                           [state, wanted, done](std::vector<std::string> activatable) {
                               if (!state->app)
                                   done(std::string(kNotPackaged));
                               else if (names_hold_any(activatable, wanted))
                                   done(std::nullopt);
                               else
                                   done(std::string(kNoNotificationService));
                           });
            g_object_unref(bus);
        });
    }
};

DesktopNotifications::DesktopNotifications(Gio::Application& app, const DesktopOptions& options)
    : state_(std::make_shared<State>()) {
    state_->app = &app;
    state_->desktop_id = options.desktop_id;
    state_->background = options.background;
}

DesktopNotifications::~DesktopNotifications() {
    state_->app = nullptr;
}

void DesktopNotifications::notification_preference(bool request, Answer answer) {
    if (state_->background) {
        answer.fail(kBackgroundRefusal);
        return;
    }
    if (!request) {
        answer.succeed(0);
        return;
    }
    auto kept = std::make_shared<Answer>(std::move(answer));
    State::find_service(state_, [kept](std::optional<std::string> problem) {
        if (problem)
            kept->fail(*problem);
        else
            kept->succeed(1);
    });
}

void DesktopNotifications::deliver_notification(std::string identifier, std::string title,
                                                std::string body, Answer answer) {
    if (state_->background) {
        answer.fail(kBackgroundRefusal);
        return;
    }
    auto kept = std::make_shared<Answer>(std::move(answer));
    State::find_service(
        state_, [state = state_, kept, identifier = std::move(identifier), title = std::move(title),
                 body = std::move(body)](std::optional<std::string> problem) {
            if (problem) {
                kept->fail(*problem);
                return;
            }
            if (identifier.empty() || !valid_utf8(identifier) || !valid_utf8(title) ||
                !valid_utf8(body)) {
                kept->fail(kInvalidNotification);
                return;
            }
            auto notification = Gio::Notification::create(title);
            notification->set_body(body);
            g_notification_set_category(notification->gobj(), "email.arrived");
            state->app->send_notification(identifier, notification);
            kept->succeed(0);
        });
}

void DesktopNotifications::badge_authorization(bool /*request*/, Answer answer) {
    // Nothing on the desktop blocks the launcher's count.
    answer.succeed(0);
}

void DesktopNotifications::set_unread_badge(std::uint32_t count) {
    state_->badge.store(count);
    if (!state_->app || !state_->app->is_registered())
        return;
    GDBusConnection* bus = g_application_get_dbus_connection(state_->app->gobj());
    if (!bus)
        return;
    const std::string uri = "application://" + state_->desktop_id;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count",
                          g_variant_new_int64(static_cast<gint64>(count)));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(
            bus, nullptr, kLauncherEntryPath, "com.canonical.Unity.LauncherEntry", "Update",
            g_variant_new("(sa{sv})", uri.c_str(), &properties), &error)) {
        kNotificationsLog.warn("unread_badge_failed", {{"error", error->message}});
        g_error_free(error);
    }
}

std::uint32_t DesktopNotifications::unread_badge() const {
    return state_->badge.load();
}

void DesktopNotifications::open_notification_settings() {
    if (state_->background)
        return;
    // GNOME's and KDE's notification settings.
    for (const char* id : {"gnome-notifications-panel.desktop", "kcm_notifications.desktop"}) {
        GDesktopAppInfo* info = g_desktop_app_info_new(id);
        if (!info)
            continue;
        GError* error = nullptr;
        if (!g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) {
            kNotificationsLog.warn("notification_settings_failed", {{"error", error->message}});
            g_error_free(error);
        }
        g_object_unref(info);
        return;
    }
    kNotificationsLog.info("notification_settings_unavailable");
}

DefaultMailApp DesktopNotifications::default_mail_app_status() {
    GDesktopAppInfo* own = g_desktop_app_info_new(state_->desktop_id.c_str());
    if (!own)
        return DefaultMailApp::unavailable;
    g_object_unref(own);
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme("mailto");
    if (!handler)
        return DefaultMailApp::other_app;
    const char* id = g_app_info_get_id(handler);
    const bool ours = id && state_->desktop_id == id;
    g_object_unref(handler);
    return ours ? DefaultMailApp::this_app : DefaultMailApp::other_app;
}

void DesktopNotifications::make_default_mail_app(Answer answer) {
    GDesktopAppInfo* own =
        state_->background ? nullptr : g_desktop_app_info_new(state_->desktop_id.c_str());
    if (!own) {
        answer.fail(kNotInstalled);
        return;
    }
    GError* error = nullptr;
    const bool set = g_app_info_set_as_default_for_type(G_APP_INFO(own), kMailtoType, &error);
    g_object_unref(own);
    const auto status = static_cast<std::int32_t>(default_mail_app_status());
    if (set || status == static_cast<std::int32_t>(DefaultMailApp::this_app)) {
        if (error)
            g_error_free(error);
        answer.succeed(status);
        return;
    }
    answer.fail(system_error_text(error));
    g_error_free(error);
}

}  // namespace parvex_client::platform
