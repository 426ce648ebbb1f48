// The unsubscribe dialog drawn over the main window: a modal layer of the window's layer host
// with the engine's message, one button per way out and "Close". Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/ui/layers.hpp"

namespace Gtk {
class Window;
}

namespace parvex_client::ui {
class WindowHost;
}

namespace parvex_client::shell {

class UnsubscribeDialogView {
  public:
    // `press` gets a target's position, or none for "Close" and the cancel key.
    UnsubscribeDialogView(ui::WindowHost& host, Gtk::Window& window,
                          std::function<void(std::optional<std::size_t>)> press);
    ~UnsubscribeDialogView();

    void show(std::string_view message, const std::vector<std::string>& labels);
    void close();
    bool shown() const { return layer_.has_value(); }

  private:
    ui::WindowHost& host_;
    Gtk::Window& window_;
    std::function<void(std::optional<std::size_t>)> press_;
    std::optional<ui::LayerId> layer_;
};

}  // namespace parvex_client::shell
