#include "parvex_client/desktop/desktop.hpp"

#include <utility>

#include "parvex_client/desktop/file_actions.hpp"
#include "parvex_client/desktop/file_picker.hpp"
#include "parvex_client/desktop/main_queue.hpp"
#include "parvex_client/desktop/notifications.hpp"
#include "parvex_client/desktop/spelling.hpp"
#include "parvex_client/desktop/system.hpp"

namespace parvex_client::platform {

LinuxDesktop::LinuxDesktop(Gio::Application& app, DesktopOptions options)
    : options_(std::move(options)),
      queue_(std::make_unique<GlibMainQueue>()),
      notifications_(std::make_unique<DesktopNotifications>(app, options_)),
      files_(std::make_unique<DesktopFileActions>(options_)),
      system_(std::make_unique<DesktopSystemServices>(options_)),
      spelling_(std::make_unique<EnchantSpellChecker>(options_.spelling_language)),
      picker_(std::make_unique<NativeFilePicker>(options_)) {}

LinuxDesktop::~LinuxDesktop() = default;

void LinuxDesktop::set_window(Gtk::Window* window) {
    files_->set_window(window);
    picker_->set_window(window);
}

Desktop LinuxDesktop::desktop() {
    return Desktop{*queue_, *notifications_, *files_, *system_, *spelling_, *picker_};
}

DesktopNotifications& LinuxDesktop::notifications() {
    return *notifications_;
}

DesktopFileActions& LinuxDesktop::files() {
    return *files_;
}

EnchantSpellChecker& LinuxDesktop::spelling() {
    return *spelling_;
}

}  // namespace parvex_client::platform
