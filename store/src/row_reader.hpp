// The stored conversation and message texts read straight into the model, without building a
// JSON value first. It covers the texts this store writes (compact objects of known members,
// strings, whole numbers, booleans, nulls and unknown members of any kind) and gives up on
// anything else: a duplicate member, a number with a fraction, a value of an unexpected type, an
// array where an object is written, a string that is not valid JSON. The caller then reads the
// row the general way, which answers the same value or the error, so what a read answers never
// depends on which way it went.
#pragma once

#include <optional>
#include <string_view>

#include "parvex_model/mail.hpp"

namespace parvex_store::row_reader {

// A message as its row assembles it: the members of `data`, then those of `content`.
struct MessageRow {
    parvex_model::mail::Message message;
    // Which members are present (an optional member's absence is its own value).
    bool has_id = false;
    bool has_from = false;
    bool has_email = false;
    bool has_to = false;
    bool has_date = false;
    bool has_body = false;
    bool has_attachments = false;
};

// The members of a conversation row's `data` (everything but its messages and labels); false
// when the text is not one this reader covers.
bool read_thread_data(std::string_view text, parvex_model::mail::Thread& out);

// A message row's `data`.
bool read_message_data(std::string_view text, MessageRow& out);

// Applies a message row's `content` over its `data`: each member replaces the one of the same
// name, a null member removes it and an HTML text of only white space removes the HTML.
bool apply_message_content(std::string_view text, MessageRow& row);

// An attachment list taken out of `content` for a row whose `data` has none, read without the
// attachments' inline bytes.
bool read_attachments_without_bytes(std::string_view text, MessageRow& row);

}  // namespace parvex_store::row_reader
