#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "share_files.hpp"

namespace parvex_share::shared_draft {
namespace {

bool write_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const auto n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool copy_descriptor(int in, const std::filesystem::path& target, std::uint64_t size, mode_t mode) {
    UniqueFd out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!out)
        return false;
    std::array<char, 64 * 1024> buffer{};
    std::uint64_t copied = 0;
    bool ok = true;
    for (;;) {
        const auto n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        copied += static_cast<std::uint64_t>(n);
        if (copied > size || !write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    ok = ok && copied == size && out.close();
    if (!ok)
        ::unlink(target.c_str());
    return ok;
}

bool write_file_atomically(const std::filesystem::path& target, std::string_view text) {
    auto partial = target;
    partial += ".partial";
    UniqueFd out(
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out)
        return false;
    const bool ok =
        write_all(out.get(), text.data(), text.size()) && ::fsync(out.get()) == 0 && out.close();
    if (!ok || ::rename(partial.c_str(), target.c_str()) != 0) {
        ::unlink(partial.c_str());
        return false;
    }
    return true;
}

}  // namespace parvex_share::shared_draft
