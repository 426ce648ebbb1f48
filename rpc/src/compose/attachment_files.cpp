// Saved downloads and preview files (see attachment_files.hpp). Plain POSIX calls: exclusive
// creation, hard links and lstat give the guarantees the folders rely on (no overwrite, no
// half-written preview under its final name, no link followed).
#include "parvex_rpc/attachment_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <parvex_core/documents/previews.hpp>
#include <parvex_diagnostics/log.hpp>
#include <parvex_mime/charset.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_protocol/file_names.hpp>

#include "parvex_rpc/params.hpp"

namespace parvex_rpc::attachment_files {

namespace {

constexpr parvex_diagnostics::Logger kFilesLog{"attachment_files"};

std::error_code files_errno() { return {errno, std::generic_category()}; }

parvex_base::Err<std::error_code> files_fail(std::error_code ec) { return parvex_base::Err{ec}; }

// Closes a descriptor on every path.
class FilesFd {
  public:
    explicit FilesFd(int fd = -1) : fd_(fd) {}
    FilesFd(const FilesFd&) = delete;
    FilesFd& operator=(const FilesFd&) = delete;
    ~FilesFd() { reset(); }
    int get() const noexcept { return fd_; }
    void adopt(int fd) {
        reset();
        fd_ = fd;
    }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// Wall-clock milliseconds since 1970, 0 before it; read once per operation.
std::int64_t files_stamp() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// Creates the folder and its missing parents; only the folders made here get mode 0700.
IoResult<void> files_make_folders(const fs::path& folder) {
    if (folder.empty())
        return {};
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        return files_fail(std::make_error_code(std::errc::not_a_directory));
    }
    if (errno != ENOENT)
        return files_fail(files_errno());
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        auto made = files_make_folders(parent);
        if (!made.ok())
            return made;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return files_fail(files_errno());
    return {};
}

IoResult<void> files_write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return files_fail(files_errno());
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The last component when it is an ordinary name (not empty, ".", "..").
std::optional<std::string> files_ordinary_name(const fs::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return name;
}

// The whole content of a regular file reached without following a link, when it holds at most
// `limit` bytes.
std::optional<std::string> files_read_bounded(const fs::path& path, std::uint64_t limit) {
    FilesFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > limit)
        return std::nullopt;
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
        // A file that grows while it is read is not what was written.
        if (out.size() > limit)
            return std::nullopt;
    }
    return out;
}

std::string files_digest(std::span<const std::uint8_t> bytes) {
    return parvex_core::thumbnails::sha256_hex(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Copies a file's content onto an existing destination (the move across volumes).
IoResult<void> files_copy_onto(const fs::path& from, const fs::path& to) {
    FilesFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0)
        return files_fail(files_errno());
    FilesFd out(::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (out.get() < 0)
        return files_fail(files_errno());
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return files_fail(files_errno());
        }
        if (n == 0)
            break;
        auto wrote = files_write_all(
            out.get(), std::span(reinterpret_cast<const std::uint8_t*>(buffer),
                                 static_cast<std::size_t>(n)));
        if (!wrote.ok())
            return wrote;
    }
    if (::fsync(out.get()) != 0)
        return files_fail(files_errno());
    return {};
}

}  // namespace

std::optional<fs::path> default_downloads_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return std::nullopt;
    return fs::path(home) / "Downloads" / "Parvex";
}

IoResult<NewFile> new_download(const fs::path& folder, std::string_view name) {
    return new_download_at(folder, name, files_stamp());
}

IoResult<NewFile> new_download_at(const fs::path& folder, std::string_view name,
                                  std::int64_t time_stamp) {
    const std::string stamp = std::to_string(time_stamp);
    auto made = files_make_folders(folder);
    if (!made.ok())
        return files_fail(made.error());
    for (int n = 0; n < kNameAttempts; ++n) {
        std::string file = stamp + "-";
        if (n > 0)
            file += std::to_string(n) + "-";
        file.append(name);
        fs::path path = folder / file;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              0600);
        if (fd >= 0)
            return NewFile{std::move(path), fd};
        if (errno != EEXIST)
            return files_fail(files_errno());
    }
    return files_fail(std::make_error_code(std::errc::file_exists));
}

std::optional<fs::path> record(const fs::path& preview) {
    auto name = files_ordinary_name(preview);
    if (!name || !parvex_mime::charset::is_valid_utf8(*name))
        return std::nullopt;
    return preview.parent_path() / ("." + *name + ".sha256");
}

bool as_written(const fs::path& preview) {
    auto record_path = record(preview);
    if (!record_path)
        return false;
    // The record holds 64 characters; anything much longer is not ours.
    auto expected = files_read_bounded(*record_path, 4096);
    if (!expected || !parvex_mime::charset::is_valid_utf8(*expected))
        return false;
    struct stat st {};
    if (::lstat(preview.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kPreviewByteLimit)
        return false;
    auto content = files_read_bounded(preview, kPreviewByteLimit);
    if (!content)
        return false;
    return parvex_core::thumbnails::sha256_hex(*content) == *expected;
}

IoResult<bool> kept_preview(const fs::path& preview, const fs::path& downloads) {
    if (as_written(preview))
        return true;
    struct stat st {};
    if (::lstat(preview.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return false;
    auto moved = rescue(preview, downloads);
    if (!moved.ok())
        return files_fail(moved.error());
    return false;
}

IoResult<fs::path> rescue(const fs::path& preview, const fs::path& downloads) {
    auto name = files_ordinary_name(preview);
    if (!name)
        return files_fail(std::make_error_code(std::errc::invalid_argument));
    auto reserved = new_download(downloads, parvex_mime::charset::to_valid_utf8(*name));
    if (!reserved.ok())
        return files_fail(reserved.error());
    ::close(reserved->fd);
    const fs::path destination = reserved->path;
    if (::rename(preview.c_str(), destination.c_str()) != 0) {
        std::error_code failure = files_errno();
        if (failure.value() == EXDEV) {
            auto copied = files_copy_onto(preview, destination);
            if (copied.ok() && ::unlink(preview.c_str()) == 0) {
                failure.clear();
            } else {
                failure = copied.ok() ? files_errno() : copied.error();
            }
        }
        if (failure) {
            ::unlink(destination.c_str());
            return files_fail(failure);
        }
    }
    if (::chmod(destination.c_str(), 0600) != 0)
        return files_fail(files_errno());
    return destination;
}

IoResult<fs::path> write_preview(const fs::path& final_path, std::span<const std::uint8_t> bytes,
                                 const fs::path& downloads) {
    const fs::path parent = final_path.parent_path();
    auto record_path = record(final_path);
    if (parent.empty() || !record_path)
        return files_fail(std::make_error_code(std::errc::invalid_argument));
    const std::string stamp = std::to_string(files_stamp());
    auto made = files_make_folders(parent);
    if (!made.ok())
        return files_fail(made.error());

    FilesFd temp;
    fs::path temp_path;
    for (int n = 0; n < kNameAttempts && temp.get() < 0; ++n) {
        fs::path candidate = parent / ("." + stamp + "-" + std::to_string(n) + ".partial");
        const int fd = ::open(candidate.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0400);
        if (fd >= 0) {
            temp.adopt(fd);
            temp_path = std::move(candidate);
        } else if (errno != EEXIST) {
            return files_fail(files_errno());
        }
    }
    if (temp.get() < 0)
        return files_fail(std::make_error_code(std::errc::file_exists));

    // From here on the temporary name goes on every path; the bytes stay reachable through the
    // final link.
    auto publish = [&]() -> IoResult<fs::path> {
        auto wrote = files_write_all(temp.get(), bytes);
        if (!wrote.ok())
            return files_fail(wrote.error());
        {
            FilesFd rec(::open(record_path->c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (rec.get() < 0)
                return files_fail(files_errno());
            const std::string digest = files_digest(bytes);
            auto recorded = files_write_all(
                rec.get(), std::span(reinterpret_cast<const std::uint8_t*>(digest.data()),
                                     digest.size()));
            if (!recorded.ok())
                return files_fail(recorded.error());
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (::link(temp_path.c_str(), final_path.c_str()) == 0)
                return final_path;
            if (errno != EEXIST)
                return files_fail(files_errno());
            auto kept = kept_preview(final_path, downloads);
            if (!kept.ok())
                return files_fail(kept.error());
            if (*kept)
                return final_path;
        }
        return files_fail(std::make_error_code(std::errc::file_exists));
    };
    auto published = publish();
    ::unlink(temp_path.c_str());
    return published;
}

IoResult<fs::path> save_download(const fs::path& downloads, std::string_view name,
                                 std::span<const std::uint8_t> bytes) {
    auto created = new_download(downloads, name);
    if (!created.ok())
        return files_fail(created.error());
    FilesFd fd(created->fd);
    auto wrote = files_write_all(fd.get(), bytes);
    if (!wrote.ok())
        return files_fail(wrote.error());
    fd.reset();
    return std::move(created->path);
}

IoResult<void> settle(const fs::path& folder, const fs::path& downloads) {
    struct Entry {
        std::string name;
        unsigned char type = DT_UNKNOWN;
    };
    std::vector<Entry> entries;
    {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr)
            return files_fail(files_errno());
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(dir);
            if (e == nullptr) {
                const int failure = errno;
                ::closedir(dir);
                if (failure != 0)
                    return files_fail(std::error_code(failure, std::generic_category()));
                break;
            }
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            entries.push_back({std::move(name), e->d_type});
        }
    }
    std::error_code first;
    auto remember = [&first](std::error_code ec) {
        if (!first)
            first = ec;
    };
    for (const auto& entry : entries) {
        const fs::path path = folder / entry.name;
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) {
                remember(files_errno());
                continue;
            }
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
        }
        if (type == DT_REG) {
            if (entry.name.starts_with('.') || as_written(path))
                continue;
            auto moved = rescue(path, downloads);
            if (!moved.ok())
                remember(moved.error());
        } else if (type == DT_DIR) {
            auto inner = settle(path, downloads);
            if (!inner.ok())
                remember(inner.error());
        }
    }
    if (first)
        return files_fail(first);
    std::error_code removed;
    fs::remove_all(folder, removed);
    if (removed)
        return files_fail(removed);
    return {};
}

void settle_previews_at_start(const fs::path& data_dir) {
    auto downloads = default_downloads_dir();
    if (!downloads)
        return;
    const fs::path previews = data_dir / kPreviewsFolder;
    std::error_code failure;
    struct stat st {};
    if (::lstat(previews.c_str(), &st) != 0) {
        if (errno != ENOENT)
            failure = files_errno();
    } else if (S_ISLNK(st.st_mode)) {
        if (::unlink(previews.c_str()) != 0)
            failure = files_errno();
    } else if (S_ISDIR(st.st_mode)) {
        auto settled = settle(previews, *downloads);
        if (!settled.ok())
            failure = settled.error();
    }
    if (failure) {
        kFilesLog.warn("attachment_previews_settle_failed",
                       {{"error_kind", failure.message()}, {"outcome", "failed"}});
    }
}

fs::path preview_path(const fs::path& data_dir, std::string_view account_id,
                      const parvex_model::mail::Attachment& attachment) {
    nlohmann::json key = nlohmann::json::array();
    key.push_back(attachment.message_id);
    if (attachment.part_id && !attachment.part_id->empty()) {
        key.push_back("part");
        key.push_back(*attachment.part_id);
    } else {
        key.push_back("id");
        key.push_back(attachment.id);
    }
    return data_dir / kPreviewsFolder / parvex_core::thumbnails::sha256_hex(account_id) /
           parvex_core::thumbnails::sha256_hex(rpc::params::compact_text(key)) /
           parvex_protocol::names::safe_file_name(attachment.name);
}

std::string path_text(const fs::path& path) {
    return parvex_mime::charset::to_valid_utf8(path.native());
}

}  // namespace parvex_rpc::attachment_files
