// What draft sync remembers per account between runs: paired drafts, unsettled uploads and an
// unfinished listing of the account's Gmail drafts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_model/draft.hpp"

namespace parvex_model::draft_sync {

// A local draft paired with a Gmail draft.
struct DraftLink {
    std::string local_id;
    std::string remote_id;
    std::string remote_message_id;
    draft::Draft baseline;  // the content when both sides last agreed

    friend bool operator==(const DraftLink&, const DraftLink&) = default;
};

// A local draft whose upload was started and is not yet settled.
struct DraftSyncPending {
    std::string local_id;
    std::optional<std::string> remote_id;
    std::string token;
    draft::Draft baseline;  // the content being uploaded

    friend bool operator==(const DraftSyncPending&, const DraftSyncPending&) = default;
};

struct DraftScanItem {
    std::string id;
    std::optional<std::string> message_id;

    friend bool operator==(const DraftScanItem&, const DraftScanItem&) = default;
};

// A listing of the account's Gmail drafts that spans several pages.
struct DraftScan {
    std::vector<DraftScanItem> items;
    std::optional<std::string> page_token;
    std::vector<std::string> tokens;
    bool complete = false;
    std::optional<std::vector<std::string>> missing;

    friend bool operator==(const DraftScan&, const DraftScan&) = default;
};

struct DraftSyncState {
    std::vector<DraftLink> links;
    std::vector<DraftSyncPending> pending;
    std::optional<DraftScan> scan;

    // Whether the state may be stored (and a stored one used).
    bool is_valid() const;

    friend bool operator==(const DraftSyncState&, const DraftSyncState&) = default;
};

// The whole state as JSON text: repeated keys and trailing values are refused.
parvex_base::json::JsonResult<DraftSyncState> read_draft_sync_text(std::string_view text);
std::string draft_sync_text(const DraftSyncState& state);

parvex_base::json::Status read_json(const nlohmann::json& v, DraftLink& out);
parvex_base::json::Status read_json(const nlohmann::json& v, DraftSyncPending& out);
parvex_base::json::Status read_json(const nlohmann::json& v, DraftScanItem& out);
parvex_base::json::Status read_json(const nlohmann::json& v, DraftScan& out);
parvex_base::json::Status read_json(const nlohmann::json& v, DraftSyncState& out);
void write_json(parvex_base::json::Writer& w, const DraftLink& link);
void write_json(parvex_base::json::Writer& w, const DraftSyncPending& pending);
void write_json(parvex_base::json::Writer& w, const DraftScanItem& item);
void write_json(parvex_base::json::Writer& w, const DraftScan& scan);
void write_json(parvex_base::json::Writer& w, const DraftSyncState& state);

}  // namespace parvex_model::draft_sync
