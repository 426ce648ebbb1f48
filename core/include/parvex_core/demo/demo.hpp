// The demo mailbox that stands in for Gmail: its label directory, its conversations (with their
// attachments and a calendar invitation), the attachment parts the store keeps for it, and the
// mail of the second demo account. Everything is fixed in the program; times follow `now`.
#pragma once

#include <parvex_model/labels.hpp>
#include <parvex_model/mail.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvex_core::demo {

using parvex_model::labels::MailLabel;
using parvex_model::mail::Attachment;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;

inline constexpr std::string_view kPrimaryAccount = "demo";
inline constexpr std::string_view kSecondAccount = "demo-2";
inline constexpr std::string_view kPrimaryAddress = "alex@parvex.example";
inline constexpr std::string_view kSecondAddress = "sam@parvex.example";
inline constexpr std::string_view kUserName = "Alex Rivera";
inline constexpr std::string_view kSupportAddress = "support@parvex.example";

std::vector<MailLabel> demo_labels();
// The eighteen conversations of the primary demo account.
std::vector<Thread> demo_threads(std::int64_t now);
std::vector<Thread> demo_thrown_away(std::int64_t now);
Thread demo_invite(std::int64_t now);
// One conversation of the second demo account (rows 0 to 2).
Thread arrival(int n, std::int64_t at);

// An attachment part kept offline for the demo account, with its file's bytes.
using KeptPart = std::pair<Attachment, std::string>;
std::vector<KeptPart> demo_kept_parts(const std::vector<Thread>& threads);

Message message(std::string_view id, std::string_view from, std::string_view email,
                std::string_view to, std::int64_t date, std::string_view body);
Attachment inline_attachment(std::string_view message_id, std::string_view id,
                             std::string_view name, std::string_view content_type,
                             std::string_view bytes);

// The generated files, made once per process on first use.
const std::string& demo_image();
const std::string& demo_document();
const std::string& demo_mark();

// The invitation text of "demo-calendar".
std::string invitation_text();

// The compact JSON of the primary account's send identities, and its stored full name.
std::string send_identities_json();

}  // namespace parvex_core::demo
