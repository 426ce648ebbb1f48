// Opening the sign-in page in the user's browser through xdg-open, without a shell.
#include "parvex_gmail/sign_in.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <variant>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

extern char** environ;

namespace parvex_gmail::oauth {

namespace {

constexpr std::string_view kNotOpened = "The browser could not be opened.";

// The program's exit status, or the system's text when it could not be started.
std::variant<int, std::string> run_program(const std::string& program, const std::string& url) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()),
                               nullptr};
    // The program starts with every signal at its default: the engine ignores SIGPIPE for
    // itself, and an ignored signal would otherwise pass to the browser and what it starts.
    posix_spawnattr_t attributes;
    if (const int made = posix_spawnattr_init(&attributes); made != 0)
        return std::string(std::strerror(made));
    sigset_t defaults;
    sigset_t none;
    sigfillset(&defaults);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return std::string(std::strerror(spawned));
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) >= 0)
            break;
        if (errno != EINTR)
            return std::string(std::strerror(errno));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Task<GmailResult<void>> open_with(parvex_base::async::BlockingPool* pool, std::string program,
                                  std::string url) {
    if (!url.starts_with("https://") && !url.starts_with("http://"))
        co_return parvex_base::Err{GmailError::with_message(GmailErrorKind::Offline,
                                                            std::string(kNotOpened))};
    auto running = pool->run([program, url] { return run_program(program, url); });
    auto outcome = co_await std::move(running);
    if (auto* text = std::get_if<std::string>(&outcome))
        co_return parvex_base::Err{GmailError::with_message(GmailErrorKind::Offline, *text)};
    if (std::get<int>(outcome) != 0)
        co_return parvex_base::Err{GmailError::with_message(GmailErrorKind::Offline,
                                                            std::string(kNotOpened))};
    co_return GmailResult<void>{};
}

}  // namespace

BrowserOpener xdg_open_opener(parvex_base::async::BlockingPool& pool, std::string program) {
    auto* p = &pool;
    return [p, program = std::move(program)](std::string url) {
        return open_with(p, program, std::move(url));
    };
}

}  // namespace parvex_gmail::oauth
