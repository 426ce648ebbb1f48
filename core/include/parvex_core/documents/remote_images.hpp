// Remote images of messages: the app-wide setting, the decision for one message (the account's
// allow list of image senders), changes of that list, and the count of tracking images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <parvex_base/async/task.hpp>
#include <parvex_model/mail.hpp>

#include "parvex_core/documents/services.hpp"
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/error.hpp"

namespace parvex_core::documents {

using parvex_base::async::Task;
using parvex_core::engine::Engine;

inline constexpr std::string_view kRemoteImagesKey = "load-remote-images";
inline constexpr std::size_t kImageSenderLimit = 500;

// The registrable domains of mail-tracking and bulk-mail services whose images count as trackers.
extern const std::vector<std::string_view> kTrackerDomains;

// The stored setting: "true" is true; absent and "false" are false. Any other text also reads as
// false (and is logged): an unreadable value must not fail the snapshot, `thread.read` or the
// settings that read it.
bool parse_remote_images_setting(const std::optional<std::string>& stored);

Task<EngineResult<bool>> load_remote_images(std::shared_ptr<Engine> engine);

// What the decision for a message reads: the app-wide setting and the account's allow list of
// image senders. Read once, it decides for every message of a page.
struct RemoteImagesContext {
    bool setting = false;
    std::vector<std::string> image_senders;
};
Task<EngineResult<RemoteImagesContext>> remote_images_context(std::shared_ptr<Engine> engine,
                                                              std::string account_id);
// The app-wide setting, and for a message with an image sender, whether the account's allow list
// holds it (byte for byte).
bool message_remote_images(const RemoteImagesContext& context,
                           const parvex_model::mail::Message& message);
// `choice` (a request's explicit decision) wins; otherwise the decision above.
Task<EngineResult<bool>> message_remote_images(std::shared_ptr<Engine> engine,
                                               std::string account_id,
                                               parvex_model::mail::Message message,
                                               std::optional<bool> choice);
// The allow list after the change; none when it is full (500) and the sender is not on it.
Task<EngineResult<std::optional<std::vector<std::string>>>> allow_image_sender(
    std::shared_ptr<Engine> engine, std::string account_id, std::string sender);
Task<EngineResult<std::vector<std::string>>> remove_image_sender(std::shared_ptr<Engine> engine,
                                                                 std::string account_id,
                                                                 std::string sender);

// The tracker count of an HTML body: remote (http/https) images that are tiny, hidden or served
// from a tracking service. Pure; runs on a blocking thread.
std::uint64_t count_trackers(std::string_view html);
// The width or height test: a decimal number of at most 2.0 (NaN never).
bool tiny_dimension(std::string_view value);

// The job key shared by a message's scan and tracker count: account, NUL, message id, NUL,
// content version.
std::string message_job_key(std::string_view account_id, const parvex_model::mail::Message& m);

// The count as a job of the HTML pool; 0 without HTML or when the job expired.
Task<EngineResult<std::uint64_t>> message_trackers(std::shared_ptr<Engine> engine,
                                                   Services& services, std::string account_id,
                                                   parvex_model::mail::Message message);
// The same for an HTML body under its job key (`message_job_key`), without the message.
Task<EngineResult<std::uint64_t>> html_trackers(Services& services, std::string key,
                                                std::string html);

}  // namespace parvex_core::documents
