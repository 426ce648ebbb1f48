// Who an answer to one received message goes to and is sent from: the rules behind a reply
// draft's `to`, `cc` and `from`, the reply and reply-all targets the reader offers with every
// message, and the recipient checks of the suggestions. The account's own addresses never appear
// except in a note to self, each address occurs once (compared case-insensitively), and the To
// side wins over Cc. All functions are pure over the message record and the sets they are given.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <parvex_model/mail.hpp>
#include <parvex_protocol/reader.hpp>

namespace parvex_rpc::rpc::actions::reply {

// One person of an answer: `email` empty for a header text that yields no address, whose whole
// trimmed text is then the `name`.
using Person = parvex_protocol::reader::ReplyPerson;
// `to` and `cc` written as header text (`cc` absent when nobody), `people` the To people then
// the Cc people.
using Targets = parvex_protocol::reader::ReplyTargets;

// The account's own set: the own addresses and the account address, trimmed and lower-cased.
std::set<std::string> own_set(std::string_view account_address,
                              const std::set<std::string>& own_addresses);

// One person per distinct address of the texts in order; `seen` holds the lower-cased addresses
// taken so far (and grows). A text that yields no address gives one person named by the text.
std::vector<Person> unique_recipients(const std::vector<std::string_view>& texts,
                                      std::set<std::string>& seen);

// The sender is one of the account's addresses and so is every To and Cc recipient.
bool note_to_self(const parvex_model::mail::Message& message, std::string_view account_address,
                  const std::set<std::string>& own_addresses);
// The same with the account's own set made already (`own_set`), as for every message of a page.
bool note_to_self_among(const parvex_model::mail::Message& message,
                        const std::set<std::string>& own);

// The text an answer goes to: the Reply-To header (with the sender's name in front of a lone
// unnamed address), else the sender.
std::string reply_address(const parvex_model::mail::Message& message);

Targets reply_recipients(const parvex_model::mail::Message& message,
                         std::string_view account_address,
                         const std::set<std::string>& own_addresses, bool reply_all);
Targets reply_recipients_among(const parvex_model::mail::Message& message,
                               const std::set<std::string>& own, bool reply_all);
// A reply's targets and a reply to all's, from one reading of the message's address texts.
struct ReplyAndAll {
    Targets reply;
    Targets all;
};
ReplyAndAll reply_targets_among(const parvex_model::mail::Message& message,
                                const std::set<std::string>& own);

// `"name" <address>` with the name's backslashes and quotes escaped; the bare address without a
// name.
std::string format_recipient(std::string_view name, std::string_view address);
// One person as header text: the name alone when there is no address.
std::string written(const Person& person);

// Not blank, and at least one recipient reads from it.
bool valid_recipients(std::string_view text);

// The address to send a reply from when it is an alias other than the account address; none for
// the account's default. `identities` are lower-cased.
std::optional<std::string> reply_from(const parvex_model::mail::Message& message,
                                      std::string_view account_address,
                                      const std::set<std::string>& identities, bool to_self);

// Every address of the texts, lower-cased.
std::set<std::string> address_set(const std::vector<std::string>& texts);

}  // namespace parvex_rpc::rpc::actions::reply
