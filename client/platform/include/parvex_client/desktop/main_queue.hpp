// The client's main queue on the GLib main loop: posted work runs as idle callbacks of the
// default main context, in the order posted.
#pragma once

#include <functional>

#include "parvex_client/platform/async.hpp"

namespace parvex_client::platform {

class GlibMainQueue final : public MainQueue {
  public:
    void post(std::function<void()> work) override;
};

}  // namespace parvex_client::platform
