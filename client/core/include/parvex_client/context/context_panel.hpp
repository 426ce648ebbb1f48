// The context panel beside the reader, as the answer handling sees it: the sender logos it
// loaded (forgotten when sender logos are turned off), whether it holds recent conversations,
// and its one "context.recent" request at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace parvex_client::context {

struct ContextPanel {
    std::optional<std::string> account_id;
    std::optional<std::string> thread_id;      // the conversation it describes
    std::map<std::string, std::string> logos;  // sender -> logo file
    std::uint64_t logo_generation = 0;         // late logo answers of older values are ignored
    bool has_recent = false;                   // recent conversations are loaded
    bool recent_in_flight = false;
    bool show_details = false;  // the user asked for the panel beside the reader
    std::uint64_t redraws = 0;

    // Forgets every loaded logo and raises the logo generation to at least `generation`.
    void forget_logos(std::uint64_t generation);
    void redraw() { ++redraws; }
};

}  // namespace parvex_client::context
