// The file picker: GTK's native file chooser (the desktop's own, through the portal, where there
// is one), for files only, several at once, over the main window.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "parvex_client/desktop/options.hpp"
#include "parvex_client/platform/services.hpp"

namespace Gtk {
class Window;
}  // namespace Gtk

namespace parvex_client::platform {

inline constexpr std::string_view kRemoteFile = "Choose files stored on this computer.";

class NativeFilePicker final : public FilePicker {
  public:
    explicit NativeFilePicker(const DesktopOptions& options);
    ~NativeFilePicker() override;
    NativeFilePicker(const NativeFilePicker&) = delete;
    NativeFilePicker& operator=(const NativeFilePicker&) = delete;

    // The window the chooser belongs to (none: it stands alone).
    void set_window(Gtk::Window* window);

    void choose_files(std::string prompt, Sender<PickedFiles> chosen) override;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace parvex_client::platform
