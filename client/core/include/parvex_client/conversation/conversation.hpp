// The conversation open in the reader: the last "thread.read" answer merged into it, the revision
// it shows, its pending delayed mark-read and the reader's opening motion.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "parvex_protocol/reader.hpp"

namespace parvex_client::conversation {

// How long an opened conversation stays unread when the account marks read after a delay.
inline constexpr std::chrono::seconds kMarkReadDelay{3};

// A delayed mark-read of an opened conversation, due at `due` while the reader still shows it.
struct MarkReadTask {
    std::string thread_id;
    std::uint64_t reader_generation = 0;
    std::chrono::steady_clock::time_point due{};
};

struct ConversationState {
    std::optional<parvex_protocol::reader::ThreadResult> thread;
    std::uint64_t revision = 0;  // the engine revision of the shown conversation
    std::optional<MarkReadTask> mark_read_task;
    std::optional<std::uint64_t> opening_motion;  // the reader generation that opens with motion
    bool scroll_to_top = false;                   // the reader scrolls to its top when drawn

    const parvex_protocol::reader::MailThread* open_thread() const {
        return thread ? &thread->thread : nullptr;
    }
    parvex_protocol::reader::MailMessage* message(const std::string& id);
};

}  // namespace parvex_client::conversation
