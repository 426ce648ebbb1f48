#include "parvex_client/rpc/launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "bridge_fixture.hpp"

namespace launch_test {
using namespace parvex_client::rpc;
namespace fs = std::filesystem;

void touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
}

// A client installed in bin/ beside its engine, a home folder, a developer tree with two builds.
struct Layout {
    bridge_fixture::TempDir dir;
    std::string exe = dir.sub("bin/parvex");
    std::string beside = dir.sub("bin/parvex-server");
    std::string home = dir.sub("home");
    std::string release = dir.sub("tree/build/engine/parvex-server");
    std::string debug = dir.sub("tree/build-debug/engine/parvex-server");

    Layout() {
        touch(exe);
        touch(beside);
        fs::create_directories(home);
        fs::create_directories(dir.sub("folder"));
        fs::create_symlink(beside, dir.sub("link-to-engine"));
    }
};

struct Case {
    const char* name;
    std::map<std::string, std::string> env;  // "@" stands for the layout's folder
    bool background = false;
    bool no_executable = false;
    bool no_beside = false;
    // Expected: the launch (data dir and engine with "@" for the folder), or the error text.
    std::optional<EngineLaunch> launch;
    std::string error;
    bool setup = false;
};

std::string expand(const std::string& s, const std::string& root) {
    std::string out;
    for (char c : s) {
        if (c == '@')
            out += root;
        else
            out += c;
    }
    return out;
}

TEST(EngineLaunch, ChoosesTheDataFolderModeAndEngineOrRefusesWithItsText) {
    const std::string product_home = "@/home/.local/share/parvex";
    const std::vector<Case> cases = {
        {"home only: product, default folder, engine beside the client",
         {{"HOME", "@/home"}},
         false,
         false,
         false,
         EngineLaunch{product_home, "@/bin/parvex-server", false}},
        {"an absolute XDG_DATA_HOME holds the default folder",
         {{"HOME", "@/home"}, {"XDG_DATA_HOME", "@/xdg"}},
         false,
         false,
         false,
         EngineLaunch{"@/xdg/parvex", "@/bin/parvex-server", false}},
        {"a relative XDG_DATA_HOME is ignored",
         {{"HOME", "@/home"}, {"XDG_DATA_HOME", "xdg"}},
         false,
         false,
         false,
         EngineLaunch{product_home, "@/bin/parvex-server", false}},
        {"product mode 1 in the background",
         {{"HOME", "@/home"}, {"PARVEX_PRODUCT_MODE", "1"}, {"PARVEX_DATA_DIR", "@/d"}},
         true,
         false,
         false,
         std::nullopt,
         "Background launches require PARVEX_PRODUCT_MODE=0 and isolated demo data"},
        {"no product mode in the background",
         {{"HOME", "@/home"}, {"PARVEX_DATA_DIR", "@/d"}},
         true,
         false,
         false,
         std::nullopt,
         "Background launches require PARVEX_PRODUCT_MODE=0 and isolated demo data"},
        {"demo in the background on its own folder",
         {{"HOME", "@/home"}, {"PARVEX_PRODUCT_MODE", "0"}, {"PARVEX_DATA_DIR", "@/demo"}},
         true,
         false,
         false,
         EngineLaunch{"@/demo", "@/bin/parvex-server", true}},
        {"demo on the default folder with a trailing slash",
         {{"HOME", "@/home"},
          {"PARVEX_PRODUCT_MODE", "0"},
          {"PARVEX_DATA_DIR", "@/home/.local/share/parvex/"}},
         false,
         false,
         false,
         std::nullopt,
         "Demo launches cannot use the normal mailbox directory"},
        {"demo on the default folder with a doubled slash and a dot",
         {{"HOME", "@/home"},
          {"PARVEX_PRODUCT_MODE", "0"},
          {"PARVEX_DATA_DIR", "@/home//.local/./share/parvex"}},
         false,
         false,
         false,
         std::nullopt,
         "Demo launches cannot use the normal mailbox directory"},
        {"demo through .. is not resolved, so it is another folder",
         {{"HOME", "@/home"},
          {"PARVEX_PRODUCT_MODE", "0"},
          {"PARVEX_DATA_DIR", "@/home/.local/share/x/../parvex"}},
         false,
         false,
         false,
         EngineLaunch{"@/home/.local/share/x/../parvex", "@/bin/parvex-server", true}},
        {"demo with a data folder and no HOME",
         {{"PARVEX_PRODUCT_MODE", "0"}, {"PARVEX_DATA_DIR", "@/demo"}},
         false,
         false,
         false,
         EngineLaunch{"@/demo", "@/bin/parvex-server", true}},
        {"demo without a data folder",
         {{"HOME", "@/home"}, {"PARVEX_PRODUCT_MODE", "0"}},
         false,
         false,
         false,
         std::nullopt,
         "Demo launches require an explicit isolated PARVEX_DATA_DIR"},
        {"no data folder and no home",
         {},
         false,
         false,
         false,
         std::nullopt,
         "Home directory unavailable"},
        {"a relative data folder",
         {{"HOME", "@/home"}, {"PARVEX_DATA_DIR", "data"}},
         false,
         false,
         false,
         std::nullopt,
         "PARVEX_DATA_DIR must be an absolute path"},
        {"an empty data folder",
         {{"HOME", "@/home"}, {"PARVEX_DATA_DIR", ""}},
         false,
         false,
         false,
         std::nullopt,
         "PARVEX_DATA_DIR must be an absolute path"},
        {"a space before the digit",
         {{"HOME", "@/home"}, {"PARVEX_PRODUCT_MODE", " 1"}},
         false,
         false,
         false,
         std::nullopt,
         "PARVEX_PRODUCT_MODE must be 0 or 1"},
        {"two digits",
         {{"HOME", "@/home"}, {"PARVEX_PRODUCT_MODE", "00"}},
         false,
         false,
         false,
         std::nullopt,
         "PARVEX_PRODUCT_MODE must be 0 or 1"},
        {"a word",
         {{"HOME", "@/home"}, {"PARVEX_PRODUCT_MODE", "demo"}},
         false,
         false,
         false,
         std::nullopt,
         "PARVEX_PRODUCT_MODE must be 0 or 1"},
        {"empty mode",
         {{"HOME", "@/home"}, {"PARVEX_PRODUCT_MODE", ""}},
         false,
         false,
         false,
         std::nullopt,
         "PARVEX_PRODUCT_MODE must be 0 or 1"},
        {"a mode that is not text counts as absent",
         {{"HOME", "@/home"}, {"PARVEX_PRODUCT_MODE", "\xff"}},
         false,
         false,
         false,
         EngineLaunch{product_home, "@/bin/parvex-server", false}},
        {"an engine path naming a folder",
         {{"HOME", "@/home"}, {"PARVEX_ENGINE_PATH", "@/folder"}},
         false,
         false,
         false,
         std::nullopt,
         "PARVEX_ENGINE_PATH names @/folder, which is not a file."},
        {"an engine path naming nothing while the engine beside exists",
         {{"HOME", "@/home"}, {"PARVEX_ENGINE_PATH", "@/missing"}},
         false,
         false,
         false,
         std::nullopt,
         "PARVEX_ENGINE_PATH names @/missing, which is not a file."},
        {"an engine path shown with bytes that are not text replaced",
         {{"HOME", "@/home"}, {"PARVEX_ENGINE_PATH", "@/m\xff"}},
         false,
         false,
         false,
         std::nullopt,
         "PARVEX_ENGINE_PATH names @/m\xEF\xBF\xBD, which is not a file."},
        {"an engine path through a symbolic link to a file",
         {{"HOME", "@/home"}, {"PARVEX_ENGINE_PATH", "@/link-to-engine"}},
         false,
         false,
         false,
         EngineLaunch{product_home, "@/link-to-engine", false}},
        {"an unknown executable fails even with an engine path",
         {{"HOME", "@/home"}, {"PARVEX_ENGINE_PATH", "@/bin/parvex-server"}},
         false,
         true,
         false,
         std::nullopt,
         "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        const std::string root = layout.dir.path();
        LaunchInputs in;
        std::map<std::string, std::string> env;
        for (const auto& [k, v] : c.env)
            env[k] = expand(v, root);
        in.variable = [env](std::string_view name) -> std::optional<std::string> {
            auto it = env.find(std::string(name));
            if (it == env.end())
                return std::nullopt;
            return it->second;
        };
        in.background = c.background;
        if (c.no_executable)
            in.executable = parvex_base::Err{std::string("No such file or directory")};
        else
            in.executable = layout.exe;
        auto got = engine_launch_from(in);
        if (c.launch) {
            ASSERT_TRUE(got.ok()) << got.error().text();
            EXPECT_EQ(got->data_dir, expand(c.launch->data_dir, root));
            EXPECT_EQ(got->engine_path, expand(c.launch->engine_path, root));
            EXPECT_EQ(got->demo, c.launch->demo);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().text(), expand(c.error, root));
            EXPECT_FALSE(got.error().setup_text().has_value());
        }
    }
}

TEST(EngineLaunch, FallsBackToTheNewestDeveloperBuildAndElseRefusesForTheUser) {
    Layout layout;
    fs::remove(layout.beside);
    LaunchInputs in;
    const std::string home = layout.home;
    in.variable = [home](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME")
            return home;
        return std::nullopt;
    };
    in.executable = layout.exe;
    in.developer_engines = {{layout.release, false}, {layout.debug, true}};

    // None built: an error meant for the user, shown alone.
    auto none = engine_launch_from(in);
    ASSERT_FALSE(none.ok());
    ASSERT_TRUE(none.error().setup_text().has_value());
    EXPECT_EQ(none.error().setup_text()->rfind("This build has no mail engine.", 0), 0u);
    EXPECT_EQ(none.error().kind(), BridgeErrorKind::setup);

    const auto at = fs::file_time_type::clock::now() - std::chrono::hours(1);
    touch(layout.release);
    fs::last_write_time(layout.release, at);
    auto only_release = engine_launch_from(in);
    ASSERT_TRUE(only_release.ok());
    EXPECT_EQ(only_release->engine_path, layout.release);

    // Equal times: the debug build wins.
    touch(layout.debug);
    fs::last_write_time(layout.debug, at);
    auto tie = engine_launch_from(in);
    ASSERT_TRUE(tie.ok());
    EXPECT_EQ(tie->engine_path, layout.debug);

    // The newer one wins.
    fs::last_write_time(layout.release, at + std::chrono::minutes(5));
    auto newer = engine_launch_from(in);
    ASSERT_TRUE(newer.ok());
    EXPECT_EQ(newer->engine_path, layout.release);

    // An engine beside the client comes first.
    touch(layout.beside);
    auto beside = engine_launch_from(in);
    ASSERT_TRUE(beside.ok());
    EXPECT_EQ(beside->engine_path, layout.beside);
}

TEST(EngineLocale, IsTheClientsOwnTagElseThePosixLocaleElseEnglish) {
    struct LocaleCase {
        std::map<std::string, std::string> env;
        std::string want;
    };
    const std::vector<LocaleCase> cases = {
        {{{"PARVEX_LOCALE", "fr-FR"}, {"LANG", "de_DE.UTF-8"}}, "fr-FR"},
        {{{"PARVEX_LOCALE", "zh-Hant-TW"}}, "zh-Hant-TW"},
        {{{"PARVEX_LOCALE", "en-u-hc-h23"}}, "en-u-hc-h23"},
        {{{"PARVEX_LOCALE", "not a tag"}, {"LANG", "de_CH.UTF-8"}}, "de-CH"},
        {{{"PARVEX_LOCALE", "en-"}, {"LANG", "pt_BR"}}, "pt-BR"},
        {{{"LC_ALL", "sv_SE.UTF-8"}, {"LC_TIME", "fi_FI"}, {"LANG", "de_DE"}}, "sv-SE"},
        {{{"LC_TIME", "fi_FI.UTF-8"}, {"LANG", "de_DE"}}, "fi-FI"},
        {{{"LANG", "sr_RS@latin"}}, "sr-RS"},
        {{{"LANG", "es_419.UTF-8"}}, "es-419"},
        {{{"LANG", "fr"}}, "fr"},
        {{{"LANG", "C.UTF-8"}}, "en"},
        {{{"LANG", "POSIX"}}, "en"},
        {{{"LANG", "x_y"}}, "en"},
        {{}, "en"},
    };
    for (const auto& c : cases) {
        auto env = c.env;
        const auto got =
            engine_locale_from([&](std::string_view name) -> std::optional<std::string> {
                auto it = env.find(std::string(name));
                if (it == env.end())
                    return std::nullopt;
                return it->second;
            });
        EXPECT_EQ(got, c.want);
    }
    for (std::string_view bad : {"", "e", "-en", "en--US", "en-x", "en_US", "toolongtag1", "1en"})
        EXPECT_FALSE(is_locale_tag(bad)) << bad;
}

}  // namespace launch_test
