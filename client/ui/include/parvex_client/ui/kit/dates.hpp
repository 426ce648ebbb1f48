// The desktop's clock setting for date labels: GNOME's `org.gnome.desktop.interface clock-format`
// ("24h" or "12h") when the schema is installed, else none (the locale's own hour cycle).
#pragma once

#include <optional>
#include <string>

namespace parvex_client::ui::kit {

std::optional<std::string> desktop_clock_format();
// Makes the date labels read the desktop's clock setting; call once at start, before any label.
void install_desktop_clock_format();

}  // namespace parvex_client::ui::kit
