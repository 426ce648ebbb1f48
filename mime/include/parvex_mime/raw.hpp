// The bytes of an outgoing RFC 5322 / MIME message made from a draft: the one place where the
// engine produces outgoing mail. Sending and draft upload differ only in their arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_mime/error.hpp"
#include "parvex_model/draft.hpp"

namespace parvex_mime::raw {

// The largest message Gmail takes, in bytes (inclusive).
inline constexpr std::size_t kMaxMessageBytes = 35'000'000;

// The local-only domain of every Message-ID the engine makes (sends and draft uploads alike), so
// that no message carries the machine's host name.
inline constexpr std::string_view kMessageIdDomain = "parvex.invalid";

// One file to attach; borrowed for the call.
struct RawAttachment {
    std::string_view name;          // written as the file name
    std::string_view content_type;  // parsed and written again in canonical form
    std::string_view data;
};

// One mailbox of an address header.
struct Mailbox {
    std::optional<std::string> name;
    std::string address;  // as written on the wire (see wire_address)
    friend bool operator==(const Mailbox&, const Mailbox&) = default;
};
using AddressList = std::vector<Mailbox>;

// Blank text: none (no header). Text the lenient recipient parser cannot read: InvalidRecipients.
MimeResult<std::optional<AddressList>> address_list(std::string_view text);

// The address with its local part quoted when it is not a plain dot-atom.
std::string wire_address(std::string_view address);

// A new Message-ID without angle brackets: a random UUID, "@" and kMessageIdDomain.
std::string new_message_id();

// What the builder would otherwise take from the machine; tests fix both.
struct BuildContext {
    std::int64_t now_seconds = 0;      // the Date header, seconds since the epoch
    std::string generated_message_id;  // used when no Message-ID is given (no brackets)
    std::string boundary_seed;         // makes multipart boundaries; random when empty
};
BuildContext system_context();

// The whole message (CRLF line breaks), or the first failure: InvalidRecipients,
// HeaderLineBreak, InvalidHeaders or MessageTooLarge.
MimeResult<std::string> build(const parvex_model::draft::Draft& draft,
                              std::string_view account_address,
                              std::optional<std::string_view> message_id,
                              std::optional<std::string_view> submission_token,
                              const std::vector<RawAttachment>& attachments, bool for_draft);
MimeResult<std::string> build(const parvex_model::draft::Draft& draft,
                              std::string_view account_address,
                              std::optional<std::string_view> message_id,
                              std::optional<std::string_view> submission_token,
                              const std::vector<RawAttachment>& attachments, bool for_draft,
                              const BuildContext& context);

// A content type parsed and written again ("type/subtype" in lower case with its parameters);
// none when the text is not a content type.
std::optional<std::string> canonical_content_type(std::string_view text);

}  // namespace parvex_mime::raw
