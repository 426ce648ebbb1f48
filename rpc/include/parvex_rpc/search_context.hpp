// The rule that picks the context panel's recent conversations with a person: a conversation
// counts when some message of it lies outside Spam and Trash and, when there is a person, some
// message of it (any, also one in Spam or Trash) is from that person's address.
#pragma once

#include <parvex_model/mail.hpp>

namespace parvex_rpc::rpc {

// `reference` is the person's message, or none for every conversation outside Spam and Trash.
// Addresses are compared with ASCII letters folded and every other character exact.
bool recent_conversation_kept(const parvex_model::mail::Thread& thread,
                              const parvex_model::mail::Message* reference);

}  // namespace parvex_rpc::rpc
