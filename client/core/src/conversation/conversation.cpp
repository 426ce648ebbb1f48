#include "parvex_client/conversation/conversation.hpp"

namespace parvex_client::conversation {

parvex_protocol::reader::MailMessage* ConversationState::message(const std::string& id) {
    if (!thread)
        return nullptr;
    for (auto& m : thread->thread.messages) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

}  // namespace parvex_client::conversation
