// The share program's one window: a short message and an OK button that appears only after a
// refusal. `ShareFlow` saves the share, opens the client with its link and reports what happened.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parvex_share/shared_draft.hpp"

namespace Gtk {
class Window;
class Label;
class Button;
}  // namespace Gtk

namespace parvex_share {

class ShareWindow {
  public:
    // `closed` runs when the user presses OK (the share is cancelled).
    explicit ShareWindow(std::function<void()> closed);
    ~ShareWindow();
    Gtk::Window& window();
    // Shows a refusal and the OK button (Return presses it).
    void refuse(const std::string& message);
    std::string message() const;
    bool button_shown() const;

  private:
    std::unique_ptr<Gtk::Window> window_;
    Gtk::Label* message_ = nullptr;
    Gtk::Button* done_ = nullptr;
};

// Where shares go: the "Shares" folder of the data folder both programs use; none when no
// data folder is known.
std::optional<std::filesystem::path> shares_folder();

// The client program that takes the link: PARVEX_CLIENT_PATH, else `parvex` beside this program,
// else the build tree's client.
std::filesystem::path client_program();

// The process id behind the running client's bus name; none when no client runs.
std::optional<unsigned> client_owner_process();

// Runs the client with the link; `done(true)` once the client took it over (the running client
// was handed the link, or a new client started), `done(false)` when it could not be started or
// refused. Calls back on the main loop.
void open_in_client(const std::string& link, std::function<void(bool)> done);

// The whole flow of one share into `shares` (none: shares can't be taken here): save, then open.
// `finished(true)` when the share was handed over; a refusal is shown in the window and waits for
// OK.
void run_share(ShareWindow& window, const std::optional<std::filesystem::path>& shares,
               std::vector<shared_draft::Item> items, std::function<void(bool)> finished);

}  // namespace parvex_share
