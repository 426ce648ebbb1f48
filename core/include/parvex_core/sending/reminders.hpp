// Who the user is, and follow-up reminders that someone answered. An "if-no-reply" reminder is
// wanted only while nobody else has written in the conversation; once another address replies,
// the reminder ends (and a snoozed conversation comes back to the Inbox).
#pragma once

#include "parvex_core/engine/engine.hpp"
#include "parvex_core/error.hpp"

#include <parvex_base/async/task.hpp>
#include <parvex_model/mail.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace parvex_core::reminders {

// The addresses that count as the user, lower-cased: every address the account sent from, its
// mailbox address and its send identities. `from_reader`: read on the read connection.
parvex_base::async::Task<EngineResult<std::set<std::string>>> own_addresses_from(
    engine::Engine& engine, std::string account_id, bool from_reader);

// Whether the conversation's if-no-reply reminder has been answered by an address not in `own`:
// a message after the reminder's baseline message (or, without it, dated after its baseline
// date) from someone else.
bool reminder_answered(const parvex_model::mail::Thread& thread,
                       const std::set<std::string>& own);

// The account's conversations with an answered if-no-reply reminder, whether or not its time
// has come. Takes no lock.
parvex_base::async::Task<EngineResult<std::vector<parvex_model::mail::Thread>>> replied_reminders(
    engine::Engine& engine, std::string account_id);

// Ends those reminders (judged again now): an unsnoozed conversation only loses its reminder; a
// snoozed one also ends its snooze and returns to the Inbox through a label change sent to Gmail
// like a triage action. The caller holds the account's mailbox lock.
parvex_base::async::Task<EngineResult<void>> resolve_replied_reminders(
    engine::Engine& engine, std::shared_ptr<engine::Session> session, std::uint32_t context);

}  // namespace parvex_core::reminders
