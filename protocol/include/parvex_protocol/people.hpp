// People on the wire: the addresses an account may send from (`SendIdentity`) and known
// correspondents (`Contact`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::snapshot {

// A list of identities as the engine writes it holds at most this many.
inline constexpr std::size_t kIdentityLimit = 100;

struct SendIdentity {
    std::string email;
    std::string name;
    bool is_primary = false;
    bool is_default = false;
    friend bool operator==(const SendIdentity&, const SendIdentity&) = default;
};

struct Contact {
    std::optional<std::string> avatar_png;  // written as null
    std::string email;
    std::string name;
    std::int64_t last_used = 0;
    friend bool operator==(const Contact&, const Contact&) = default;
};

json::Status read_json(const nlohmann::json& v, SendIdentity& out);
json::Status read_json(const nlohmann::json& v, Contact& out);
void write_json(json::Writer& w, const SendIdentity& identity);
void write_json(json::Writer& w, const Contact& contact);

}  // namespace parvex_protocol::snapshot
