// Where the local copy stands with Gmail between runs: the sync cursor of an account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_base/result.hpp"
#include "parvex_model/error.hpp"

namespace parvex_model::sync {

enum class PendingKind : std::uint8_t { Refresh, History };

std::string_view wire_name(PendingKind k) noexcept;

// An unfinished sync step, resumed at the next sync turn.
struct PendingSync {
    PendingKind kind = PendingKind::Refresh;
    std::vector<std::string> ids;
    std::string baseline;  // never empty in a valid cursor
    std::optional<std::string> page_token;
    std::optional<std::string> target_history_id;
    std::optional<std::vector<std::string>> previous_tokens;
    std::optional<std::vector<std::string>> label_only;

    friend bool operator==(const PendingSync&, const PendingSync&) = default;
};

struct SyncCursor {
    std::optional<std::string> history_id;
    std::optional<PendingSync> pending;
    std::optional<std::string> older_page_token;
    std::optional<std::vector<std::string>> older_previous_tokens;
    std::optional<bool> complete;

    // A pending step must have a non-empty baseline; InvalidCursor otherwise.
    parvex_base::Result<void, ModelError> check() const;

    friend bool operator==(const SyncCursor&, const SyncCursor&) = default;
};

// Stored text (repeated keys and trailing values refused). Does not check the invariant.
parvex_base::json::JsonResult<SyncCursor> read_sync_cursor(std::string_view text);
std::string write_sync_cursor(const SyncCursor& cursor);

parvex_base::json::Status read_json(const nlohmann::json& v, PendingKind& out);
parvex_base::json::Status read_json(const nlohmann::json& v, PendingSync& out);
parvex_base::json::Status read_json(const nlohmann::json& v, SyncCursor& out);
void write_json(parvex_base::json::Writer& w, PendingKind k);
void write_json(parvex_base::json::Writer& w, const PendingSync& p);
void write_json(parvex_base::json::Writer& w, const SyncCursor& c);

}  // namespace parvex_model::sync
