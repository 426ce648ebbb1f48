// People and the conversations around them: the answers of `search.people`,
// `search.conversations` and `context.recent`, and the parameters of `context.recent`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvex_protocol/rows.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::context {

// Cuts that the engine applies to the people it lists (characters, then "…").
inline constexpr std::size_t kPersonNameLimit = 255;
inline constexpr std::size_t kCorrespondentNameLimit = 256;
inline constexpr std::size_t kCorrespondentEmailLimit = 320;

// Written by the client with `threadId` left out when none; the engine reads it strictly and
// takes null for `threadId` as absent.
struct ContextRecentParams {
    std::string account_id;
    std::optional<std::string> thread_id;
    friend bool operator==(const ContextRecentParams&, const ContextRecentParams&) = default;
};

struct Correspondent {
    std::string email;
    std::string name;
    std::optional<std::string> avatar_png;  // left out when none
    friend bool operator==(const Correspondent&, const Correspondent&) = default;
};

struct Person {
    std::string name;
    std::string email;
    std::uint32_t conversations = 0;
    friend bool operator==(const Person&, const Person&) = default;
};

struct SearchPeople {
    std::string account_id;
    std::uint64_t revision = 0;
    std::vector<Person> people;
    friend bool operator==(const SearchPeople&, const SearchPeople&) = default;
};

struct SearchConversations {
    std::string account_id;
    std::uint64_t revision = 0;
    std::vector<snapshot::ThreadRow> rows;
    friend bool operator==(const SearchConversations&, const SearchConversations&) = default;
};

// `correspondent` is always written, as null when none.
struct RecentConversations {
    std::string account_id;
    std::uint64_t revision = 0;
    std::vector<snapshot::ThreadRow> rows;
    std::optional<Correspondent> correspondent;
    friend bool operator==(const RecentConversations&, const RecentConversations&) = default;
};

json::Status read_json(const nlohmann::json& v, ContextRecentParams& out);
json::Status read_json(const nlohmann::json& v, Correspondent& out);
json::Status read_json(const nlohmann::json& v, Person& out);
json::Status read_json(const nlohmann::json& v, SearchPeople& out);
json::Status read_json(const nlohmann::json& v, SearchConversations& out);
json::Status read_json(const nlohmann::json& v, RecentConversations& out);

void write_json(json::Writer& w, const ContextRecentParams& p);
void write_json(json::Writer& w, const Correspondent& c);
void write_json(json::Writer& w, const Person& p);
void write_json(json::Writer& w, const SearchPeople& r);
void write_json(json::Writer& w, const SearchConversations& r);
void write_json(json::Writer& w, const RecentConversations& r);

}  // namespace parvex_protocol::context
