// The engine-wide state of message documents and attachments: the HTML job pool, the preview
// work, the attachment-download lock, the client's last network report and the clock these read.
// The engine owns one for its whole life; every operation of this area takes it beside the
// Engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <parvex_base/async/clock.hpp>
#include <parvex_base/async/mutex.hpp>
#include <parvex_base/async/runtime.hpp>
#include <parvex_base/async/task.hpp>
#include <parvex_gmail/client.hpp>

#include "parvex_core/documents/html_jobs.hpp"
#include "parvex_core/documents/thumbnail_work.hpp"
#include "parvex_core/error.hpp"
#include "parvex_core/locked.hpp"

namespace parvex_core::attachments {

// The kind of network the client reports.
enum class NetworkKind : std::uint8_t { Unmetered, Metered, Constrained };

// The client's latest network report: what it said, its wall-clock stamp and when the engine
// recorded it on the monotonic clock.
struct NetworkNote {
    NetworkKind network = NetworkKind::Unmetered;
    std::int64_t wall_ms = 0;
    std::chrono::nanoseconds recorded{0};
};

// Fetches one attachment's bytes from Gmail: GET users/me/messages/{id}/attachments/{id} under
// the request context (the Gmail operations' attachment read).
using AttachmentFetch = std::function<parvex_base::async::Task<EngineResult<std::string>>(
    std::shared_ptr<parvex_gmail::client::GmailClient> client, std::string message_id,
    std::string attachment_id, std::uint32_t context)>;

}  // namespace parvex_core::attachments

namespace parvex_core::documents {

struct Services {
    Services(parvex_base::async::Runtime& runtime, std::shared_ptr<parvex_base::async::Clock> time,
             Duration html_budget = kDefaultHtmlBudget)
        : clock(time), html(runtime, time, html_budget), thumbnails(runtime) {}

    std::shared_ptr<parvex_base::async::Clock> clock;
    HtmlWork html;
    thumbnails::ThumbnailWork thumbnails;
    // Previews that need a download fetch one after another under it.
    parvex_base::async::Mutex download_lock;
    Locked<std::optional<attachments::NetworkNote>> network;
    attachments::AttachmentFetch fetch;
};

}  // namespace parvex_core::documents
