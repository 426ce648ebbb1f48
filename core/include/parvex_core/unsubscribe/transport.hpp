// Sending the one-click unsubscribe request: the URL checked, its host resolved, every address
// that is not a public internet address refused, the caller's before-send step run, and the POST
// made over a connection pinned to the checked address, each network step within a time-out.
#pragma once

#include "parvex_core/engine/transports.hpp"

#include <parvex_base/async/task.hpp>
#include <parvex_base/result.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace parvex_core::unsubscribe {

// The address guard of public_address.hpp on an address's text form; false for text that is not
// an address.
bool public_address(std::string_view address);

// Where a failure of `post_unsubscribe` happened: before anything was sent, or while posting
// (the request may have reached the sender).
enum class PostStage : std::uint8_t { BeforeSend, Sending };

struct PostFailure {
    PostStage stage = PostStage::BeforeSend;
    std::string message;
};

// Test-only admission of a loopback server: loopback addresses count as public and any port is
// accepted. The engine's configurations never set it.
struct LoopbackForTests {
    bool admit = false;
};

using BeforeSend = std::function<parvex_base::async::Task<parvex_base::Result<void, std::string>>()>;

parvex_base::async::Task<parvex_base::Result<std::uint16_t, PostFailure>> post_unsubscribe(
    std::shared_ptr<UnsubscribeTransport> transport, std::chrono::milliseconds timeout,
    std::string url, BeforeSend before_send, LoopbackForTests loopback = {});

}  // namespace parvex_core::unsubscribe
