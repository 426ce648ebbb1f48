// The time picker as MailApp opens it: what it is for (conversations of the mailbox, or the open
// composer's draft), the account it was opened in, and the reminder condition it starts with.
//
// MailApp holds the open picker in one slot; opening another replaces it. The picker's presets,
// its text field and the request a confirmed moment sends build on this record.
#pragma once

#include <string>
#include <vector>

#include "parvex_protocol/schedule.hpp"

namespace parvex_client::search {

struct TimeTarget {
    enum class Kind : std::uint8_t { Threads, Composer };
    Kind kind = Kind::Threads;
    bool checked = false;          // Threads: the checked rows, not one conversation
    std::vector<std::string> ids;  // Threads: the conversations
    std::string draft_id;          // Composer
    bool send_later = false;       // Composer: a scheduled send (else a reminder)
    friend bool operator==(const TimeTarget&, const TimeTarget&) = default;
};

struct TimePicker {
    std::string account_id;
    TimeTarget target;
    parvex_protocol::snapshot::ReminderRule rule = parvex_protocol::snapshot::ReminderRule::Always;
    friend bool operator==(const TimePicker&, const TimePicker&) = default;
};

}  // namespace parvex_client::search
