// The preview procedure and its file cache.
// g++ 12 reports a false -Wmismatched-new-delete on Asio coroutine frames inlined here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "parvex_core/documents/previews.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <parvex_base/json_read.hpp>
#include <parvex_diagnostics/log.hpp>
#include <parvex_store/attachments.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/mailbox.hpp>

#include "parvex_core/documents/attachments.hpp"
#include "parvex_core/documents/thumbnails.hpp"

namespace parvex_core::thumbnails {

namespace fs = std::filesystem;

namespace {

constexpr parvex_diagnostics::Logger kPreviewLog{"attachments"};
using Bytes = parvex_store::parts::Bytes;
using BytesLoader = std::function<Task<EngineResult<std::optional<Bytes>>>()>;

void restrict_mode(const fs::path& path, fs::perms mode) {
    std::error_code ec;
    fs::permissions(path, mode, fs::perm_options::replace, ec);
}

bool nonempty_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec)) && fs::file_size(path, ec) > 0 && !ec;
}

std::string render_name() {
    unsigned char b[16] = {};
    std::size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string name = ".render-";
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char c : b) {
        name += kHex[c >> 4];
        name += kHex[c & 15];
    }
    return name + ".png";
}

// Marks a served preview as used now, for the least-recently-used order.
void touch(const fs::path& path) {
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
}

struct RenderJob {
    Bytes bytes;
    std::string content_type;
    fs::path root;
    fs::path folder;
    fs::path file;
};

std::optional<std::string> render_to_file(const RenderJob& job) {
    std::error_code ec;
    fs::create_directories(job.root, ec);
    if (ec)
        return std::nullopt;
    restrict_mode(job.root, fs::perms::owner_all);
    if (!make_room(job.root, job.bytes.size()))
        return std::nullopt;
    fs::create_directories(job.folder, ec);
    if (ec)
        return std::nullopt;
    restrict_mode(job.folder, fs::perms::owner_all);
    auto png = render_png(job.bytes, job.content_type, decoder_list());
    if (auto* refusal = std::get_if<Refusal>(&png)) {
        kPreviewLog.info("preview_not_rendered", {{"reason", refusal->reason}});
        return std::nullopt;
    }
    const auto& data = std::get<std::vector<std::uint8_t>>(png);
    const fs::path temp = job.folder / render_name();
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            return std::nullopt;
        }
    }
    restrict_mode(temp, fs::perms::owner_read | fs::perms::owner_write);
    fs::rename(temp, job.file, ec);
    if (ec) {
        fs::remove(temp, ec);
        return std::nullopt;
    }
    return job.file.string();
}

// Whether the preview file is there to serve; marks it used when it is.
Task<bool> cached_preview(parvex_base::async::BlockingPool& pool, fs::path file) {
    auto check = pool.run([file] {
        if (!nonempty_regular(file))
            return false;
        touch(file);
        return true;
    });
    co_return co_await std::move(check);
}

Task<EngineResult<std::optional<std::string>>> run_preview(std::shared_ptr<Engine> engine,
                                                           documents::Services& services,
                                                           std::string account_id,
                                                           PreviewSource source, BytesLoader load) {
    using Out = std::optional<std::string>;
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    if (!has_image_preview(source.name, source.content_type) || source.size > kPreviewSizeLimit)
        co_return Out{};
    ThumbnailWork& work = services.thumbnails;
    const std::string account_key = account_hash(account_id);
    const std::string file_key = key_hash(source);
    const std::string pending_key = account_key + "/" + file_key;
    const fs::path root = fs::path(engine->data_dir()) / "thumbnails";
    const fs::path folder = root / account_key;
    const fs::path file = folder / (file_key + ".png");
    auto& pool = engine->runtime().blocking();

    // Claim the key, or wait for whoever renders it.
    std::optional<PendingGuard> guard;
    for (;;) {
        auto reg = work.pending->released.register_waiter();
        bool pending = false;
        {
            std::lock_guard lock(work.pending->mu);
            pending = work.pending->keys.count(pending_key) != 0;
            if (!pending) {
                if (work.pending->keys.size() >= kPendingLimit)
                    co_return Out{};
                work.pending->keys.insert(pending_key);
                guard.emplace(pending_key, work.pending);
            }
        }
        if (guard)
            break;
        co_await reg.wait();
        bool still = false;
        {
            std::lock_guard lock(work.pending->mu);
            still = work.pending->keys.count(pending_key) != 0;
        }
        if (still)
            continue;
        auto served_task = cached_preview(pool, file);
        if (co_await std::move(served_task))
            co_return Out{file.string()};
    }
    auto cached_task = cached_preview(pool, file);
    if (co_await std::move(cached_task))
        co_return Out{file.string()};
    const std::uint64_t declared = source.size;
    auto room_task = pool.run([root, declared] { return make_room(root, declared); });
    if (!co_await std::move(room_task))
        co_return Out{};
    auto loaded = co_await load();
    if (!loaded.ok())
        co_return parvex_base::Err{std::move(loaded).error()};
    if (!*loaded || (*loaded)->empty() || (*loaded)->size() > kPreviewSizeLimit)
        co_return Out{};
    if (work.closed.load())
        co_return parvex_base::Err{EngineError::user_facing(std::string(kStoppedText))};
    auto slot = co_await work.slots->acquire();
    if (work.closed.load())
        co_return parvex_base::Err{EngineError::user_facing(std::string(kStoppedText))};
    RenderJob job{std::move(**loaded), resolved_content_type(source.name, source.content_type),
                  root, folder, file};
    // The guard and the slot travel into the render: an abandoned request keeps its key until
    // the file is written or the render failed.
    auto rendered_task = pool.run(
        [job = std::move(job), guard = std::move(*guard), slot = std::move(slot)]() mutable {
            std::optional<std::string> path;
            try {
                path = render_to_file(job);
            } catch (...) {
                path.reset();
            }
            slot.release();
            guard.release();
            return path;
        });
    auto rendered = co_await std::move(rendered_task);
    co_return rendered;
}

}  // namespace

PreviewSource PreviewSource::of(const parvex_model::mail::Attachment& a) {
    return {a.id, a.name, a.message_id, a.content_type, a.size};
}

PreviewSource PreviewSource::of(const parvex_model::draft::DraftAttachment& a) {
    return {a.id, a.name, std::nullopt, a.content_type, a.size};
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string account_hash(std::string_view account_id) {
    return sha256_hex(account_id);
}

std::string key_hash(const PreviewSource& source) {
    nlohmann::json key =
        nlohmann::json::array({"v1", source.id, source.message_id.value_or("draft"), source.size});
    return sha256_hex(parvex_base::json::dump(key));
}

std::uint64_t directory_bytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::vector<fs::path> stack{folder};
    while (!stack.empty()) {
        const fs::path dir = stack.back();
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec)
            continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            const fs::file_status st = it->symlink_status(ec);
            if (ec)
                continue;
            if (fs::is_directory(st)) {
                stack.push_back(it->path());
                continue;
            }
            struct stat info {};
            if (::lstat(it->path().c_str(), &info) == 0)
                total += static_cast<std::uint64_t>(info.st_size);
        }
    }
    return total;
}

bool make_room(const fs::path& root, std::uint64_t incoming) {
    if (incoming > kCacheBudget)
        return false;
    std::uint64_t total = directory_bytes(root);
    if (total + incoming <= kCacheBudget)
        return true;
    struct Entry {
        fs::path path;
        fs::file_time_type used;
        std::uint64_t size;
    };
    std::vector<Entry> previews;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file(ec) || name.starts_with(".render-") || !name.ends_with(".png"))
            continue;
        previews.push_back({it->path(), it->last_write_time(ec), it->file_size(ec)});
    }
    std::sort(previews.begin(), previews.end(),
              [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& e : previews) {
        if (total + incoming <= kCacheBudget)
            break;
        if (fs::remove(e.path, ec) && !ec)
            total -= std::min(total, e.size);
    }
    return total + incoming <= kCacheBudget;
}

void sweep_render_leftovers(const fs::path& root) {
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(".render-"))
            leftovers.push_back(it->path());
    }
    for (const auto& p : leftovers)
        fs::remove(p, ec);
}

Task<EngineResult<std::optional<std::string>>> attachment_thumbnail(
    std::shared_ptr<Engine> engine, documents::Services& services, std::string account_id,
    std::string thread_id, parvex_model::mail::Attachment attachment) {
    PreviewSource source = PreviewSource::of(attachment);
    BytesLoader load = [engine, &services, account_id, thread_id,
                        attachment]() -> Task<EngineResult<std::optional<Bytes>>> {
        using Out = std::optional<Bytes>;
        auto stored_task = attachments::stored_attachment(engine, account_id, attachment);
        auto stored = co_await std::move(stored_task);
        if (!stored.ok())
            co_return parvex_base::Err{std::move(stored).error()};
        if (*stored)
            co_return std::move(*stored);
        auto session = engine->session(account_id);
        if (!session.ok())
            co_return parvex_base::Err{std::move(session).error()};
        if (!(*session)->gmail() || !attachment.part_id || attachment.part_id->empty())
            co_return Out{};
        auto lock = co_await services.download_lock.lock();
        auto again_task = attachments::stored_attachment(engine, account_id, attachment);
        auto again = co_await std::move(again_task);
        if (!again.ok())
            co_return parvex_base::Err{std::move(again).error()};
        if (*again)
            co_return std::move(*again);
        auto thread_task = parvex_store::co_read(
            engine->store(), [account_id, thread_id](parvex_store::Connection& db) {
                return parvex_store::mailbox::read_thread(db, account_id, thread_id);
            });
        auto thread = co_await std::move(thread_task);
        if (!thread.ok())
            co_return parvex_base::Err{EngineError(std::move(thread).error())};
        if (!*thread)
            co_return Out{};
        std::int64_t newest = 0;
        for (const auto& m : (*thread)->messages)
            newest = std::max(newest, m.date);
        auto limit_task = attachments::ahead_limit(engine, services, account_id, newest);
        auto limit = co_await std::move(limit_task);
        if (!limit.ok())
            co_return parvex_base::Err{std::move(limit).error()};
        if (!*limit || attachment.size > **limit)
            co_return Out{};
        auto fits_task = parvex_store::co_with(
            engine->store(), [size = attachment.size](parvex_store::Connection& db) {
                return parvex_store::parts::part_fits_in(db, size);
            });
        auto fits = co_await std::move(fits_task);
        if (!fits.ok())
            co_return parvex_base::Err{EngineError(std::move(fits).error())};
        if (!*fits)
            co_return Out{};
        auto awaited_13 = attachments::read_attachment(engine, services, account_id, attachment, 0);
        auto read = co_await std::move(awaited_13);
        if (!read.ok())
            co_return parvex_base::Err{std::move(read).error()};
        if (read->fetched && read->bytes.size() <= **limit) {
            std::vector<parvex_store::parts::KeptPart> kept{{attachment, read->bytes}};
            auto saved_task = parvex_store::co_atomic(
                engine->store(), [account_id, message_id = attachment.message_id,
                                  kept = std::move(kept)](parvex_store::Connection& db) mutable {
                    return parvex_store::parts::save_parts(db, account_id, message_id,
                                                              std::move(kept), false);
                });
            auto saved = co_await std::move(saved_task);
            if (!saved.ok()) {
                kPreviewLog.warn("keep_preview_part_failed",
                                 {{"account_id", account_id},
                                  {"error_kind", error::store_error_kind(saved.error())}});
            }
        }
        co_return Out{std::move(read->bytes)};
    };
    auto awaited_15 = run_preview(std::move(engine), services, std::move(account_id),
                                  std::move(source), std::move(load));
    co_return co_await std::move(awaited_15);
}

Task<EngineResult<std::optional<std::string>>> draft_attachment_thumbnail(
    std::shared_ptr<Engine> engine, documents::Services& services, std::string account_id,
    parvex_model::draft::DraftAttachment attachment) {
    PreviewSource source = PreviewSource::of(attachment);
    BytesLoader load = [engine, account_id,
                        attachment]() -> Task<EngineResult<std::optional<Bytes>>> {
        auto bytes_task = parvex_store::co_with(
            engine->store(), [account_id, attachment](parvex_store::Connection& db) {
                return parvex_store::attachments::attachment(db, account_id, attachment);
            });
        auto bytes = co_await std::move(bytes_task);
        if (!bytes.ok())
            co_return parvex_base::Err{EngineError(std::move(bytes).error())};
        co_return std::optional<Bytes>{std::move(bytes).value()};
    };
    auto awaited_17 = run_preview(std::move(engine), services, std::move(account_id),
                                  std::move(source), std::move(load));
    co_return co_await std::move(awaited_17);
}

Task<EngineResult<std::optional<std::string>>> render_attachment_thumbnail_from_bytes(
    std::shared_ptr<Engine> engine, documents::Services& services, std::string account_id,
    parvex_model::mail::Attachment attachment, Bytes bytes) {
    PreviewSource source = PreviewSource::of(attachment);
    auto shared = std::make_shared<Bytes>(std::move(bytes));
    BytesLoader load = [shared]() -> Task<EngineResult<std::optional<Bytes>>> {
        co_return std::optional<Bytes>{std::move(*shared)};
    };
    auto awaited_18 = run_preview(std::move(engine), services, std::move(account_id),
                                  std::move(source), std::move(load));
    co_return co_await std::move(awaited_18);
}

}  // namespace parvex_core::thumbnails
