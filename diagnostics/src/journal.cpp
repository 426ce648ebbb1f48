#include "parvex_diagnostics/journal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <string>

struct parvex_diagnostics_journal {
    std::string subsystem;
    std::string category;
    bool reachable = false;
};

namespace {

// Whether a journal listens: its socket exists and accepts our datagrams.
bool journal_reachable() {
    static const bool reachable = [] {
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        static constexpr char kPath[] = "/run/systemd/journal/socket";
        static_assert(sizeof kPath <= sizeof addr.sun_path);
        std::copy(kPath, kPath + sizeof kPath, addr.sun_path);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }();
    return reachable;
}

int priority(int32_t code) {
    switch (code) {
        case 0:
            return 3;  // LOG_ERR
        case 1:
            return 4;  // LOG_WARNING
        case 2:
            return 6;  // LOG_INFO
        default:
            return 7;  // LOG_DEBUG
    }
}

}  // namespace

extern "C" {

parvex_diagnostics_journal* parvex_diagnostics_journal_create(const char* subsystem,
                                                              const char* category) {
    auto* h = new parvex_diagnostics_journal;
    h->subsystem = subsystem ? subsystem : "";
    h->category = category ? category : "";
    h->reachable = journal_reachable();
    return h;
}

bool parvex_diagnostics_journal_enabled(const parvex_diagnostics_journal* handle,
                                        int32_t /*code*/) {
    return handle && handle->reachable;
}

void parvex_diagnostics_journal_emit(const parvex_diagnostics_journal* handle, int32_t code,
                                     const char* event, const char* text) {
    if (!handle || !handle->reachable || !text)
        return;
    // Failures (journal gone meanwhile) are ignored: logging never fails its caller.
    (void)sd_journal_send("MESSAGE=%s", text, "PRIORITY=%d", priority(code), "SYSLOG_IDENTIFIER=%s",
                          handle->subsystem.c_str(), "PARVEX_SUBSYSTEM=%s",
                          handle->subsystem.c_str(), "PARVEX_CATEGORY=%s", handle->category.c_str(),
                          "PARVEX_EVENT=%s", event ? event : "", nullptr);
}

void parvex_diagnostics_journal_release(parvex_diagnostics_journal* handle) {
    delete handle;
}

}  // extern "C"
