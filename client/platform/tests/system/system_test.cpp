#include "parvex_client/desktop/system.hpp"

#include <gio/gio.h>
#include <giomm/dbusconnection.h>
#include <giomm/init.h>
#include <giomm/networkmonitor.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../support/desktop_testing.hpp"

namespace system_test {
using namespace parvex_client::platform;
namespace dt = parvex_client::platform::desktop_testing;
namespace gui = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

class SystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dt::init());
        Gio::init();
    }
};

// A network monitor the test sets: whether the network is up and whether it is metered.
struct SystemTestMonitor {
    GObject parent;
    gboolean available;
    gboolean metered;
};
struct SystemTestMonitorClass {
    GObjectClass parent_class;
};

enum { kMonitorPropAvailable = 1, kMonitorPropMetered, kMonitorPropConnectivity };

void system_test_monitor_class_init(gpointer klass, gpointer) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->get_property = +[](GObject* obj, guint id, GValue* value, GParamSpec*) {
        auto* self = reinterpret_cast<SystemTestMonitor*>(obj);
        if (id == kMonitorPropAvailable)
            g_value_set_boolean(value, self->available);
        else if (id == kMonitorPropMetered)
            g_value_set_boolean(value, self->metered);
        else if (id == kMonitorPropConnectivity)
            g_value_set_enum(value, self->available ? G_NETWORK_CONNECTIVITY_FULL
                                                    : G_NETWORK_CONNECTIVITY_LOCAL);
    };
    g_object_class_override_property(object, kMonitorPropAvailable, "network-available");
    g_object_class_override_property(object, kMonitorPropMetered, "network-metered");
    g_object_class_override_property(object, kMonitorPropConnectivity, "connectivity");
}

GType system_test_monitor_get_type() {
    static const GType type = [] {
        const GType t = g_type_register_static_simple(
            G_TYPE_OBJECT, "SystemTestMonitor", sizeof(SystemTestMonitorClass),
            &system_test_monitor_class_init, sizeof(SystemTestMonitor),
            +[](GTypeInstance* instance, gpointer) {
                auto* self = reinterpret_cast<SystemTestMonitor*>(instance);
                self->available = TRUE;
                self->metered = FALSE;
            },
            static_cast<GTypeFlags>(0));
        const GInterfaceInfo initable{+[](gpointer iface, gpointer) {
                                          static_cast<GInitableIface*>(iface)->init =
                                              +[](GInitable*, GCancellable*, GError**) -> gboolean {
                                              return TRUE;
                                          };
                                      },
                                      nullptr, nullptr};
        g_type_add_interface_static(t, G_TYPE_INITABLE, &initable);
        const GInterfaceInfo network{+[](gpointer iface, gpointer) {
                                         static_cast<GNetworkMonitorInterface*>(iface)->can_reach =
                                             +[](GNetworkMonitor*, GSocketConnectable*,
                                                 GCancellable*,
                                                 GError**) -> gboolean { return TRUE; };
                                     },
                                     nullptr, nullptr};
        g_type_add_interface_static(t, G_TYPE_NETWORK_MONITOR, &network);
        return t;
    }();
    return type;
}

class TestNetwork {
  public:
    TestNetwork() {
        self_ =
            static_cast<SystemTestMonitor*>(g_object_new(system_test_monitor_get_type(), nullptr));
        monitor = Glib::wrap(G_NETWORK_MONITOR(self_), true);
        g_object_unref(self_);
    }
    void set_up(bool up) {
        self_->available = up;
        g_object_notify(G_OBJECT(self_), "network-available");
        g_signal_emit_by_name(self_, "network-changed", static_cast<gboolean>(up));
    }
    void set_metered(bool metered) {
        self_->metered = metered;
        g_object_notify(G_OBJECT(self_), "network-metered");
    }
    Glib::RefPtr<Gio::NetworkMonitor> monitor;

  private:
    SystemTestMonitor* self_ = nullptr;
};

TEST_F(SystemTest, MeteredNetworkCostsMore) {
    TestNetwork network;
    DesktopOptions options;
    options.network_monitor = network.monitor;
    options.login_bus = Gio::DBus::Connection::get_sync(Gio::DBus::BusType::SESSION);
    DesktopSystemServices services(options);
    auto events = services.start_system_events();
    EXPECT_EQ(events->network_cost(), 0);
    network.set_metered(true);
    EXPECT_EQ(events->network_cost(), 1);
    network.set_metered(false);
    EXPECT_EQ(events->network_cost(), 0);
    EXPECT_FALSE(events->take()) << "a change of cost is no event";
}

TEST_F(SystemTest, NetworkComingBackIsOneEvent) {
    TestNetwork network;
    network.set_up(true);
    DesktopOptions options;
    options.network_monitor = network.monitor;
    auto login = Gio::DBus::Connection::get_sync(Gio::DBus::BusType::SESSION);
    options.login_bus = login;
    DesktopSystemServices services(options);
    auto events = services.start_system_events();
    EXPECT_EQ(events->network_cost(), 0) << "the monitor is read at the start";
    EXPECT_FALSE(events->take()) << "the network being up at the start is no event";

    network.set_up(false);
    EXPECT_FALSE(events->take()) << "losing the network is no event";
    network.set_up(true);
    EXPECT_TRUE(events->take());
    EXPECT_FALSE(events->take()) << "taken once";

    network.set_up(false);
    network.set_up(true);
    network.set_up(false);
    network.set_up(true);
    EXPECT_TRUE(events->take());
    EXPECT_FALSE(events->take()) << "two returns before a take count as one";

    events.reset();
    network.set_up(false);
    network.set_up(true);  // nobody listens any more: nothing breaks
}

// The login manager, played by another connection that owns its name.
class FakeLoginManager {
  public:
    FakeLoginManager() {
        bus_ = dt::other_connection();
        owned_ = bus_ && dt::own_name(bus_, "org.freedesktop.login1");
    }
    ~FakeLoginManager() {
        if (bus_) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
    }
    bool ready() const { return owned_; }
    void prepare_for_sleep(bool going) {
        g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep",
                                      g_variant_new("(b)", going), nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

  private:
    GDBusConnection* bus_ = nullptr;
    bool owned_ = false;
};

// Counts the sleep signals the test's own connection sees, to know when the watcher has seen
// them too (both listen on that connection, and signals of one sender arrive in order).
class SleepSignals {
  public:
    explicit SleepSignals(GDBusConnection* bus) : bus_(bus) {
        id_ = g_dbus_connection_signal_subscribe(
            bus, nullptr, "org.freedesktop.login1.Manager", "PrepareForSleep", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                gpointer data) { ++*static_cast<int*>(data); },
            &seen, nullptr);
    }
    ~SleepSignals() { g_dbus_connection_signal_unsubscribe(bus_, id_); }
    int seen = 0;

  private:
    GDBusConnection* bus_;
    guint id_ = 0;
};

TEST_F(SystemTest, WakingFromSleepIsAnEventGoingToSleepIsNot) {
    FakeLoginManager login;
    ASSERT_TRUE(login.ready());
    auto bus = Gio::DBus::Connection::get_sync(Gio::DBus::BusType::SESSION);
    SleepSignals signals(bus->gobj());
    TestNetwork network;
    network.set_up(true);
    DesktopOptions options;
    options.login_bus = bus;
    options.network_monitor = network.monitor;
    DesktopSystemServices services(options);
    auto events = services.start_system_events();

    // Until the bus has the watcher's subscription in place a signal may pass it by: repeat the
    // wake until it is seen.
    ASSERT_TRUE(gui::pump_until([&] {
        login.prepare_for_sleep(false);
        gui::pump_for(20ms);
        return events->take();
    }));
    gui::pump_for(100ms);
    events->take();

    const int before = signals.seen;
    login.prepare_for_sleep(true);
    ASSERT_TRUE(gui::pump_until([&] { return signals.seen > before; }));
    gui::pump_for(50ms);
    EXPECT_FALSE(events->take()) << "going to sleep counted as a wake";

    login.prepare_for_sleep(false);
    ASSERT_TRUE(gui::pump_until([&] { return signals.seen > before + 1; }));
    gui::pump_for(50ms);
    EXPECT_TRUE(events->take());
    EXPECT_FALSE(events->take());
}

TEST_F(SystemTest, NoLoginManagerIsNoFailure) {
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string saved = old ? old : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dt::root() / "no-bus").string()).c_str(), 1);
    TestNetwork network;
    network.set_up(false);
    DesktopOptions options;
    options.network_monitor = network.monitor;
    {
        DesktopSystemServices services(options);
        auto events = services.start_system_events();
        gui::pump_for(200ms);
        EXPECT_FALSE(events->take());
        network.set_up(true);
        EXPECT_TRUE(events->take()) << "the network still counts without a login manager";
        // Dropped while the bus lookup may still be under way.
        auto second = services.start_system_events();
        second.reset();
        gui::pump_for(100ms);
    }
    if (old)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST_F(SystemTest, DesktopNetworkMonitorGivesACostAtOnce) {
    DesktopOptions options;
    options.login_bus = Gio::DBus::Connection::get_sync(Gio::DBus::BusType::SESSION);
    DesktopSystemServices services(options);
    auto events = services.start_system_events();
    const int cost = events->network_cost();
    EXPECT_TRUE(cost == 0 || cost == 1) << cost;
}

// Sets the desktop's clock format for one scope (GSettings keeps it in memory in the tests).
class ClockFormat {
  public:
    explicit ClockFormat(const char* value) {
        settings_ = g_settings_new("org.gnome.desktop.interface");
        g_settings_set_string(settings_, "clock-format", value);
    }
    ~ClockFormat() {
        g_settings_reset(settings_, "clock-format");
        g_object_unref(settings_);
    }

  private:
    GSettings* settings_;
};

TEST_F(SystemTest, DatePreferencesFollowTheLocaleTheClockFormatAndTheZone) {
    struct Case {
        icu::Locale locale;
        const char* clock;  // null: the desktop sets none (its default)
        const char* zone;
        std::string id;
        bool twelve_hour;
        std::string zone_name;
    };
    const Case cases[] = {
        {icu::Locale("en", "US"), "12h", "America/New_York", "en-US", true, "America/New_York"},
        {icu::Locale("en", "US"), "24h", "America/New_York", "en-US", false, "America/New_York"},
        {icu::Locale("de", "DE"), "24h", "Europe/Berlin", "de-DE", false, "Europe/Berlin"},
        {icu::Locale("de", "DE"), "12h", "Europe/Berlin", "de-DE", true, "Europe/Berlin"},
        {icu::Locale("zh_Hant_TW"), "24h", "Asia/Taipei", "zh-Hant-TW", false, "Asia/Taipei"},
        {icu::Locale("fr"), "24h", "Nowhere/Atlantis", "fr", false, ""},
        {icu::Locale(""), "24h", "UTC", "en", false, "UTC"},
    };
    const icu::Locale saved_locale = icu::Locale::getDefault();
    std::unique_ptr<icu::TimeZone> saved_zone(icu::TimeZone::createDefault());
    DesktopSystemServices services(DesktopOptions{});
    for (const auto& c : cases) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(c.locale, status);
        icu::TimeZone::adoptDefault(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(c.zone)));
        ClockFormat clock(c.clock);
        const auto prefs = services.date_preferences();
        EXPECT_EQ(prefs.locale, c.id) << c.id;
        const bool has_am_pm = prefs.hour_pattern.find('a') != std::string::npos ||
                               prefs.hour_pattern.find('B') != std::string::npos;
        EXPECT_EQ(has_am_pm, c.twelve_hour) << c.id << " " << c.clock << ": " << prefs.hour_pattern;
        EXPECT_EQ(prefs.time_zone, c.zone_name) << c.zone;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_locale, status);
    icu::TimeZone::adoptDefault(saved_zone.release());
}

TEST_F(SystemTest, WithoutAClockFormatTheLocaleDecidesTheHourCycle) {
    struct Case {
        const char* clock;
        const char* skeleton;
    };
    const Case cases[] = {{"24h", "H"}, {"12h", "h"}, {"", "j"}, {nullptr, "j"}, {"13h", "j"}};
    for (const auto& c : cases)
        EXPECT_STREQ(hour_skeleton(c.clock), c.skeleton) << (c.clock ? c.clock : "(none)");
}

TEST_F(SystemTest, ReducedMotionIsAnimationsTurnedOff) {
    GtkSettings* settings = gtk_settings_get_default();
    DesktopSystemServices services(DesktopOptions{});
    gboolean saved = TRUE;
    g_object_get(settings, "gtk-enable-animations", &saved, nullptr);
    for (const bool animations : {true, false, true}) {
        g_object_set(settings, "gtk-enable-animations", animations, nullptr);
        EXPECT_EQ(services.reduce_motion(), !animations);
    }
    g_object_set(settings, "gtk-enable-animations", saved, nullptr);
}

}  // namespace system_test
