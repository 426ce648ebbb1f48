// An account's offline-history preference and how far its download has come.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_model/mail.hpp"

namespace parvex_model::cache {

// A number of days, or all mail. JSON: the number of days, or "all".
struct OfflineRange {
    std::optional<std::uint32_t> days;  // none: all mail

    static OfflineRange all() { return {}; }
    static OfflineRange of_days(std::uint32_t d) { return OfflineRange{d}; }
    bool is_all() const noexcept { return !days.has_value(); }
    // All mail, or 30, 90 or 365 days.
    bool is_valid() const noexcept;

    friend bool operator==(const OfflineRange&, const OfflineRange&) = default;
};

// Reads a range from one value; nullptr (missing key) and null give all mail. Every failure is
// the error "invalid offline range".
parvex_base::json::Status read_offline_range(const nlohmann::json* v, OfflineRange& out);

struct CacheSettings {
    OfflineRange range = OfflineRange::of_days(90);
    bool paused = false;
    bool until_sign_in = false;

    // The settings of an account that has none stored: 90 days, not paused.
    static CacheSettings defaults() { return {}; }
    bool is_valid() const noexcept { return range.is_valid(); }

    friend bool operator==(const CacheSettings&, const CacheSettings&) = default;
};

enum class BackfillPhase : std::uint8_t { Inbox, Range, Complete };

std::string_view wire_name(BackfillPhase p) noexcept;

struct BackfillCursor {
    OfflineRange range;
    std::int64_t cutoff = 0;  // never negative
    BackfillPhase phase = BackfillPhase::Inbox;
    std::optional<std::string> page_token;
    std::optional<std::vector<std::string>> previous_tokens;

    // A valid range and a non-negative cutoff.
    bool is_valid() const noexcept { return range.is_valid() && cutoff >= 0; }

    friend bool operator==(const BackfillCursor&, const BackfillCursor&) = default;
};

// One page of offline-history backfill as fetched: the conversations to merge, the ids of
// conversations to remove, and the cursor to store once the page is written.
struct BackfillResult {
    std::vector<mail::Thread> threads;
    std::vector<std::string> removed;
    BackfillCursor cursor;
};

// Stored text (repeated keys and trailing values refused). The validity checks are separate.
parvex_base::json::JsonResult<CacheSettings> read_cache_settings(std::string_view text);
std::string write_cache_settings(const CacheSettings& settings);
parvex_base::json::JsonResult<BackfillCursor> read_backfill_cursor(std::string_view text);
std::string write_backfill_cursor(const BackfillCursor& cursor);

parvex_base::json::Status read_json(const nlohmann::json& v, CacheSettings& out);
parvex_base::json::Status read_json(const nlohmann::json& v, BackfillPhase& out);
parvex_base::json::Status read_json(const nlohmann::json& v, BackfillCursor& out);
void write_json(parvex_base::json::Writer& w, const OfflineRange& r);
void write_json(parvex_base::json::Writer& w, const CacheSettings& s);
void write_json(parvex_base::json::Writer& w, BackfillPhase p);
void write_json(parvex_base::json::Writer& w, const BackfillCursor& c);

}  // namespace parvex_model::cache
