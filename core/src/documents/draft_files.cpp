// Attaching local files to stored drafts and removing attachments from them.
// g++ 12 reports a false -Wmismatched-new-delete on Asio coroutine frames inlined here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <sys/random.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdio>
#include <filesystem>

#include <parvex_store/attachments.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/scheduled.hpp>

#include "parvex_core/documents/attachments.hpp"
#include "parvex_core/documents/mime_types.hpp"

namespace parvex_core::attachments {

namespace {

using parvex_model::draft::Draft;
using parvex_model::draft::DraftAttachment;

EngineError draft_refusal(std::string_view text) {
    return EngineError::user_facing(std::string(text));
}

// Invalid UTF-8 sequences become U+FFFD.
std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4;
        bool ok = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok && len == 3) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 > 0x9F);
        }
        if (ok && len == 4) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 > 0x8F);
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

struct FileFacts {
    bool readable = false;
    bool regular = false;
    std::uint64_t size = 0;
};

FileFacts file_facts(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {true, S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

// The file's bytes, read through one descriptor that must still be a regular file, and never
// more than `limit` + 1 bytes: a file that keeps growing while it is read (or was swapped for a
// device or a pipe after its metadata was read) cannot make the read endless. A result longer
// than `limit` tells the caller that the file is over the limit.
std::optional<Bytes> read_whole_file(const std::string& path, std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limit + 1)));
    std::uint8_t buffer[65536];
    bool failed = false;
    while (bytes.size() <= limit) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit + 1 - bytes.size()));
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
    return bytes;
}

std::int64_t next_version(const Engine& engine, std::int64_t old) {
    return std::max(engine.now(), old + 1);
}

// The scheduled-send and existence checks both operations make first, in this order.
Task<EngineResult<Draft>> editable_draft(std::shared_ptr<Engine> engine,
                                         const std::string& account_id,
                                         const std::string& draft_id) {
    auto schedule_task = parvex_store::co_with(
        engine->store(), [account_id, draft_id](parvex_store::Connection& db) {
            return parvex_store::scheduled::draft_schedule(db, account_id, draft_id);
        });
    auto schedule = co_await std::move(schedule_task);
    if (!schedule.ok())
        co_return parvex_base::Err{EngineError(std::move(schedule).error())};
    if (*schedule)
        co_return parvex_base::Err{draft_refusal(kScheduledDraftText)};
    auto draft_task = parvex_store::co_with(
        engine->store(), [account_id, draft_id](parvex_store::Connection& db) {
            return parvex_store::drafts::read_draft(db, account_id, draft_id);
        });
    auto draft = co_await std::move(draft_task);
    if (!draft.ok())
        co_return parvex_base::Err{EngineError(std::move(draft).error())};
    if (!*draft)
        co_return parvex_base::Err{draft_refusal(kDraftGoneText)};
    co_return std::move(**draft);
}

}  // namespace

std::string attachment_name(std::string_view path) {
    const std::filesystem::path p{std::string(path)};
    std::string name = p.filename().string();
    if (name == "." || name == "..")
        name.clear();
    name = valid_utf8(name);
    if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    std::erase_if(name, [](char c) { return c == '\0' || c == '\n' || c == '\r'; });
    return name.empty() ? std::string("attachment") : name;
}

std::string content_type_for_name(std::string_view name) {
    if (auto ext = documents::name_extension(name)) {
        if (auto type = documents::mime_type_for_extension(*ext))
            return std::string(*type);
    }
    return "application/octet-stream";
}

std::string new_attachment_id() {
    unsigned char b[16] = {};
    std::size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

Task<EngineResult<Draft>> attach_files(std::shared_ptr<Engine> engine,
                                       documents::Services& /*services*/, std::string account_id,
                                       std::string draft_id, std::vector<std::string> paths,
                                       std::int64_t expected_updated_at) {
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    auto lock = co_await (*session)->mailbox_lock.lock();
    auto stored_task = editable_draft(engine, account_id, draft_id);
    auto stored = co_await std::move(stored_task);
    if (!stored.ok())
        co_return parvex_base::Err{std::move(stored).error()};
    Draft draft = std::move(stored).value();
    if (draft.updated_at != expected_updated_at)
        co_return parvex_base::Err{draft_refusal(kStaleAttachText)};

    std::uint64_t total = 0;
    if (draft.attachments) {
        for (const auto& a : *draft.attachments)
            total += a.size;
    }
    auto& pool = engine->runtime().blocking();
    std::vector<std::pair<DraftAttachment, Bytes>> added;
    for (const std::string& path : paths) {
        auto facts_task = pool.run([path] { return file_facts(path); });
        const FileFacts facts = co_await std::move(facts_task);
        if (!facts.readable)
            co_return parvex_base::Err{draft_refusal(kUnreadableFileText)};
        if (!facts.regular)
            co_return parvex_base::Err{draft_refusal(kFoldersText)};
        if (facts.size > kAttachmentLimit || total + facts.size > kAttachmentLimit)
            co_return parvex_base::Err{draft_refusal(kTotalText)};
        const std::uint64_t room = kAttachmentLimit - total;
        auto bytes_task = pool.run([path, room] { return read_whole_file(path, room); });
        auto bytes = co_await std::move(bytes_task);
        if (!bytes)
            co_return parvex_base::Err{draft_refusal(kUnreadableFileText)};
        total += bytes->size();
        if (total > kAttachmentLimit)
            co_return parvex_base::Err{draft_refusal(kTotalText)};
        if (bytes->empty())
            co_return parvex_base::Err{draft_refusal(kEmptyFileText)};
        std::string name = attachment_name(path);
        std::string type = content_type_for_name(name);
        DraftAttachment attachment{new_attachment_id(), std::move(name), bytes->size(),
                                   std::move(type)};
        added.emplace_back(std::move(attachment), std::move(*bytes));
    }

    Draft next = draft;
    if (!next.attachments)
        next.attachments.emplace();
    for (const auto& [attachment, bytes] : added)
        next.attachments->push_back(attachment);
    next.updated_at = next_version(*engine, draft.updated_at);
    auto saved_task = parvex_store::co_atomic(
        engine->store(),
        [account_id, next, added = std::move(added)](
            parvex_store::Connection& db) -> parvex_store::StoreResult<void> {
            for (const auto& [attachment, bytes] : added)
                PARVEX_TRY_VOID(
                    parvex_store::attachments::save_attachment(db, account_id, attachment, bytes));
            return parvex_store::drafts::save_draft(db, account_id, next);
        });
    auto saved = co_await std::move(saved_task);
    if (!saved.ok())
        co_return parvex_base::Err{EngineError(std::move(saved).error())};
    engine->changed(account_id);
    co_return next;
}

Task<EngineResult<Draft>> remove_attachment(std::shared_ptr<Engine> engine,
                                            documents::Services& /*services*/,
                                            std::string account_id, std::string draft_id,
                                            std::string attachment_id,
                                            std::int64_t expected_updated_at) {
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    auto lock = co_await (*session)->mailbox_lock.lock();
    auto stored_task = editable_draft(engine, account_id, draft_id);
    auto stored = co_await std::move(stored_task);
    if (!stored.ok())
        co_return parvex_base::Err{std::move(stored).error()};
    Draft next = std::move(stored).value();
    if (next.updated_at != expected_updated_at)
        co_return parvex_base::Err{draft_refusal(kStaleEditText)};
    std::vector<DraftAttachment> kept = next.attachments.value_or(std::vector<DraftAttachment>{});
    std::erase_if(kept, [&](const DraftAttachment& a) { return a.id == attachment_id; });
    next.attachments = std::move(kept);
    next.updated_at = next_version(*engine, next.updated_at);
    auto saved_task =
        parvex_store::co_atomic(engine->store(), [account_id, next](parvex_store::Connection& db) {
            return parvex_store::drafts::save_draft(db, account_id, next);
        });
    auto saved = co_await std::move(saved_task);
    if (!saved.ok())
        co_return parvex_base::Err{EngineError(std::move(saved).error())};
    engine->changed(account_id);
    co_return next;
}

}  // namespace parvex_core::attachments
