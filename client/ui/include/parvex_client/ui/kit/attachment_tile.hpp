// One attachment as a compact tile: a 40 px thumbnail (picture or kind icon), the name on one line
// (shortened to fit, keeping its extension), the detail line, and optionally a corner button. Its
// actions (Quick Look, Open, Download, Share …) show as small buttons over the detail line while
// the pointer rests on the tile or one of them has keyboard focus. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "parvex_client/icons/icon_name.hpp"
#include "parvex_client/window.hpp"

namespace Gtk {
class Widget;
}

namespace parvex_client::ui::kit {

struct TileAction {
    std::string id;
    std::string label;
    icons::IconName icon = icons::IconName::kFile;
    bool disabled = false;
    // The click position (none for an accessibility press).
    std::function<void(std::optional<Point>)> handler;
};

struct TileSpec {
    std::string id;
    std::string name;
    std::string detail;
    // The kind icon, or the path of a thumbnail file.
    std::variant<icons::IconName, std::string> preview = icons::IconName::kFile;
    std::vector<TileAction> actions;
    std::optional<TileAction> corner_action;
    std::function<void()> on_click;
    bool reveal_suppressed = false;
    bool downloading = false;
};

class AttachmentTile {
  public:
    explicit AttachmentTile(TileSpec spec);
    ~AttachmentTile();
    Gtk::Widget& widget();
    bool revealed() const;
    // The name as the tile shows it.
    std::string shown_name() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The name fitted to `max_width` px as drawn in the interface font at `size` and `weight` on
// `widget`'s display.
std::string fit_attachment_name(std::string_view name, Gtk::Widget& widget, double max_width,
                                float size, int weight);

}  // namespace parvex_client::ui::kit
