// Reading a typed reply record from an answer's result.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_base/result.hpp"
#include "parvex_client/app/intent.hpp"

namespace parvex_client::app {

// The record T read from `result`, or "Invalid mail engine response: " followed by the JSON
// reader's message. Nothing else happens on failure.
template <typename T>
parvex_base::Result<T, std::string> decode(const nlohmann::json& result) {
    auto read = parvex_base::json::read<T>(result);
    if (!read.ok())
        return parvex_base::Err{invalid_response(read.error().to_string())};
    return std::move(read).value();
}

}  // namespace parvex_client::app
