#include "parvex_model/error.hpp"

namespace parvex_model::error {

std::string_view ModelError::text() const noexcept {
    switch (kind_) {
        case Kind::InvalidThread:
            return "Gmail returned an invalid conversation.";
        case Kind::InvalidMessage:
            return "Gmail returned an invalid message.";
        case Kind::InvalidDraft:
            return "Refusing to save an invalid draft.";
        case Kind::InvalidCursor:
            return "Invalid sync cursor.";
        case Kind::InvalidReceipt:
            return "A stored send receipt is invalid. The database was preserved.";
        case Kind::Other:
            return text_;
    }
    return text_;
}

}  // namespace parvex_model::error
