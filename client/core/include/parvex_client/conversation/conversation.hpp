// The conversation open in the reader: the last "thread.read" answer merged into it and the
// revision it shows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "parvex_protocol/reader.hpp"

namespace parvex_client::conversation {

struct ConversationState {
    std::optional<parvex_protocol::reader::ThreadResult> thread;
    std::uint64_t revision = 0;  // the engine revision of the shown conversation

    const parvex_protocol::reader::MailThread* open_thread() const {
        return thread ? &thread->thread : nullptr;
    }
    parvex_protocol::reader::MailMessage* message(const std::string& id);
};

}  // namespace parvex_client::conversation
