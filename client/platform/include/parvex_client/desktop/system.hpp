// System events, date preferences and reduced motion on the Linux desktop.
//
// - Waking from sleep is the login manager's PrepareForSleep(false) signal (org.freedesktop.login1
//   on the system bus); without a login manager there are no wake events and nothing fails.
// - The network's state and cost come from GIO's network monitor: a metered network is
//   expensive; Linux has no constrained (low-data) state.
// - Date preferences are ICU's default locale and time zone, with the hour cycle of the desktop's
//   clock format (GNOME's org.gnome.desktop.interface clock-format) when it sets one.
// - Reduced motion is GTK's gtk-enable-animations turned off.
#pragma once

#include <memory>

#include "parvex_client/desktop/options.hpp"
#include "parvex_client/platform/services.hpp"

namespace parvex_client::platform {

class DesktopSystemServices final : public SystemServices {
  public:
    explicit DesktopSystemServices(const DesktopOptions& options);
    ~DesktopSystemServices() override;

    std::unique_ptr<SystemEvents> start_system_events() override;
    DatePreferences date_preferences() override;
    bool reduce_motion() override;

  private:
    DesktopOptions options_;
};

// The hour skeleton for a clock format: "H" for "24h", "h" for "12h", else the locale's "j".
const char* hour_skeleton(const char* clock_format) noexcept;

}  // namespace parvex_client::platform
