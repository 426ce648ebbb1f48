#include "engine_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace parvex_client::rpc {
namespace {

void process_close(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

std::string process_error_text(int error) {
    return std::strerror(error);
}

}  // namespace

std::string ExitStatus::text() const {
    if (!signalled)
        return "exit status: " + std::to_string(value);
    std::string out = "signal: " + std::to_string(value);
    if (const char* name = ::sigabbrev_np(value))
        out += std::string(" (SIG") + name + ")";
    return out;
}

std::vector<std::string> engine_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        const std::string_view name = entry.substr(0, eq);
        bool replaced = false;
        for (const auto& [n, v] : overrides) {
            if (n == name) {
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out.emplace_back(entry);
    }
    for (const auto& [n, v] : overrides)
        out.push_back(n + "=" + v);
    return out;
}

parvex_base::Result<std::unique_ptr<EngineProcess>, BridgeError> EngineProcess::spawn(
    const std::string& program, const std::vector<std::string>& environment,
    std::function<void()> on_exit) {
    const auto failure = [](int error) {
        return parvex_base::Err{BridgeError(BridgeErrorKind::system, process_error_text(error))
                                    .context("Launch mail engine")};
    };
    // Close-on-exec on our ends, so that no other child (a later engine among them) holds the
    // engine's input open.
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0)
        return failure(errno);
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(in[0]);
        ::close(in[1]);
        return failure(e);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return failure(rc);
    }
    std::unique_ptr<EngineProcess> p(new EngineProcess());
    p->pid_ = pid;
    p->stdin_fd_ = in[1];
    p->stdout_fd_ = out[0];
    p->on_exit_ = std::move(on_exit);
    try {
        p->watcher_ = std::thread([raw = p.get()] { raw->watch(); });
    } catch (const std::system_error& e) {
        // Without a watcher the engine cannot be waited for: stop it here.
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        p->status_ = ExitStatus{true, SIGKILL};
        return parvex_base::Err{
            BridgeError(BridgeErrorKind::system, e.what()).context("Watch mail engine")};
    }
    return p;
}

void EngineProcess::watch() {
    siginfo_t info{};
    for (;;) {
        // WNOWAIT: seen, not reaped, so kill() cannot hit a reused process id meanwhile.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0)
            break;
        if (errno != EINTR)
            break;
    }
    ExitStatus status;
    {
        std::lock_guard lock(mu_);
        int raw = 0;
        pid_t r = -1;
        do {
            r = ::waitpid(pid_, &raw, 0);
        } while (r < 0 && errno == EINTR);
        if (r == pid_ && WIFSIGNALED(raw))
            status = ExitStatus{true, WTERMSIG(raw)};
        else if (r == pid_ && WIFEXITED(raw))
            status = ExitStatus{false, WEXITSTATUS(raw)};
        else
            status = ExitStatus{false, -1};
        status_ = status;
    }
    exited_.notify_all();
    if (on_exit_)
        on_exit_();
}

EngineProcess::~EngineProcess() {
    kill();
    if (watcher_.joinable())
        watcher_.join();
    process_close(stdin_fd_);
    process_close(stdout_fd_);
}

int EngineProcess::take_stdout() {
    return std::exchange(stdout_fd_, -1);
}

void EngineProcess::close_stdin() {
    process_close(stdin_fd_);
}

void EngineProcess::kill() {
    std::lock_guard lock(mu_);
    if (!status_ && pid_ > 0)
        ::kill(pid_, SIGKILL);
}

std::optional<ExitStatus> EngineProcess::exit_status() const {
    std::lock_guard lock(mu_);
    return status_;
}

parvex_base::async::Task<ExitStatus> EngineProcess::wait() {
    for (;;) {
        auto reg = exited_.register_waiter();
        if (auto s = exit_status())
            co_return *s;
        co_await reg.wait();
    }
}

}  // namespace parvex_client::rpc
