#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <parvex_engine/launch.hpp>

namespace {

using parvex_engine::EngineEnvironment;
using parvex_engine::EnvironmentEntries;
using parvex_engine::read_environment;

TEST(EngineEnvironment, ReadsTheFourVariablesByTheirExactValues) {
    struct Case {
        const char* name;
        EnvironmentEntries entries;
        std::optional<EngineEnvironment> expected;  // none: a launch error
        std::string error;
    };
    const std::vector<Case> cases = {
        {"nothing set", {}, EngineEnvironment{}, ""},
        {"absolute folder", {{"PARVEX_DATA_DIR", "/tmp/x"}}, EngineEnvironment{"/tmp/x"}, ""},
        {"blank folder is absent", {{"PARVEX_DATA_DIR", " \t "}}, EngineEnvironment{}, ""},
        {"blank folder in a background launch",
         {{"PARVEX_DATA_DIR", "  "}, {"PARVEX_BACKGROUND", "1"}},
         std::nullopt,
         "Background launches need an isolated PARVEX_DATA_DIR."},
        {"relative folder",
         {{"PARVEX_DATA_DIR", "data"}, {"PARVEX_BACKGROUND", "1"}},
         std::nullopt,
         "An absolute PARVEX_DATA_DIR is required."},
        {"blank before the slash", {{"PARVEX_DATA_DIR", " /tmp/x"}}, std::nullopt,
         "An absolute PARVEX_DATA_DIR is required."},
        {"blank at the end is kept", {{"PARVEX_DATA_DIR", "/tmp/x "}},
         EngineEnvironment{"/tmp/x "}, ""},
        {"product and background",
         {{"PARVEX_DATA_DIR", "/d"}, {"PARVEX_PRODUCT_MODE", "1"}, {"PARVEX_BACKGROUND", "1"}},
         EngineEnvironment{"/d", true, true, false}, ""},
        {"two accounts only in a background launch",
         {{"PARVEX_DATA_DIR", "/d"}, {"PARVEX_QA_ACCOUNTS", "2"}},
         EngineEnvironment{"/d", false, false, false}, ""},
        {"two accounts in a background launch",
         {{"PARVEX_DATA_DIR", "/d"}, {"PARVEX_QA_ACCOUNTS", "2"}, {"PARVEX_BACKGROUND", "1"}},
         EngineEnvironment{"/d", true, false, true}, ""},
        {"other values count as false",
         {{"PARVEX_DATA_DIR", "/d"}, {"PARVEX_PRODUCT_MODE", "true"}, {"PARVEX_BACKGROUND", " 1"},
          {"parvex_product_mode", "1"}, {"PARVEX_QA_ACCOUNTS", "2 "}},
         EngineEnvironment{"/d"}, ""},
    };
    for (const auto& c : cases) {
        auto got = read_environment(c.entries);
        if (c.expected) {
            ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
            EXPECT_EQ(*got, *c.expected) << c.name;
        } else {
            ASSERT_FALSE(got.ok()) << c.name;
            EXPECT_EQ(got.error(), c.error) << c.name;
        }
    }
}

TEST(EngineReadyLine, IsOneCompactObjectWithItsKeysInOrder) {
    const std::string token(72, 'a');
    const auto line = parvex_engine::ready_line(48123, token);
    EXPECT_EQ(line, "{\"protocolVersion\":1,\"url\":\"ws://127.0.0.1:48123/rpc\",\"token\":\"" +
                        token + "\"}\n");
    auto parsed = nlohmann::json::parse(line);
    EXPECT_EQ(parsed["protocolVersion"], 1);
}

TEST(EngineExitCodes, FollowTheStoreErrorOfAFailedOpening) {
    using parvex_store::StoreError;
    EXPECT_EQ(parvex_engine::open_failure_code(
                  parvex_core::EngineError(StoreError(StoreError::DirectoryBusy{}))),
              3);
    EXPECT_EQ(parvex_engine::open_failure_code(
                  parvex_core::EngineError(StoreError(StoreError::TooNew{}))),
              4);
    EXPECT_EQ(parvex_engine::open_failure_code(
                  parvex_core::EngineError(StoreError(StoreError::Io{"disk"}))),
              1);
    EXPECT_EQ(parvex_engine::open_failure_code(parvex_core::EngineError::user_facing("x")), 1);
    EXPECT_EQ(parvex_engine::open_failure_reason(
                  parvex_core::EngineError(StoreError(StoreError::TooNew{}))),
              "mailbox too new");
    EXPECT_EQ(parvex_engine::open_failure_reason(parvex_core::EngineError::user_facing("x")), "x");
}

TEST(EngineDataDir, DefaultsToTheUsersDataFolder) {
    EXPECT_EQ(parvex_engine::default_data_dir({{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}),
              "/x/parvex");
    EXPECT_EQ(parvex_engine::default_data_dir({{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}}),
              "/h/.local/share/parvex");
    EXPECT_EQ(parvex_engine::default_data_dir({}), std::nullopt);
}

}  // namespace
