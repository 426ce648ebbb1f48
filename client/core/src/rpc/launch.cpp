#include "parvex_client/rpc/launch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "parvex_base/json_read.hpp"

namespace parvex_client::rpc {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultDataFolder = "parvex";
constexpr std::string_view kHomeDataFolder = ".local/share/parvex";

BridgeError launch_refusal(std::string message) {
    return BridgeError(BridgeErrorKind::configuration, std::move(message));
}

// Length of the UTF-8 sequence at s[i], 0 when it is not one.
std::size_t launch_sequence(std::string_view s, std::size_t i) {
    if (static_cast<unsigned char>(s[i]) < 0x80)
        return 1;
    return parvex_base::json::utf8_length(s, i);
}

bool launch_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = launch_sequence(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// The path as shown to a person: bytes that are not UTF-8 become U+FFFD.
std::string launch_displayed_path(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = launch_sequence(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string launch_join(std::string_view base, std::string_view rest) {
    std::string out(base);
    if (!out.empty() && out.back() != '/')
        out += '/';
    out += rest;
    return out;
}

// Path components as the comparison sees them: doubled slashes, a trailing slash and "."
// components make no difference; ".." and symbolic links are not resolved.
std::vector<std::string_view> launch_components(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.empty() && path.front() == '/')
        out.emplace_back("/");
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t slash = path.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view part = path.substr(i, end - i);
        if (!part.empty() && part != ".")
            out.push_back(part);
        i = end + 1;
    }
    return out;
}

std::optional<std::string> launch_default_data_dir(const LaunchInputs& in) {
    if (auto xdg = in.variable("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        return launch_join(*xdg, kDefaultDataFolder);
    if (auto home = in.variable("HOME"))
        return launch_join(*home, kHomeDataFolder);
    return std::nullopt;
}

bool launch_is_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

std::optional<std::string> launch_newest_developer_engine(
    const std::vector<DeveloperEngine>& engines) {
    std::optional<std::string> best;
    fs::file_time_type best_time = fs::file_time_type::min();
    bool best_debug = false;
    for (const auto& engine : engines) {
        if (!launch_is_file(engine.path))
            continue;
        std::error_code ec;
        auto time = fs::last_write_time(fs::path(engine.path), ec);
        if (ec)
            time = fs::file_time_type::min();
        const bool better =
            !best || time > best_time || (time == best_time && engine.debug && !best_debug);
        if (better) {
            best = engine.path;
            best_time = time;
            best_debug = engine.debug;
        }
    }
    return best;
}

parvex_base::Result<std::string, BridgeError> launch_engine_program(const LaunchInputs& in,
                                                                    const std::string& exe) {
    if (auto named = in.variable("PARVEX_ENGINE_PATH")) {
        if (!launch_is_file(*named)) {
            return parvex_base::Err{launch_refusal("PARVEX_ENGINE_PATH names " +
                                                   launch_displayed_path(*named) +
                                                   ", which is not a file.")};
        }
        return *named;
    }
    const std::string beside =
        fs::path(exe).parent_path().append(std::string(kEngineProgramName)).string();
    if (launch_is_file(beside))
        return beside;
    if (auto developer = launch_newest_developer_engine(in.developer_engines))
        return *developer;
    return parvex_base::Err{
        setup_error("This build has no mail engine. Build the engine program (ninja -C build " +
                    std::string(kEngineProgramName) + ") or set PARVEX_ENGINE_PATH to its path.")};
}

bool locale_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool locale_digit(char c) {
    return c >= '0' && c <= '9';
}
char locale_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char locale_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "de_CH.UTF-8@euro" as "de-CH"; none for C, POSIX and what has no locale's shape.
std::optional<std::string> locale_from_posix(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return std::nullopt;
    const std::size_t underscore = name.find('_');
    const std::string_view language = name.substr(0, underscore);
    if (language.size() < 2 || language.size() > 3)
        return std::nullopt;
    std::string tag;
    for (char c : language) {
        if (!locale_alpha(c))
            return std::nullopt;
        tag += locale_lower(c);
    }
    if (underscore != std::string_view::npos) {
        const std::string_view region = name.substr(underscore + 1);
        const bool letters =
            region.size() == 2 && locale_alpha(region[0]) && locale_alpha(region[1]);
        const bool digits = region.size() == 3 && locale_digit(region[0]) &&
                            locale_digit(region[1]) && locale_digit(region[2]);
        if (!letters && !digits)
            return std::nullopt;
        tag += '-';
        for (char c : region)
            tag += locale_upper(c);
    }
    return tag;
}

}  // namespace

parvex_base::Result<EngineLaunch, BridgeError> engine_launch_from(const LaunchInputs& in) {
    // 1.
    const auto data_dir_variable = in.variable("PARVEX_DATA_DIR");
    // 2.
    bool demo = false;
    if (auto mode = in.variable("PARVEX_PRODUCT_MODE"); mode && launch_valid_utf8(*mode)) {
        if (*mode != "0" && *mode != "1")
            return parvex_base::Err{launch_refusal("PARVEX_PRODUCT_MODE must be 0 or 1")};
        demo = *mode == "0";
    }
    // 3.
    if (!demo && in.background) {
        return parvex_base::Err{launch_refusal(
            "Background launches require PARVEX_PRODUCT_MODE=0 and isolated demo data")};
    }
    // 4-5.
    const auto default_dir = launch_default_data_dir(in);
    std::string data_dir;
    if (data_dir_variable) {
        data_dir = *data_dir_variable;
    } else if (demo) {
        return parvex_base::Err{
            launch_refusal("Demo launches require an explicit isolated PARVEX_DATA_DIR")};
    } else if (!default_dir) {
        return parvex_base::Err{launch_refusal("Home directory unavailable")};
    } else {
        data_dir = *default_dir;
    }
    // 6.
    if (data_dir.empty() || data_dir.front() != '/')
        return parvex_base::Err{launch_refusal("PARVEX_DATA_DIR must be an absolute path")};
    // 7.
    if (demo && default_dir && launch_components(data_dir) == launch_components(*default_dir)) {
        return parvex_base::Err{
            launch_refusal("Demo launches cannot use the normal mailbox directory")};
    }
    // 8.
    if (!in.executable.ok())
        return parvex_base::Err{BridgeError(BridgeErrorKind::system, in.executable.error())};
    // 9.
    auto program = launch_engine_program(in, in.executable.value());
    if (!program.ok())
        return parvex_base::Err{std::move(program).error()};
    // 10.
    return EngineLaunch{std::move(data_dir), std::move(program).value(), demo};
}

static std::optional<std::string> launch_process_variable(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr)
        return std::nullopt;
    return std::string(v);
}

LaunchInputs process_launch_inputs() {
    LaunchInputs in;
    in.variable = launch_process_variable;
    in.background = background_launch();
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
        in.executable = parvex_base::Err{std::string(std::strerror(errno))};
    } else if (static_cast<std::size_t>(n) >= buffer.size()) {
        in.executable = parvex_base::Err{std::string(std::strerror(ENAMETOOLONG))};
    } else {
        buffer.resize(static_cast<std::size_t>(n));
        in.executable = std::move(buffer);
    }
#ifdef PARVEX_DEVELOPER_ENGINE_RELEASE
    in.developer_engines.push_back({PARVEX_DEVELOPER_ENGINE_RELEASE, false});
#endif
#ifdef PARVEX_DEVELOPER_ENGINE_DEBUG
    in.developer_engines.push_back({PARVEX_DEVELOPER_ENGINE_DEBUG, true});
#endif
    return in;
}

parvex_base::Result<EngineLaunch, BridgeError> EngineLaunch::from_environment() {
    return engine_launch_from(process_launch_inputs());
}

bool background_launch() {
    static const bool background = [] {
        const char* v = std::getenv("PARVEX_BACKGROUND");
        return v != nullptr && std::string_view(v) == "1";
    }();
    return background;
}

bool is_locale_tag(std::string_view text) {
    if (text.empty())
        return false;
    std::size_t index = 0;
    bool singleton_open = false;
    std::size_t i = 0;
    while (i <= text.size()) {
        const std::size_t dash = text.find('-', i);
        const std::size_t end = dash == std::string_view::npos ? text.size() : dash;
        const std::string_view part = text.substr(i, end - i);
        if (part.empty() || part.size() > 8)
            return false;
        for (char c : part) {
            if (!locale_alpha(c) && !(index > 0 && locale_digit(c)))
                return false;
        }
        if (index == 0 && part.size() < 2)
            return false;
        singleton_open = index > 0 && part.size() == 1;
        ++index;
        if (dash == std::string_view::npos)
            break;
        i = end + 1;
    }
    return !singleton_open;
}

std::string engine_locale_from(
    const std::function<std::optional<std::string>(std::string_view)>& variable) {
    if (auto own = variable("PARVEX_LOCALE"); own && is_locale_tag(*own))
        return *own;
    for (std::string_view name : {"LC_ALL", "LC_TIME", "LANG"}) {
        auto value = variable(name);
        if (!value || value->empty())
            continue;
        if (auto tag = locale_from_posix(*value))
            return *tag;
        break;
    }
    return "en";
}

std::string engine_locale() {
    return engine_locale_from(launch_process_variable);
}

}  // namespace parvex_client::rpc
