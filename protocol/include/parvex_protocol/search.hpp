// The server search on the wire: the engine's report `SearchState` and the parameters of the
// search methods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::snapshot {

// `status` is text, not an enumeration: the words below are the ones the engine writes, and a
// reader keeps any other word as it is.
inline constexpr std::string_view kSearchIdle = "idle";
inline constexpr std::string_view kSearchWaiting = "waiting";
inline constexpr std::string_view kSearchLoading = "loading";
inline constexpr std::string_view kSearchReady = "ready";
inline constexpr std::string_view kSearchOffline = "offline";
inline constexpr std::string_view kSearchError = "error";
inline constexpr std::string_view kSearchLimited = "limited";

struct SearchState {
    std::string query;
    std::string status{kSearchIdle};
    std::vector<std::string> ids;
    std::optional<std::string> next_page_token;  // left out when empty
    std::optional<std::string> message;          // left out when empty
    std::optional<bool> user_facing;             // left out when empty; true with a message
    friend bool operator==(const SearchState&, const SearchState&) = default;
};

json::Status read_json(const nlohmann::json& v, SearchState& out);
void write_json(json::Writer& w, const SearchState& state);

}  // namespace parvex_protocol::snapshot

namespace parvex_protocol::search {

// `sequence` is set by the client's bridge to the request's own id (1 or more); 0 is refused.
struct SearchSetParams {
    std::string account_id;
    std::string query;
    std::optional<bool> unread_only;
    std::optional<bool> starred_only;
    std::optional<bool> attachments_only;
    std::optional<std::uint64_t> sequence;
    friend bool operator==(const SearchSetParams&, const SearchSetParams&) = default;
};

struct SearchSequenceParams {
    std::string account_id;
    std::optional<std::uint64_t> sequence;
    friend bool operator==(const SearchSequenceParams&, const SearchSequenceParams&) = default;
};

struct SearchQueryParams {
    std::string account_id;
    std::string query;
    friend bool operator==(const SearchQueryParams&, const SearchQueryParams&) = default;
};

struct SearchPeopleParams {
    std::string account_id;
    std::optional<std::string> query;
    std::optional<std::vector<std::string>> emails;
    MaybeNull<std::int64_t> limit;  // null reads as no limit
    friend bool operator==(const SearchPeopleParams&, const SearchPeopleParams&) = default;
};

struct SearchConversationsParams {
    std::string account_id;
    std::string query;
    std::optional<std::int64_t> limit;
    friend bool operator==(const SearchConversationsParams&,
                           const SearchConversationsParams&) = default;
};

json::Status read_json(const nlohmann::json& v, SearchSetParams& out);
json::Status read_json(const nlohmann::json& v, SearchSequenceParams& out);
json::Status read_json(const nlohmann::json& v, SearchQueryParams& out);
json::Status read_json(const nlohmann::json& v, SearchPeopleParams& out);
json::Status read_json(const nlohmann::json& v, SearchConversationsParams& out);
void write_json(json::Writer& w, const SearchSetParams& p);
void write_json(json::Writer& w, const SearchSequenceParams& p);
void write_json(json::Writer& w, const SearchQueryParams& p);
void write_json(json::Writer& w, const SearchPeopleParams& p);
void write_json(json::Writer& w, const SearchConversationsParams& p);

}  // namespace parvex_protocol::search
