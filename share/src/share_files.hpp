// Helpers of the share library that callers never use: descriptors, copying and atomic writes,
// and text clean-up shared by the writer's phases.
#pragma once

#include <unistd.h>

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace parvex_share::shared_draft {

class UniqueFd {
  public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and tells whether the close succeeded.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_ = -1;
};

// Copies exactly `size` bytes from `in` into a new file `target` with `mode`; false when the
// source gives fewer or more bytes (it changed meanwhile) or a write fails. A failed copy leaves
// no target behind.
bool copy_descriptor(int in, const std::filesystem::path& target, std::uint64_t size, mode_t mode);
// Writes `text` to a temporary file beside `target`, flushes it and moves it into place.
bool write_file_atomically(const std::filesystem::path& target, std::string_view text);
// Valid UTF-8: invalid sequences become U+FFFD.
std::string valid_text(std::string_view text);
// Without white space and line breaks at either end.
std::string trimmed_text(std::string_view text);

}  // namespace parvex_share::shared_draft
