// A desktop of its own for the platform tests: before GLib reads anything, the XDG folders are
// pointed at a temporary tree that holds only the data the tests need (MIME types, settings
// schemas, icons, dictionaries) and the tests' own desktop entries and default applications.
// Nothing a test does (default applications, personal word lists) touches the user's files.
//
// Desktop entries installed:
//   com.brixo.parvex.desktop       the program's own entry (from the source tree); its program is
//                        the recorder
//   other-mail.desktop   another mail application: the mailto: handler at the start
//   recorder.desktop     the default for text/plain and web links: it appends its arguments,
//                        one per line, to opened.txt in the tree
//   gnome-notifications-panel.desktop  records "notification-settings" the same way
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/platform/async.hpp"
#include "parvex_client/ui/testing.hpp"

namespace parvex_client::platform::desktop_testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const fs::path& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

// Runs a program (found on the path) and waits for it; its exit status, or -1.
inline int run(const std::vector<std::string>& command, std::string* output = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                      nullptr, &status, nullptr))
        return -1;
    if (output)
        *output = out ? out : "";
    g_free(out);
    return g_spawn_check_wait_status(status, nullptr)
               ? 0
               : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// The tree, made once per process and removed when it ends.
struct Tree {
    fs::path path;
    ~Tree() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

inline const fs::path& root() {
    static const Tree made{[] {
        std::string pattern = (fs::temp_directory_path() / "parvex-desktop-XXXXXX").string();
        const char* dir = mkdtemp(pattern.data());
        if (!dir)
            std::abort();
        const fs::path base = dir;
        // System data the tests read, and nothing else of /usr/share.
        const fs::path share = base / "share";
        fs::create_directories(share);
        for (const char* name : {"mime", "glib-2.0", "icons", "hunspell", "myspell", "fonts"}) {
            std::error_code ec;
            if (fs::exists(fs::path("/usr/share") / name, ec))
                fs::create_directory_symlink(fs::path("/usr/share") / name, share / name, ec);
        }
        const fs::path record = base / "record.sh";
        write_file(record, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                               (base / "opened.txt").string() + "\"\n");
        fs::permissions(record, fs::perms::owner_all);
        // GIO ignores an entry whose program is not on the path: the program's entry runs
        // "parvex", which the recorder stands in for.
        fs::create_directories(base / "bin");
        fs::copy_file(record, base / "bin" / "parvex");
        const char* path = std::getenv("PATH");
        setenv("PATH", ((base / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(),
               1);
        const fs::path apps = base / "data" / "applications";
        write_file(apps / "com.brixo.parvex.desktop", read_file(PARVEX_DESKTOP_ENTRY));
        write_file(apps / "other-mail.desktop",
                   "[Desktop Entry]\nType=Application\nName=Other Mail\nExec=" + record.string() +
                       " %u\nMimeType=x-scheme-handler/mailto;\n");
        write_file(apps / "recorder.desktop",
                   "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + record.string() +
                       " %u\nMimeType=text/plain;x-scheme-handler/http;x-scheme-handler/https;\n");
        write_file(apps / "gnome-notifications-panel.desktop",
                   "[Desktop Entry]\nType=Application\nName=Notifications\nNoDisplay=true\nExec=" +
                       record.string() + " notification-settings\n");
        // GIO learns which links an entry handles from the folder's index.
        run({"update-desktop-database", "-q", apps.string()});
        write_file(base / "config" / "mimeapps.list",
                   "[Default Applications]\n"
                   "x-scheme-handler/mailto=other-mail.desktop\n"
                   "text/plain=recorder.desktop\n"
                   "x-scheme-handler/http=recorder.desktop\n"
                   "x-scheme-handler/https=recorder.desktop\n");
        setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
        setenv("XDG_DATA_DIRS", share.c_str(), 1);
        setenv("ENCHANT_CONFIG_DIR", (base / "config" / "enchant").c_str(), 1);
        // The desktop is not in a sandbox: everything goes straight to the applications.
        unsetenv("GTK_USE_PORTAL");
        return base;
    }()};
    return made.path;
}

// Sets up the tree and GTK; false without a display.
inline bool init() {
    root();
    return ui::gui_testing::init();
}

// The lines the recorder and the settings entry wrote, oldest first.
inline std::vector<std::string> opened() {
    std::vector<std::string> lines;
    const std::string all = read_file(root() / "opened.txt");
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\n', start);
        lines.push_back(all.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Waits until the recorder has written a line that `matches`.
inline bool wait_opened(const std::function<bool(const std::string&)>& matches) {
    return ui::gui_testing::pump_until([&] {
        for (const auto& line : opened()) {
            if (matches(line))
                return true;
        }
        return false;
    });
}

// A second connection to the session bus, standing in for another program (a notification
// server, a file manager, the login manager).
inline GDBusConnection* other_connection() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_error_free(error);
        return nullptr;
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus)
        g_error_free(error);
    return bus;
}

// Owns a well-known name on `bus` and waits until the bus confirms it.
inline bool own_name(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply)
        return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;  // primary owner
}

// Starts one status-and-text call and runs the main loop until it answers; none when it did
// not answer in time.
template <typename Start>
std::optional<Completion> answer_of(MainQueue& queue, Start&& start) {
    std::optional<Completion> got;
    Task task = receive<Completion>(
        queue, [&](Sender<Completion> sender) { start(Answer(std::move(sender))); },
        std::function<void(Completion)>([&](Completion c) { got = std::move(c); }));
    ui::gui_testing::pump_until([&] { return got.has_value(); });
    return got;
}

inline Completion failure(std::string_view message) {
    return Completion{-1, std::string(message)};
}

}  // namespace parvex_client::platform::desktop_testing

namespace parvex_client::platform {
inline void PrintTo(const Completion& c, std::ostream* os) {
    *os << "{" << c.status << ", \"" << c.message << "\"}";
}
}  // namespace parvex_client::platform
