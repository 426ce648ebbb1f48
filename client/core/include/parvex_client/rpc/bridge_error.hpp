// Errors of the engine bridge: a chain of short messages, outermost first, so that each layer can
// say what it was doing in front of the error it wraps ("Launch mail engine: No such file or
// directory"). One kind of link is meant for the user as it stands (an engine set-up error such
// as "This mailbox needs a newer version of Parvex."); wherever it sits in a chain, the
// application shows it alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_client::rpc {

enum class BridgeErrorKind {
    configuration,  // the launch settings were refused
    setup,          // meant for the user: the engine cannot run this mailbox or build
    mailbox_busy,   // another engine owns the data folder
    system,         // the operating system refused (starting a process, a thread, a path)
    startup,        // the engine did not announce itself properly
    endpoint,       // the announced endpoint or token breaks the rules
    connection,     // the WebSocket could not be opened or was lost
    session,        // the session ended: the engine exited, a stream or channel closed
    shutdown,       // the engine did not stop in time
};

inline constexpr std::string_view kMailboxBusy = "Another Parvex instance owns this mailbox.";

class BridgeError {
  public:
    BridgeError(BridgeErrorKind kind, std::string message);

    // The innermost cause's kind.
    BridgeErrorKind kind() const noexcept { return kind_; }
    // Puts `message` in front: the new outermost link.
    BridgeError context(std::string message) &&;
    // Every message joined by ": ", outermost first.
    std::string text() const;
    // The text of the first set-up link, when the chain holds one.
    std::optional<std::string> setup_text() const;
    std::size_t depth() const noexcept { return links_.size(); }

    friend bool operator==(const BridgeError&, const BridgeError&) = default;

  private:
    struct Link {
        std::string message;
        bool setup = false;
        friend bool operator==(const Link&, const Link&) = default;
    };
    BridgeErrorKind kind_;
    std::vector<Link> links_;  // outermost first
};

// An error meant for the user, shown without any prefix.
BridgeError setup_error(std::string_view text);
BridgeError mailbox_busy_error();

}  // namespace parvex_client::rpc
