// What the engine's replies say about pictures and names, answered from the local cache alone:
// they never start a lookup and never touch the network. Pictures leave as standard Base64 text
// of PNG bytes (the `avatarPng` fields of the wire records).
#pragma once

#include "parvex_core/error.hpp"

#include <parvex_base/async/task.hpp>
#include <parvex_model/mail.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace parvex_core::engine {
class Engine;
}

namespace parvex_core::avatars {

using parvex_base::async::Task;

// The cached picture under `key` (expiring after now), as Base64; none without one.
Task<EngineResult<std::optional<std::string>>> cached_png(std::shared_ptr<engine::Engine> engine,
                                                          std::string key);
// Whether sender logos are on (read connection).
Task<EngineResult<bool>> sender_logos(std::shared_ptr<engine::Engine> engine);
// The logo of the sender of one stored message; the demo mailbox's built-in logos in demo mode.
Task<EngineResult<std::optional<std::string>>> sender_avatar(
    std::shared_ptr<engine::Engine> engine, std::string account_id,
    parvex_model::mail::Message message);
// What the logos of one page of messages share: whether logos are on, read once, and the
// pictures already read, by cache key.
struct SenderAvatars {
    std::optional<bool> logos;
    std::map<std::string, std::optional<std::string>> pictures;
};
// `sender_avatar` for a message of a page: each of the page's reads is made at most once. The
// message and the page must outlive the call.
Task<EngineResult<std::optional<std::string>>> sender_avatar(
    std::shared_ptr<engine::Engine> engine, std::string account_id,
    const parvex_model::mail::Message& message, SenderAvatars& page);
// The account's own picture; the built-in one for the account "demo".
Task<EngineResult<std::optional<std::string>>> account_avatar(
    std::shared_ptr<engine::Engine> engine, std::string account_id);
// One saved name by its full metadata key: trimmed, none when absent or blank.
Task<EngineResult<std::optional<std::string>>> saved_name(std::shared_ptr<engine::Engine> engine,
                                                           std::string key, bool read_connection);
// The saved full name, else the saved first name.
Task<EngineResult<std::optional<std::string>>> profile_name(
    std::shared_ptr<engine::Engine> engine, std::string account_id, bool read_connection);
Task<EngineResult<std::optional<std::string>>> account_first_name(
    std::shared_ptr<engine::Engine> engine, std::string account_id, bool read_connection);

}  // namespace parvex_core::avatars
