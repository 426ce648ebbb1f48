// The slow work a conversation read leaves for later, as detached tasks its answer never waits
// for: refreshing the conversation's message contents, fetching attachments ahead for offline
// reading, and fetching the calendar invitations the reader could not show yet. Results reach the
// client through the store and change events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <parvex_model/mail.hpp>

namespace parvex_rpc::rpc {
class MailRpc;
}

namespace parvex_rpc::rpc::queries::reader_work {

// `refresh`: fetch the missing contents again (a failure on a conversation whose bodies were
// shown before tells the user); `prefetch`: keep attachments offline within the network's limit.
void start_content(MailRpc& rpc, std::string account_id, std::string thread_id, bool refresh,
                   bool prefetch);

// Fetches and caches the invitations of these messages, announcing the account when one becomes
// readable.
void start_invites(MailRpc& rpc, std::string account_id,
                   std::vector<parvex_model::mail::Message> messages);

}  // namespace parvex_rpc::rpc::queries::reader_work
