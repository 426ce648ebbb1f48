// Printing, opening, revealing and sharing files, and opening links, for the main window.
//
// - Printing is a GTK print operation of the text laid out as print_layout.hpp says, through the
//   print dialog of the main window.
// - Opening and previewing hand the file to its default application; revealing asks the file
//   manager to show it (org.freedesktop.FileManager1.ShowItems), and answers at once whether or
//   not one came forward.
// - Sharing is a menu pointing at the given place of the window: Copy, and for a file Open
//   With… and Reveal in Folder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_client/desktop/options.hpp"
#include "parvex_client/platform/services.hpp"

namespace Gtk {
class Window;
}  // namespace Gtk

namespace parvex_client::platform {

inline constexpr std::string_view kNoWindow = "The main window is not open.";
inline constexpr std::string_view kPrintUnavailable =
    "The print dialog is unavailable while this window is closed or another sheet is open.";
inline constexpr std::string_view kAttachmentMissing =
    "The downloaded attachment is not available on disk.";
inline constexpr std::string_view kPreviewNeedsWindow =
    "The attachment preview needs an open window.";
inline constexpr std::string_view kNoOpener = "No application could open this attachment.";
inline constexpr std::string_view kShareNeedsWindow = "Sharing needs an open window.";
inline constexpr std::string_view kNothingToShare = "Nothing to share.";

class DesktopFileActions final : public FileActions {
  public:
    explicit DesktopFileActions(const DesktopOptions& options);
    ~DesktopFileActions() override;
    DesktopFileActions(const DesktopFileActions&) = delete;
    DesktopFileActions& operator=(const DesktopFileActions&) = delete;

    // The main window (none: no window). Forgotten when the window is destroyed.
    void set_window(Gtk::Window* window);

    std::optional<std::string> window_unavailable() const override;
    void print_text(std::string text, Answer answer) override;
    void attachment_action(std::string path, std::int32_t code, Answer answer) override;
    void share(std::optional<std::string> text, std::optional<std::string> path, Rect anchor,
               Answer answer) override;
    void open_url(std::string url) override;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace parvex_client::platform
