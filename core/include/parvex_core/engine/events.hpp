// What the engine broadcasts to the RPC server: notices, account changes and new-mail
// announcements, on one channel with room for 256 events. A sender never waits; without a
// receiver an event is dropped, and a receiver that falls behind loses the oldest.
#pragma once

#include "parvex_core/notifications/new_mail.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace parvex_core::engine {

inline constexpr std::size_t kEventCapacity = 256;

struct Notice {
    std::optional<std::uint64_t> count;  // filled by the RPC server's action handlers
    std::optional<std::uint64_t> undo_id;
    std::string account_id;
    std::string message;
    bool is_error = false;

    friend bool operator==(const Notice&, const Notice&) = default;
};

struct Changed {
    std::string account_id;  // empty when not tied to one account
    friend bool operator==(const Changed&, const Changed&) = default;
};

struct NewMailEvent {
    std::vector<notifications::NewMail> mail;
    friend bool operator==(const NewMailEvent&, const NewMailEvent&) = default;
};

using EngineEvent = std::variant<Notice, Changed, NewMailEvent>;

// The engine's single last delivery problem.
struct DeliveryProblem {
    std::string account_id;
    std::string message;
    std::uint64_t sequence = 0;
    friend bool operator==(const DeliveryProblem&, const DeliveryProblem&) = default;
};

}  // namespace parvex_core::engine
