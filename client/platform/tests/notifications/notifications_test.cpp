#include "parvex_client/desktop/notifications.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <giomm/application.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/desktop_testing.hpp"
#include "parvex_client/desktop/main_queue.hpp"

namespace notifications_test {
using namespace parvex_client::platform;
namespace dt = parvex_client::platform::desktop_testing;
namespace gui = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

// A notification server on the session bus that records what it is asked to show.
class FakeNotificationServer {
  public:
    struct Shown {
        std::string summary;
        std::string body;
    };

    FakeNotificationServer() {
        bus_ = dt::other_connection();
        if (!bus_)
            return;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/>"
            "<arg type='s'/><arg type='as'/><arg type='a{sv}'/><arg type='i'/>"
            "<arg type='u' direction='out'/></method>"
            "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
            "<method name='CloseNotification'><arg type='u'/></method>"
            "<method name='GetServerInformation'><arg type='s' direction='out'/>"
            "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
            "<arg type='s' direction='out'/></method>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const char*, const char*, const char*, const char* method,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<FakeNotificationServer*>(data);
                const std::string name = method;
                if (name == "Notify") {
                    const char* summary = nullptr;
                    const char* body = nullptr;
                    g_variant_get_child(parameters, 3, "&s", &summary);
                    g_variant_get_child(parameters, 4, "&s", &body);
                    self->shown.push_back({summary, body});
                    g_dbus_method_invocation_return_value(
                        invocation, g_variant_new("(u)", static_cast<guint32>(self->shown.size())));
                } else if (name == "GetCapabilities") {
                    g_dbus_method_invocation_return_value(invocation,
                                                          g_variant_new_parsed("(@as ['body'],)"));
                } else if (name == "GetServerInformation") {
                    g_dbus_method_invocation_return_value(
                        invocation, g_variant_new("(ssss)", "fake", "parvex", "1", "1.2"));
                } else {
                    g_dbus_method_invocation_return_value(invocation, nullptr);
                }
            },
            nullptr,
            nullptr,
            {}};
        registration_ =
            g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        owned_ = dt::own_name(bus_, "org.freedesktop.Notifications");
    }
    ~FakeNotificationServer() {
        if (!bus_)
            return;
        g_dbus_connection_unregister_object(bus_, registration_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    bool ready() const { return owned_; }
    std::vector<Shown> shown;

  private:
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    bool owned_ = false;
};

// Whether anything on this bus can show notifications already (a desktop's own server).
bool bus_has_notification_service() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool found = false;
    for (const char* method : {"ListNames", "ListActivatableNames"}) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        GVariantIter* iter = nullptr;
        const char* name = nullptr;
        g_variant_get(reply, "(as)", &iter);
        while (g_variant_iter_loop(iter, "&s", &name)) {
            const std::string n = name;
            found = found || n == "org.freedesktop.Notifications" || n == "org.gtk.Notifications";
        }
        g_variant_iter_free(iter);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return found;
}

class NotificationsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dt::init()); }

    // An application registered on the test's session bus under a name of its own. It lives
    // as long as the process, as the program's own application does: GLib's notification
    // backend does not survive its application going away with a notification in flight.
    Gio::Application& registered_app() {
        static auto* apps = new std::vector<Glib::RefPtr<Gio::Application>>();
        auto app =
            Gio::Application::create("org.parvex.PlatformTest" + std::to_string(apps->size() + 1),
                                     Gio::Application::Flags::NON_UNIQUE);
        GError* error = nullptr;
        EXPECT_TRUE(g_application_register(app->gobj(), nullptr, &error));
        if (error)
            g_error_free(error);
        apps->push_back(app);
        return *app;
    }

    std::optional<Completion> call(const std::function<void(Answer)>& start) {
        return dt::answer_of(queue_, start);
    }

    GlibMainQueue queue_;
};

TEST_F(NotificationsTest, UnregisteredApplicationIsNotPackaged) {
    auto app = Gio::Application::create("org.parvex.PlatformTestUnregistered",
                                        Gio::Application::Flags::NON_UNIQUE);
    DesktopNotifications notifications(*app, DesktopOptions{});
    EXPECT_EQ(call([&](Answer a) { notifications.notification_preference(false, std::move(a)); }),
              (Completion{0, ""}))
        << "not asking needs nothing";
    EXPECT_EQ(call([&](Answer a) { notifications.notification_preference(true, std::move(a)); }),
              dt::failure(kNotPackaged));
    EXPECT_EQ(call([&](Answer a) {
                  notifications.deliver_notification("id", "Title", "Body", std::move(a));
              }),
              dt::failure(kNotPackaged));
}

TEST_F(NotificationsTest, WithoutANotificationServiceNothingCanBeShown) {
    if (bus_has_notification_service())
        GTEST_SKIP() << "this session bus has a notification service of its own";
    auto& app = registered_app();
    DesktopNotifications notifications(app, DesktopOptions{});
    EXPECT_EQ(call([&](Answer a) { notifications.notification_preference(true, std::move(a)); }),
              dt::failure(kNoNotificationService));
    EXPECT_EQ(call([&](Answer a) {
                  notifications.deliver_notification("id", "Title", "Body", std::move(a));
              }),
              dt::failure(kNoNotificationService));
}

TEST_F(NotificationsTest, NotificationsReachTheServerThroughTheApplication) {
    FakeNotificationServer server;
    ASSERT_TRUE(server.ready());
    auto& app = registered_app();
    DesktopNotifications notifications(app, DesktopOptions{});
    EXPECT_EQ(call([&](Answer a) { notifications.notification_preference(true, std::move(a)); }),
              (Completion{1, ""}));
    EXPECT_EQ(call([&](Answer a) {
                  notifications.deliver_notification("msg-1", "Lunch on Friday",
                                                     "Shall we meet at noon?", std::move(a));
              }),
              (Completion{0, ""}));
    ASSERT_TRUE(gui::pump_until([&] { return !server.shown.empty(); }));
    EXPECT_EQ(server.shown[0].summary, "Lunch on Friday");
    EXPECT_EQ(server.shown[0].body, "Shall we meet at noon?");

    struct Case {
        std::string identifier;
        std::string title;
        std::string body;
    };
    const Case invalid[] = {
        {"", "Title", "Body"},
        {"id", "bad \xFF title", "Body"},
        {"id", "Title", "bad \xC3 body"},
    };
    for (const auto& c : invalid) {
        EXPECT_EQ(call([&](Answer a) {
                      notifications.deliver_notification(c.identifier, c.title, c.body,
                                                         std::move(a));
                  }),
                  dt::failure(kInvalidNotification));
    }
    // An empty title is still a notification.
    EXPECT_EQ(call([&](Answer a) {
                  notifications.deliver_notification("msg-2", "", "No subject", std::move(a));
              }),
              (Completion{0, ""}));
    ASSERT_TRUE(gui::pump_until([&] { return server.shown.size() == 2; }));
    EXPECT_EQ(server.shown[1].body, "No subject");
    gui::pump_for(100ms);
    EXPECT_EQ(server.shown.size(), 2u) << "an invalid notification reached the server";
}

TEST_F(NotificationsTest, BackgroundLaunchRefusesWhatWouldShow) {
    auto& app = registered_app();
    DesktopOptions options;
    options.background = true;
    DesktopNotifications notifications(app, options);
    const auto refused = dt::failure(kBackgroundRefusal);
    EXPECT_EQ(call([&](Answer a) { notifications.notification_preference(false, std::move(a)); }),
              refused);
    EXPECT_EQ(call([&](Answer a) {
                  notifications.deliver_notification("id", "Title", "Body", std::move(a));
              }),
              refused);
    EXPECT_EQ(call([&](Answer a) { notifications.badge_authorization(true, std::move(a)); }),
              (Completion{0, ""}));
    EXPECT_EQ(call([&](Answer a) { notifications.make_default_mail_app(std::move(a)); }),
              dt::failure(kNotInstalled));
}

// The launcher-entry signals the session bus carries.
class LauncherSignals {
  public:
    struct Update {
        std::string app_uri;
        std::int64_t count = -1;
        bool visible = false;
    };
    LauncherSignals() {
        bus_ = dt::other_connection();
        id_ = g_dbus_connection_signal_subscribe(
            bus_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const char*, const char*, const char*, const char*,
                GVariant* parameters, gpointer data) {
                Update u;
                const char* uri = nullptr;
                GVariant* properties = nullptr;
                g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
                u.app_uri = uri;
                gint64 count = -1;
                gboolean visible = FALSE;
                g_variant_lookup(properties, "count", "x", &count);
                g_variant_lookup(properties, "count-visible", "b", &visible);
                u.count = count;
                u.visible = visible;
                g_variant_unref(properties);
                static_cast<LauncherSignals*>(data)->updates.push_back(u);
            },
            this, nullptr);
        // The bus has the match rule once a call made after it has returned.
        GVariant* id = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
            nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (id)
            g_variant_unref(id);
    }
    ~LauncherSignals() {
        g_dbus_connection_signal_unsubscribe(bus_, id_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    std::vector<Update> updates;

  private:
    GDBusConnection* bus_ = nullptr;
    guint id_ = 0;
};

TEST_F(NotificationsTest, UnreadCountGoesToTheLauncherEntry) {
    LauncherSignals launcher;
    auto& app = registered_app();
    DesktopNotifications notifications(app, DesktopOptions{});
    struct Case {
        std::uint32_t count;
        bool visible;
    };
    const Case cases[] = {{5, true}, {0, false}, {999, true}, {1000, true}, {4294967295u, true}};
    std::size_t seen = 0;
    for (const auto& c : cases) {
        notifications.set_unread_badge(c.count);
        EXPECT_EQ(notifications.unread_badge(), c.count);
        ASSERT_TRUE(gui::pump_until([&] { return launcher.updates.size() > seen; }));
        const auto& u = launcher.updates[seen++];
        EXPECT_EQ(u.app_uri, "application://com.brixo.parvex.desktop");
        EXPECT_EQ(u.count, static_cast<std::int64_t>(c.count));
        EXPECT_EQ(u.visible, c.visible) << c.count;
    }
    EXPECT_EQ(call([&](Answer a) { notifications.badge_authorization(true, std::move(a)); }),
              (Completion{0, ""}))
        << "the desktop never blocks the count";
}

TEST_F(NotificationsTest, BecomingTheMailHandler) {
    auto& app = registered_app();
    {
        DesktopOptions options;
        options.desktop_id = "parvex-not-installed.desktop";
        DesktopNotifications missing(app, options);
        EXPECT_EQ(missing.default_mail_app_status(), DefaultMailApp::unavailable);
        EXPECT_EQ(call([&](Answer a) { missing.make_default_mail_app(std::move(a)); }),
                  dt::failure(kNotInstalled));
    }
    DesktopNotifications notifications(app, DesktopOptions{});
    EXPECT_EQ(notifications.default_mail_app_status(), DefaultMailApp::other_app);
    EXPECT_EQ(call([&](Answer a) { notifications.make_default_mail_app(std::move(a)); }),
              (Completion{2, ""}));
    EXPECT_EQ(notifications.default_mail_app_status(), DefaultMailApp::this_app);
    const std::string list = dt::read_file(dt::root() / "config" / "mimeapps.list");
    EXPECT_NE(list.find("x-scheme-handler/mailto=com.brixo.parvex.desktop"), std::string::npos) << list;
    // Asked again, it answers the same.
    EXPECT_EQ(call([&](Answer a) { notifications.make_default_mail_app(std::move(a)); }),
              (Completion{2, ""}));
}

TEST_F(NotificationsTest, TheDesktopEntryIsValid) {
    std::string report;
    EXPECT_EQ(dt::run({"desktop-file-validate", PARVEX_DESKTOP_ENTRY}, &report), 0) << report;
    EXPECT_EQ(report, "");
}

TEST_F(NotificationsTest, TheDesktopEntryHandlesMailAndParvexLinks) {
    GDesktopAppInfo* entry = g_desktop_app_info_new("com.brixo.parvex.desktop");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(g_app_info_supports_uris(G_APP_INFO(entry))) << "Exec takes the link (%u)";
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(entry)), "Parvex");
    g_object_unref(entry);
    for (const char* type : {"x-scheme-handler/mailto", "x-scheme-handler/parvex"}) {
        GList* handlers = g_app_info_get_all_for_type(type);
        bool listed = false;
        for (GList* h = handlers; h; h = h->next) {
            const char* id = g_app_info_get_id(G_APP_INFO(h->data));
            listed = listed || (id && std::string(id) == "com.brixo.parvex.desktop");
        }
        g_list_free_full(handlers, g_object_unref);
        EXPECT_TRUE(listed) << type;
    }
}

TEST_F(NotificationsTest, NotificationSettingsOpenOutsideBackgroundLaunches) {
    auto& app = registered_app();
    DesktopOptions background;
    background.background = true;
    DesktopNotifications hidden(app, background);
    hidden.open_notification_settings();
    DesktopNotifications notifications(app, DesktopOptions{});
    notifications.open_notification_settings();
    ASSERT_TRUE(dt::wait_opened([](const std::string& l) { return l == "notification-settings"; }));
    gui::pump_for(200ms);
    int opened = 0;
    for (const auto& line : dt::opened())
        opened += line == "notification-settings";
    EXPECT_EQ(opened, 1) << "a background launch opened the settings";
}

}  // namespace notifications_test
