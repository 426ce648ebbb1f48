// Gmail drafts read into the engine's drafts, the usable send-as identities, attachment bytes,
// and the decoder of Gmail's base64 data. Read-only towards Gmail: uploads and sends are
// one-shot writes (client.hpp: post_once_method, send_gated).
//
// Members of GmailClient (client.hpp):
//   get_draft(id, context): the draft with its text bodies as a `Draft`; none when Gmail does not
//     know it; a draft over the safe size fails with kind Oversized.
//   list_drafts(page token, context): one page of at most 100 drafts.
//   send_identities(account address, context): the accepted identities, primary first; the list
//     must hold a primary identity of the account's own address.
//   attachment_bytes(message id, attachment id, context): at most 25,000,000 bytes.
#pragma once

#include "parvex_gmail/client.hpp"
#include "parvex_gmail/error.hpp"

#include <parvex_base/json_read.hpp>
#include <parvex_model/draft.hpp>
#include <parvex_model/mail.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvex_gmail::drafts {

inline constexpr std::string_view kInvalidDraftMessage = "Gmail returned an invalid draft.";
inline constexpr std::string_view kEmptyDraftMessage = "Gmail returned an empty draft.";
inline constexpr std::string_view kDraftTooLargeMessage =
    "This Gmail draft is too large to sync safely. Open it in Gmail.";
inline constexpr std::string_view kInvalidDraftIdMessage = "Gmail returned an invalid draft ID.";
inline constexpr std::string_view kInvalidIdentitiesMessage =
    "Gmail returned invalid sender identities.";
inline constexpr std::string_view kInvalidAttachmentMessage =
    "Gmail returned an invalid attachment.";
inline constexpr std::string_view kAttachmentTooLargeMessage =
    "This attachment exceeds the 25 MB download limit. Download it in Gmail.";
inline constexpr std::uint64_t kAttachmentAnswerLimit = 33'334'360;
inline constexpr std::size_t kMaxAttachmentData = 33'333'340;

// Gmail's base64 data: URL-safe without padding (trailing "=" stripped first), else standard
// with canonical padding; none when neither decodes.
std::optional<std::string> decode_base64url(std::string_view text);

// Kind Invalid with the message, nothing else.
GmailError invalid(std::string message);

// A Gmail draft as the engine keeps it.
struct RemoteDraft {
    std::string id;                       // Gmail's draft id
    std::string message_id;               // Gmail's id of the draft's message
    parvex_model::draft::Draft draft;     // id "gmail-draft:" + `id`
    // The draft message's attachments as Gmail lists them (inline data, or an id to fetch).
    std::vector<parvex_model::mail::Attachment> attachments;
    std::optional<std::string> local_id;  // the X-Parvex-Draft-ID header, when not empty
};

struct DraftListing {
    std::vector<std::string> ids;
    std::vector<std::pair<std::string, std::optional<std::string>>> drafts;  // id, message id
    std::optional<std::string> next_page_token;
};

// One usable sender address. JSON keys: email, name, isPrimary, isDefault.
struct SendIdentity {
    std::string email;  // trimmed, lower-cased
    std::string name;
    bool is_primary = false;
    bool is_default = false;

    friend bool operator==(const SendIdentity&, const SendIdentity&) = default;
};

parvex_base::json::Status read_json(const nlohmann::json& v, SendIdentity& out);
void write_json(parvex_base::json::Writer& w, const SendIdentity& s);

}  // namespace parvex_gmail::drafts
