// The engine's own records turned into the wire records that the client receives: plain
// conversions, no lock, no store access, no failure.
#pragma once

#include <parvex_model/mail.hpp>
#include <parvex_model/operation.hpp>
#include <parvex_model/preferences.hpp>
#include <parvex_protocol/preferences.hpp>
#include <parvex_protocol/reader.hpp>
#include <parvex_protocol/schedule.hpp>

namespace parvex_rpc::rpc::wire {

// The conversation without its messages (the caller adds the page); `activeLabels` and
// `hasActiveMessages` are computed over every stored message.
parvex_protocol::reader::MailThread thread(const parvex_model::mail::Thread& thread);
// Every field but the inline bytes.
parvex_protocol::reader::MailAttachment attachment(const parvex_model::mail::Attachment& a);
parvex_protocol::snapshot::ScheduledSend scheduled(const parvex_model::operation::ScheduledSend& s);
parvex_protocol::snapshot::MailPreferences preferences(parvex_model::preferences::MailPreferences p);
parvex_protocol::snapshot::Reminder reminder(const parvex_model::mail::Reminder& r);

}  // namespace parvex_rpc::rpc::wire
