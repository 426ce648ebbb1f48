// Reads one stored attachment list (the JSON array SQLite extracted from a message row) straight
// into records, without decoding the whole stored message.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "parvex_model/mail.hpp"

namespace parvex_store::embedded {

// The records of the array in order, or none when the text is absent or is not a well-formed
// array of complete attachment objects. A list is read whole or not at all; no error is given.
std::optional<std::vector<parvex_model::mail::Attachment>> parse(std::optional<std::string> text);

}  // namespace parvex_store::embedded
