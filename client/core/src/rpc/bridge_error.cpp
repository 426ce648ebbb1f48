#include "parvex_client/rpc/bridge_error.hpp"

#include <utility>

namespace parvex_client::rpc {

BridgeError::BridgeError(BridgeErrorKind kind, std::string message) : kind_(kind) {
    links_.push_back(Link{std::move(message), kind == BridgeErrorKind::setup});
}

BridgeError BridgeError::context(std::string message) && {
    links_.insert(links_.begin(), Link{std::move(message), false});
    return std::move(*this);
}

std::string BridgeError::text() const {
    std::string out;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        if (i > 0)
            out += ": ";
        out += links_[i].message;
    }
    return out;
}

std::optional<std::string> BridgeError::setup_text() const {
    for (const auto& link : links_) {
        if (link.setup)
            return link.message;
    }
    return std::nullopt;
}

BridgeError setup_error(std::string_view text) {
    return BridgeError(BridgeErrorKind::setup, std::string(text));
}

BridgeError mailbox_busy_error() {
    return BridgeError(BridgeErrorKind::mailbox_busy, std::string(kMailboxBusy));
}

}  // namespace parvex_client::rpc
