#include "parvex_client/platform/async.hpp"

#include "parvex_client/platform/text.hpp"

namespace parvex_client::platform {

void Answer::complete(std::int32_t status, const char* text) {
    sender_.send(Completion{status, text == nullptr ? std::string() : lossy_utf8(text)});
}

void Answer::succeed(std::int32_t status) {
    sender_.send(Completion{status, {}});
}

void Answer::fail(std::string_view message) {
    sender_.send(Completion{-1, lossy_utf8(message)});
}

}  // namespace parvex_client::platform
