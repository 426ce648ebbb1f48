// The texts a failed call reaches the application as, and how they are shown.
//
// A failure is one of three texts: the engine's JSON-RPC error object written as compact JSON,
// a mapped error (the same shape without `code`, with `data.mapped` true and the technical
// cause, for failures that carry no engine error), or a plain sentence. `user_error_message`
// gives the sentence to show and `error_details_option` the details offered beside it. None of
// these functions fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace parvex_client::rpc {

inline constexpr std::string_view kSomethingWentWrong = "Something went wrong. Try again.";
inline constexpr std::size_t kDetailsLimit = 300;  // Unicode characters

// {"message":message,"data":{"mapped":true,"technical":{"message":technical}}}, the technical text
// trimmed and cut to 300 characters.
std::string mapped_error(std::string_view message, std::string_view technical);

// The error text of a call the engine answered with an error object: `code`, `message`, then
// `data` exactly as received.
std::string response_error(const nlohmann::json& error_object);
// The error text of a call that failed without an engine answer (not sent, connection failed,
// deadline passed): the failure's own description is not kept.
std::string transport_error();

std::string user_error_message(std::string_view text);
std::optional<std::string> error_details_option(std::string_view text);

// Unicode white space removed at both ends.
std::string_view trim_unicode(std::string_view text);
// The first `limit` Unicode characters of a UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t limit);

}  // namespace parvex_client::rpc
