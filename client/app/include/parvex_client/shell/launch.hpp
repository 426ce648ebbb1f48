// The client program's start-up decisions that need no toolkit: the main window's title and
// size, and the channel that holds the links the desktop asks the client to open until the
// client listens for them.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_client::shell {

inline constexpr int kDefaultWidth = 1380;
inline constexpr int kDefaultHeight = 900;
inline constexpr int kMinimumWidth = 640;
inline constexpr int kMinimumHeight = 560;
// The application's name on the session bus: one running client per desktop session.
inline constexpr std::string_view kApplicationId = "com.brixo.parvex";

// "Parvex", or in a background launch the trimmed PARVEX_QA_WINDOW_TITLE when it is valid UTF-8
// and not empty after trimming. `variable` reads the environment (none: not set); outside a
// background launch it is not called.
std::string main_window_title(
    bool background, const std::function<std::optional<std::string>(std::string_view)>& variable);

// The keystroke that hides the main window as its close button does: Ctrl+W and nothing else
// (Ctrl+Shift+W and Ctrl+Alt+W pass on). `key` is the key's unshifted name, lower-cased.
struct HideKey {
    std::string_view key;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};
bool hides_main_window(const HideKey& k);

// The links the desktop hands the client, one list per request, in arrival order. Lists that
// arrive before a receiver is set wait; a closed channel drops them.
class LinkChannel {
  public:
    using Receiver = std::function<void(std::vector<std::string>)>;

    void send(std::vector<std::string> links);
    // Every waiting list goes to `receiver` at once, in order; later ones as they come.
    void listen(Receiver receiver);
    void close();
    std::size_t waiting() const { return waiting_.size(); }

  private:
    std::deque<std::vector<std::string>> waiting_;
    Receiver receiver_;
    bool closed_ = false;
};

}  // namespace parvex_client::shell
