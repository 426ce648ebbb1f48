// What the desktop services are set up with. The defaults are the program's; tests change them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "parvex_client/platform/background.hpp"

namespace Gio {
class NetworkMonitor;
namespace DBus {
class Connection;
}  // namespace DBus
}  // namespace Gio

namespace parvex_client::platform {

struct DesktopOptions {
    // The application's desktop entry: the launcher's unread count names it, and it is the
    // entry made the mailto: handler.
    std::string desktop_id = "com.brixo.parvex.desktop";
    bool background = background_launch();
    // Print straight to this PDF file instead of through the print dialog.
    std::optional<std::string> print_to_pdf;
    // The bus that carries the login manager's sleep signals (none: the system bus).
    std::shared_ptr<Gio::DBus::Connection> login_bus;  // a Glib::RefPtr
    // The network monitor to follow (none: the desktop's).
    std::shared_ptr<Gio::NetworkMonitor> network_monitor;  // a Glib::RefPtr
    // The spelling dictionary, as "en_US" (empty: the user's locale).
    std::string spelling_language;
};

}  // namespace parvex_client::platform
