// How the mail engine is launched: which data folder it gets, whether it runs the demo mailbox,
// and which program file is the engine. Read once from the environment before anything else of
// the bridge exists; a refusal stops the client before its window opens.
//
// Linux forms: the default data folder is $XDG_DATA_HOME/parvex (when that is absolute), else
// ~/.local/share/parvex; the engine is `parvex-server` beside the client's own executable unless
// PARVEX_ENGINE_PATH names another file, with a developer's build tree as the last resort.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_base/result.hpp"
#include "parvex_client/rpc/bridge_error.hpp"

namespace parvex_client::rpc {

inline constexpr std::string_view kEngineProgramName = "parvex-server";

// Moved (not shared) into the bridge, which uses it at every start of the engine.
struct EngineLaunch {
    std::string data_dir;     // absolute; passed to the engine as PARVEX_DATA_DIR
    std::string engine_path;  // the program file to start
    bool demo = false;        // the demo mailbox instead of Gmail

    // From the process environment, the running executable and the developer build tree.
    static parvex_base::Result<EngineLaunch, BridgeError> from_environment();

    friend bool operator==(const EngineLaunch&, const EngineLaunch&) = default;
};

// One engine program of a developer's build tree.
struct DeveloperEngine {
    std::string path;
    bool debug = false;  // wins over a release build of the same modification time
};

// Everything the launch decision reads, so it can be made without touching the process.
struct LaunchInputs {
    // A variable's raw bytes, or none when it is not set.
    std::function<std::optional<std::string>(std::string_view name)> variable;
    bool background = false;  // see background_launch()
    // The running executable's path, or the operating system's error text.
    parvex_base::Result<std::string, std::string> executable = std::string();
    std::vector<DeveloperEngine> developer_engines;
};

parvex_base::Result<EngineLaunch, BridgeError> engine_launch_from(const LaunchInputs& inputs);
LaunchInputs process_launch_inputs();

// True exactly when PARVEX_BACKGROUND is "1" (an automation launch); read once per process.
bool background_launch();

// The locale the engine is told (PARVEX_LOCALE): the client's own PARVEX_LOCALE when it is a
// locale tag, else the POSIX locale (LC_ALL, LC_MESSAGES, LANG) as a tag such as "en-US", else
// "en".
std::string engine_locale();
std::string engine_locale_from(
    const std::function<std::optional<std::string>(std::string_view)>& variable);
// Whether `text` has the shape of a BCP 47 language tag ("fr-FR", "zh-Hant-TW", "en-u-hc-h23").
bool is_locale_tag(std::string_view text);

}  // namespace parvex_client::rpc
