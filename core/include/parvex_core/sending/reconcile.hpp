// Confirming sends of unknown outcome: a send whose request may or may not have reached Gmail is
// never resent; instead its message is looked for among the account's newest Sent messages by
// the submission token it carried (and its recipients), and a copy found confirms the send.
//
// A send that can no longer be looked up (its attempt is over a week old, or unreadable) stays
// refused, and the user is told once, as a delivery problem, to check Gmail Sent themselves.
#pragma once

#include "parvex_core/engine/engine.hpp"
#include "parvex_core/error.hpp"

#include <parvex_base/async/task.hpp>
#include <parvex_gmail/client.hpp>
#include <parvex_model/operation.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace parvex_core::delivery {

// How far back an attempt is looked up (7 days).
inline constexpr std::int64_t kLookupWindowMs = 604'800'000;
// How many of the newest Sent messages one run examines.
inline constexpr std::size_t kSentExamined = 10;
// The payload mark of a send the user has been told can no longer be confirmed.
inline constexpr std::string_view kUnconfirmableMark = "unconfirmableNoticed";

// One run for the account: the number of its sends still of unknown outcome afterwards.
// `context` is the request context of the Gmail requests.
parvex_base::async::Task<EngineResult<std::size_t>> reconcile_sends(std::shared_ptr<engine::Engine> engine,
                                                std::shared_ptr<engine::Session> session,
                                                std::shared_ptr<parvex_gmail::client::GmailClient> client,
                                                std::uint32_t context);

// Whether a send of unknown outcome is still looked up at `now`: its attempt is readable and at
// most a week old. Once it is not, nothing will settle it, and its draft may be discarded.
bool outcome_still_looked_up(const parvex_model::operation::Operation& op, std::int64_t now);

// The delivery problem told for a send that can no longer be confirmed.
std::string unconfirmable_text(std::string_view subject);

}  // namespace parvex_core::delivery
