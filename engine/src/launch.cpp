#include "parvex_engine/launch.hpp"

#include <unistd.h>

#include <cctype>

#include <nlohmann/json.hpp>

extern char** environ;  // NOLINT: POSIX

namespace parvex_engine {

namespace {

bool launch_blank(std::string_view text) {
    for (unsigned char c : text) {
        if (!std::isspace(c))
            return false;
    }
    return true;
}

std::optional<std::string> launch_lookup(const EnvironmentEntries& entries, std::string_view name) {
    for (const auto& [key, value] : entries) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

}  // namespace

EnvironmentEntries process_environment() {
    EnvironmentEntries entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos)
            continue;
        entries.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return entries;
}

parvex_base::Result<EngineEnvironment, std::string> read_environment(
    const EnvironmentEntries& entries) {
    EngineEnvironment env;
    bool qa_two = false;
    for (const auto& [name, value] : entries) {
        if (name == "PARVEX_DATA_DIR") {
            if (launch_blank(value)) {
                env.data_dir.reset();
                continue;
            }
            if (value.front() != '/')
                return parvex_base::Err{std::string(kNotAbsolute)};
            env.data_dir = value;
        } else if (name == "PARVEX_BACKGROUND") {
            env.background = value == "1";
        } else if (name == "PARVEX_QA_ACCOUNTS") {
            qa_two = value == "2";
        } else if (name == "PARVEX_PRODUCT_MODE") {
            env.product = value == "1";
        }
    }
    if (env.background && !env.data_dir)
        return parvex_base::Err{std::string(kBackgroundNeedsFolder)};
    env.two_accounts = env.background && qa_two;
    return env;
}

std::string ready_line(std::uint16_t port, std::string_view token) {
    // Written by hand so the three keys keep their order.
    nlohmann::json url = "ws://127.0.0.1:" + std::to_string(port) + "/rpc";
    nlohmann::json tok = std::string(token);
    return "{\"protocolVersion\":" + std::to_string(kProtocolVersion) + ",\"url\":" + url.dump() +
           ",\"token\":" + tok.dump() + "}\n";
}

int open_failure_code(const parvex_core::EngineError& error) {
    if (const auto* store = error.get<parvex_store::StoreError>()) {
        if (store->is<parvex_store::error::StoreError::DirectoryBusy>())
            return kExitBusy;
        if (store->is<parvex_store::error::StoreError::TooNew>())
            return kExitTooNew;
    }
    return kExitFailure;
}

std::string open_failure_reason(const parvex_core::EngineError& error) {
    switch (open_failure_code(error)) {
        case kExitBusy:
            return "directory busy";
        case kExitTooNew:
            return "mailbox too new";
        default:
            break;
    }
    if (const auto* user = error.get<parvex_core::EngineError::UserFacing>())
        return user->text;
    return {};
}

std::optional<std::string> default_data_dir(const EnvironmentEntries& entries) {
    if (auto xdg = launch_lookup(entries, "XDG_DATA_HOME"); xdg && xdg->starts_with('/'))
        return *xdg + "/parvex";
    if (auto home = launch_lookup(entries, "HOME"); home && home->starts_with('/'))
        return *home + "/.local/share/parvex";
    return std::nullopt;
}

}  // namespace parvex_engine
