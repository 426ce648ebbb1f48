// Address lists as users type them and headers carry them: a comma-separated list of mailboxes,
// each a bare addr-spec or an optional display name and an addr-spec in angle brackets, with
// comments and white space around tokens. A list is accepted whole or not at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_mime/error.hpp"

namespace parvex_mime::recipients {

struct Recipient {
    std::string address;              // local part (unquoted), "@", domain
    std::optional<std::string> name;  // absent without display-name words; may be empty
    friend bool operator==(const Recipient&, const Recipient&) = default;
};

// Never fails: blank or invalid text gives the empty list.
std::vector<Recipient> parse_recipients_lenient(std::string_view text);
// Blank text gives the empty list; other text that yields nothing is InvalidRecipients.
MimeResult<std::vector<Recipient>> parse_recipients(std::string_view text);
// False when all fields are blank; else true exactly when every non-blank field parses.
bool recipient_fields_valid(std::string_view to, std::optional<std::string_view> cc,
                            std::optional<std::string_view> bcc);
// The recipient as header text: the address alone, `name <address>`, or a quoted name.
std::string format_recipient(const Recipient& recipient);

// Unicode white-space helpers shared with header decoding.
bool is_blank(std::string_view text);
std::string_view trim_unicode(std::string_view text);

}  // namespace parvex_mime::recipients

namespace parvex_mime {
using recipients::Recipient;
}  // namespace parvex_mime
