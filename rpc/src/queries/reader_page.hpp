// The page of messages a conversation read answers, built from the newest message towards the
// oldest within four budgets (body characters, document bytes, attachment-list bytes and the
// answer's bytes). Whatever does not fit is cut or left out and reported through the cut flag;
// only a newest message that cannot fit even without its document fails the read.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <parvex_base/async/task.hpp>
#include <parvex_core/sending/calendar.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_protocol/reader.hpp>

#include "parvex_rpc/shared.hpp"

namespace parvex_rpc::rpc {
class MailRpc;
}

namespace parvex_rpc::rpc::queries::reader_page {

using parvex_base::async::Task;

inline constexpr std::uint64_t kResponseBudget = 2'093'056;
inline constexpr std::uint64_t kBodyBudget = 131'072;
inline constexpr std::uint64_t kDocumentBudget = 1'048'576;
inline constexpr std::uint64_t kAttachmentBudget = 262'144;
inline constexpr std::size_t kAttachmentsListed = 50;
inline constexpr std::size_t kRenderedHtmlChars = 2'000'000;

struct PageRequest {
    std::string account_id;
    std::string thread_id;
    std::string account_address;
    std::set<std::string> own_addresses;
    bool defer_documents = false;
    // The compact JSON length of the answer without messages.
    std::uint64_t base_bytes = 0;
};

struct Page {
    std::vector<parvex_protocol::reader::MailMessage> messages;  // oldest first
    std::size_t oldest = 0;  // index of the oldest accepted message; `end` when none
    bool cut = false;
    // Messages whose invitation is to be fetched in the background.
    std::vector<parvex_model::mail::Message> invites;
};

// Walks messages[start, end) from the newest.
Task<RpcResult<Page>> build(MailRpc& rpc, const PageRequest& request,
                            const std::vector<parvex_model::mail::Message>& messages,
                            std::size_t start, std::size_t end);

// The invitation as the reader shows it; none when its times, sequence, uid or organiser are
// out of bounds.
std::optional<parvex_protocol::reader::CalendarInvite> shown_invite(
    const parvex_core::calendar::ReaderInvite& invite);

}  // namespace parvex_rpc::rpc::queries::reader_page
