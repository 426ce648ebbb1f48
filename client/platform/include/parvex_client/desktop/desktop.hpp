// The client's desktop on Linux: every service of parvex_client/platform/services.hpp, made for
// one application and its main window, and handed to the client's state as one `Desktop`.
//
//   parvex_client::platform::LinuxDesktop desktop(app);
//   desktop.set_window(&main_window);
//   MailApp's ports get desktop.desktop().
//
// Main thread only; the application outlives it.
#pragma once

#include <memory>

#include "parvex_client/desktop/options.hpp"
#include "parvex_client/platform/services.hpp"

namespace Gio {
class Application;
}  // namespace Gio
namespace Gtk {
class Window;
}  // namespace Gtk

namespace parvex_client::platform {

class GlibMainQueue;
class DesktopNotifications;
class DesktopFileActions;
class DesktopSystemServices;
class EnchantSpellChecker;
class NativeFilePicker;

class LinuxDesktop {
  public:
    explicit LinuxDesktop(Gio::Application& app, DesktopOptions options = {});
    ~LinuxDesktop();
    LinuxDesktop(const LinuxDesktop&) = delete;
    LinuxDesktop& operator=(const LinuxDesktop&) = delete;

    // The window printing, sharing, previews and the file picker belong to.
    void set_window(Gtk::Window* window);

    Desktop desktop();

    DesktopNotifications& notifications();
    DesktopFileActions& files();
    EnchantSpellChecker& spelling();

  private:
    DesktopOptions options_;
    std::unique_ptr<GlibMainQueue> queue_;
    std::unique_ptr<DesktopNotifications> notifications_;
    std::unique_ptr<DesktopFileActions> files_;
    std::unique_ptr<DesktopSystemServices> system_;
    std::unique_ptr<EnchantSpellChecker> spelling_;
    std::unique_ptr<NativeFilePicker> picker_;
};

}  // namespace parvex_client::platform
