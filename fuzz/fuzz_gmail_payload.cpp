// Gmail payload conversion: any answer body is read as a conversation, a message or a draft, or
// refused; a conversation that converts is a valid stored conversation whose JSON text reads back
// to the same record.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "check.hpp"
#include "parvex_base/json_read.hpp"
#include "parvex_mime/gmail.hpp"
#include "parvex_model/mail.hpp"

namespace {

namespace json = parvex_base::json;
namespace gm = parvex_mime::gmail;
using parvex_fuzz::require;

void converts_to_a_stored_conversation(const gm::GmailThread& thread) {
    auto converted = gm::parse_thread(thread);
    if (!converted.ok())
        return;
    require(converted->validate().ok(), "a converted conversation is valid");
    const std::string text = json::to_text(*converted);
    require(parvex_fuzz::is_utf8(text), "a converted conversation's text is UTF-8");
    auto back = json::read_text<parvex_model::mail::Thread>(text, json::Duplicates::Refuse);
    require(back.ok() && *back == *converted, "a converted conversation reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = parvex_fuzz::as_text(data, size);
    auto thread = gm::read_thread(text);
    if (thread.ok())
        converts_to_a_stored_conversation(*thread);
    // The same answer read from a parsed value (repeated keys keep the last one).
    if (auto value = json::parse(text, json::Duplicates::LastWins); value.ok()) {
        auto from_value = gm::thread_from_json(*value);
        if (thread.ok())
            require(from_value.ok(), "what reads from bytes reads from a value");
        if (from_value.ok())
            converts_to_a_stored_conversation(*from_value);
        (void)gm::message_from_json(*value);
    }
    if (auto message = gm::read_message(text); message.ok()) {
        gm::GmailThread one;
        one.id = message->thread_id.value_or("t");
        one.messages.push_back(std::move(*message));
        converts_to_a_stored_conversation(one);
    }
    (void)gm::read_draft_message(text);
    return 0;
}
