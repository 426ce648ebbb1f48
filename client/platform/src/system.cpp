#include "parvex_client/desktop/system.hpp"

#include <gio/gio.h>
#include <giomm/dbusconnection.h>
#include <giomm/networkmonitor.h>
#include <gtk/gtk.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstring>
#include <memory>
#include <string>

#include "parvex_client/platform/operations.hpp"
#include "parvex_client/platform/system_events.hpp"
#include "parvex_diagnostics/log.hpp"

namespace parvex_client::platform {

namespace {

constexpr parvex_diagnostics::Logger kSystemLog{"parvex_client::platform::system"};

// What the watcher's callbacks share with it. They run on the main thread.
struct WatcherShared {
    SystemEventsState state;
    GDBusConnection* login_bus = nullptr;
    guint sleep_subscription = 0;
    GNetworkMonitor* monitor = nullptr;
    gulong network_changed = 0;
    gulong metered_changed = 0;
    GCancellable* cancel_bus = nullptr;

    void network_update() {
        state.network(g_network_monitor_get_network_available(monitor),
                      g_network_monitor_get_network_metered(monitor), false);
    }

    void follow_sleep(GDBusConnection* bus, const std::shared_ptr<WatcherShared>& self) {
        login_bus = G_DBUS_CONNECTION(g_object_ref(bus));
        sleep_subscription = g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
            "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const char*, const char*, const char*, const char*,
                GVariant* parameters, gpointer data) {
                auto shared = static_cast<std::weak_ptr<WatcherShared>*>(data)->lock();
                if (!shared || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
                    return;
                gboolean going_to_sleep = FALSE;
                g_variant_get(parameters, "(b)", &going_to_sleep);
                if (!going_to_sleep)
                    shared->state.wake();
            },
            new std::weak_ptr<WatcherShared>(self),
            +[](gpointer data) { delete static_cast<std::weak_ptr<WatcherShared>*>(data); });
    }

    void stop() {
        state.stop();
        if (cancel_bus) {
            g_cancellable_cancel(cancel_bus);
            g_clear_object(&cancel_bus);
        }
        if (login_bus) {
            if (sleep_subscription)
                g_dbus_connection_signal_unsubscribe(login_bus, sleep_subscription);
            g_clear_object(&login_bus);
        }
        if (monitor) {
            if (network_changed)
                g_signal_handler_disconnect(monitor, network_changed);
            if (metered_changed)
                g_signal_handler_disconnect(monitor, metered_changed);
            g_clear_object(&monitor);
        }
    }
};

class DesktopSystemEvents final : public SystemEvents {
  public:
    explicit DesktopSystemEvents(const DesktopOptions& options)
        : shared_(std::make_shared<WatcherShared>()) {
        start_sleep_watch(options);
        start_network_watch(options);
    }
    ~DesktopSystemEvents() override { shared_->stop(); }

    bool take() override { return shared_->state.take(); }
    int network_cost() const override { return shared_->state.cost(); }

  private:
    void start_sleep_watch(const DesktopOptions& options) {
        if (options.login_bus) {
            shared_->follow_sleep(options.login_bus->gobj(), shared_);
            return;
        }
        shared_->cancel_bus = g_cancellable_new();
        g_bus_get(
            G_BUS_TYPE_SYSTEM, shared_->cancel_bus,
            +[](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::weak_ptr<WatcherShared>> weak(
                    static_cast<std::weak_ptr<WatcherShared>*>(data));
                GError* error = nullptr;
                GDBusConnection* bus = g_bus_get_finish(result, &error);
                if (!bus) {
                    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                        kSystemLog.info("login_manager_unavailable", {{"error", error->message}});
                    g_error_free(error);
                    return;
                }
                if (auto shared = weak->lock())
                    shared->follow_sleep(bus, shared);
                g_object_unref(bus);
            },
            new std::weak_ptr<WatcherShared>(shared_));
    }

    void start_network_watch(const DesktopOptions& options) {
        GNetworkMonitor* monitor = options.network_monitor ? options.network_monitor->gobj()
                                                           : g_network_monitor_get_default();
        if (!monitor)
            return;
        shared_->monitor = G_NETWORK_MONITOR(g_object_ref(monitor));
        shared_->network_changed = g_signal_connect_swapped(
            monitor, "network-changed",
            G_CALLBACK(+[](WatcherShared* shared) { shared->network_update(); }), shared_.get());
        shared_->metered_changed = g_signal_connect_swapped(
            monitor, "notify::network-metered",
            G_CALLBACK(+[](WatcherShared* shared) { shared->network_update(); }), shared_.get());
        shared_->network_update();
    }

    std::shared_ptr<WatcherShared> shared_;
};

// The desktop's clock format ("24h", "12h"), when it sets one.
std::string desktop_clock_format() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return {};
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema)
        return {};
    std::string format;
    if (g_settings_schema_has_key(schema, "clock-format")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar* value = g_settings_get_string(settings, "clock-format");
        format = value ? value : "";
        g_free(value);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return format;
}

std::string to_utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

const char* hour_skeleton(const char* clock_format) noexcept {
    if (clock_format && std::strcmp(clock_format, "24h") == 0)
        return "H";
    if (clock_format && std::strcmp(clock_format, "12h") == 0)
        return "h";
    return "j";
}

DesktopSystemServices::DesktopSystemServices(const DesktopOptions& options) : options_(options) {}

DesktopSystemServices::~DesktopSystemServices() = default;

std::unique_ptr<SystemEvents> DesktopSystemServices::start_system_events() {
    return std::make_unique<DesktopSystemEvents>(options_);
}

DatePreferences DesktopSystemServices::date_preferences() {
    DatePreferences prefs;
    const icu::Locale locale = icu::Locale::getDefault();
    prefs.locale = locale_identifier(locale.getLanguage(), locale.getScript(), locale.getCountry());

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_SUCCESS(status) && generator) {
        const std::string format = desktop_clock_format();
        const icu::UnicodeString pattern = generator->getBestPattern(
            icu::UnicodeString::fromUTF8(hour_skeleton(format.c_str())), status);
        if (U_SUCCESS(status))
            prefs.hour_pattern = to_utf8(pattern);
    }

    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (zone) {
        icu::UnicodeString id;
        zone->getID(id);
        prefs.time_zone = to_utf8(id);
        if (prefs.time_zone == "Etc/Unknown")
            prefs.time_zone.clear();
    }
    return prefs;
}

bool DesktopSystemServices::reduce_motion() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return false;
    gboolean animations = TRUE;
    g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
    return !animations;
}

}  // namespace parvex_client::platform
