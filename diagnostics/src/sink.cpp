#include "parvex_diagnostics/diagnostics.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace parvex_diagnostics {

namespace {
std::mutex g_stderr_mu;
}

int journal_code(Level level) noexcept {
    switch (level) {
        case Level::error:
            return 0;
        case Level::warn:
            return 1;
        case Level::info:
            return 2;
        case Level::debug:
        case Level::trace:
            return 3;
    }
    return 3;
}

JournalHandles::JournalHandles(const std::string& subsystem,
                               const std::vector<std::string>& categories) {
    for (const auto& c : categories) {
        handles_.emplace_back(parvex_diagnostics_journal_create(subsystem.c_str(), c.c_str()), c);
    }
}

JournalHandles::~JournalHandles() {
    for (auto& [h, name] : handles_)
        parvex_diagnostics_journal_release(h);
}

const parvex_diagnostics_journal* JournalHandles::find(std::string_view category) const {
    if (handles_.empty())
        return nullptr;
    for (const auto& [h, name] : handles_) {
        if (name == category)
            return h;
    }
    return handles_.back().first;
}

HostSink::HostSink(std::unique_ptr<JournalHandles> journal, bool stderr_copy, int stderr_fd)
    : journal_(std::move(journal)), stderr_copy_(stderr_copy), fd_(stderr_fd) {}

bool HostSink::copy_to_stderr(std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A socket is written without SIGPIPE; anything else as a plain file.
        ssize_t n = -1;
        if (!stderr_not_socket_) {
            n = ::send(fd_, p, left, MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK) {
                stderr_not_socket_ = true;
                continue;
            }
        } else {
            n = ::write(fd_, p, left);
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;  // a reader that is only slow loses this line, not the copy
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool HostSink::enabled(std::string_view category, Level level) {
    if (stderr_copy_ && !stderr_lost_.load(std::memory_order_relaxed))
        return true;
    if (!journal_)
        return false;
    const auto* h = journal_->find(category);
    return h && parvex_diagnostics_journal_enabled(h, journal_code(level));
}

void HostSink::emit(std::string_view category, Level level, std::string_view target,
                    std::string_view event, std::string_view line) {
    if (journal_) {
        const auto* h = journal_->find(category);
        if (h && parvex_diagnostics_journal_enabled(h, journal_code(level))) {
            std::string text(line);
            std::replace(text.begin(), text.end(), '\0', ' ');
            std::string name(event);
            std::replace(name.begin(), name.end(), '\0', ' ');
            parvex_diagnostics_journal_emit(h, journal_code(level), name.c_str(), text.c_str());
        }
    }
    if (stderr_copy_ && !stderr_lost_.load(std::memory_order_relaxed)) {
        std::string out;
        out.reserve(line.size() + target.size() + 16);
        out += '[';
        out += level_name(level);
        out += "] ";
        out += target;
        out += ' ';
        out += line;
        out += '\n';
        std::lock_guard lock(g_stderr_mu);
        if (!copy_to_stderr(out))
            stderr_lost_.store(true, std::memory_order_relaxed);
    }
}

}  // namespace parvex_diagnostics
