// `reader_document`: one stored message to its reader document. The inline-image scan and the
// page build run as jobs of the HTML pool (sharing one budget); the referenced inline images are
// read in message order within 1 MiB of data: URLs, and inline images fetched from Gmail are kept
// for offline reading when they all fit the message's keeping budget.
#pragma once

#include <optional>
#include <string>

#include <parvex_base/async/task.hpp>
#include <parvex_model/mail.hpp>

#include "parvex_core/documents/reader_document.hpp"
#include "parvex_core/documents/services.hpp"
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/error.hpp"

namespace parvex_core::documents {

// Nothing for a message without HTML, for HTML too large or complex to build safely, and when a
// job of the call expired; the busy error when a job got no slot or start in time.
parvex_base::async::Task<EngineResult<std::optional<RenderedDocument>>> reader_document(
    std::shared_ptr<engine::Engine> engine, Services& services, std::string account_id,
    parvex_model::mail::Message message, DocumentVariant variant, bool remote_images,
    bool interactive);

// The partIds of the embedded inline images to keep for offline reading: all of them when their
// estimated sizes fit max(0, 1 MiB − (2 × HTML bytes + 64 KiB)), else none.
std::vector<std::string> offline_keep_list(const parvex_model::mail::Message& message);

}  // namespace parvex_core::documents
