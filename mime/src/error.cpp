#include "parvex_mime/error.hpp"

#include <ostream>

namespace parvex_mime {

std::string_view display_text(MimeError error) noexcept {
    switch (error) {
        case MimeError::InvalidThread:
            return "Gmail returned an invalid conversation.";
        case MimeError::InvalidMessage:
            return "Gmail returned an invalid message.";
        case MimeError::InvalidRecipients:
            return "Enter valid recipient addresses, separated by commas.";
        case MimeError::InvalidHeaders:
            return "The message contains invalid email headers.";
        case MimeError::HeaderLineBreak:
            return "Email headers cannot contain line breaks.";
        case MimeError::MessageTooLarge:
            return "The message exceeds Gmail's size limit.";
        case MimeError::HtmlTooLarge:
            return "This HTML message is too large to display. Plain text is available.";
        case MimeError::InviteUnanswerable:
            return "This invitation cannot be answered from this account.";
    }
    return "Mail content error.";
}

std::string_view debug_text(MimeError error) noexcept {
    switch (error) {
        case MimeError::InvalidThread:
            return "InvalidThread";
        case MimeError::InvalidMessage:
            return "InvalidMessage";
        case MimeError::InvalidRecipients:
            return "InvalidRecipients";
        case MimeError::InvalidHeaders:
            return "InvalidHeaders";
        case MimeError::HeaderLineBreak:
            return "HeaderLineBreak";
        case MimeError::MessageTooLarge:
            return "MessageTooLarge";
        case MimeError::HtmlTooLarge:
            return "HtmlTooLarge";
        case MimeError::InviteUnanswerable:
            return "InviteUnanswerable";
    }
    return "Unknown";
}

std::ostream& operator<<(std::ostream& out, MimeError error) {
    return out << debug_text(error);
}

}  // namespace parvex_mime
