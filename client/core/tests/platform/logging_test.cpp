#include "parvex_client/platform/logging.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parvex_diagnostics/log.hpp"

namespace logging_test {
using namespace parvex_client::diagnostics;
using parvex_diagnostics::Level;

TEST(ClientLogging, CategoryOfATarget) {
    struct Case {
        const char* target;
        std::optional<std::string> category;
    };
    const Case cases[] = {
        {"parvex_client::updater", "updater"},
        // The first rule that matches wins: "updater" before "platform", "rpc" before "settings".
        {"parvex_client::platform::updater", "updater"},
        {"parvex_client::platform::spelling", "platform"},
        {"parvex_client::rpc::bridge", "rpc"},
        {"parvex_client::rpc::settings", "rpc"},
        {"parvex_client::app::settings", "settings"},
        {"parvex_client::ui::settings", "settings"},
        {"parvex_client::ui::kit", "ui"},
        {"parvex_client::ui", "ui"},
        {"parvex_client::app", "app"},
        {"parvex_client", "app"},
        {"parvex_share", std::nullopt},
        {"parvex_diagnostics", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(category_from_target(c.target), c.category) << c.target;
}

TEST(ClientLogging, DefaultFilterIsWarnEverywhereAndInfoUnderTheClient) {
    struct Case {
        const char* target;
        Level level;
        bool enabled;
    };
    const Case cases[] = {
        {"parvex_client::app", Level::info, true},      {"parvex_client::app", Level::debug, false},
        {"parvex_client::platform", Level::warn, true}, {"parvex_diagnostics", Level::info, false},
        {"parvex_diagnostics", Level::warn, true},      {"other", Level::error, true},
    };
    const auto filter = default_targets();
    for (const auto& c : cases)
        EXPECT_EQ(filter.enabled(c.target, c.level), c.enabled) << c.target;
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
  public:
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(ClientLogging, StandardErrorCopyFollowsTheEnvironment) {
    struct Case {
        const char* log;
        const char* fallback;
        const char* force;
        bool copy;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "1", true},
        {nullptr, nullptr, "true", false},
        {nullptr, nullptr, "1 ", false},
        {"debug", nullptr, nullptr, true},
        // A filter that does not parse still turns the copy on.
        {"no=such=level", nullptr, nullptr, true},
        {"   ", nullptr, nullptr, false},
        {nullptr, "parvex_client=debug", nullptr, true},
        {"", "  ", "0", false},
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        env.set("PARVEX_LOG", c.log);
        env.set("PARVEX_LOG_FILTER", c.fallback);
        env.set("PARVEX_LOG_STDERR", c.force);
        EXPECT_EQ(stderr_copy(), c.copy)
            << (c.log ? c.log : "-") << " / " << (c.fallback ? c.fallback : "-") << " / "
            << (c.force ? c.force : "-");
        EXPECT_EQ(client_log_config().stderr_copy, c.copy);
    }
}

struct Captured {
    std::string category;
    std::string line;
};

class CaptureSink final : public parvex_diagnostics::LogSink {
  public:
    bool enabled(std::string_view, Level) override { return true; }
    void emit(std::string_view category, Level, std::string_view, std::string_view,
              std::string_view line) override {
        lines.push_back({std::string(category), std::string(line)});
    }
    std::vector<Captured> lines;
};

TEST(ClientLogging, ClientConfigurationRoutesAndRedactsLines) {
    auto config = client_log_config();
    EXPECT_EQ(config.subsystem, "com.brixo.parvex");
    EXPECT_EQ(config.categories,
              (std::vector<std::string>{"app", "rpc", "platform", "ui", "updater", "handoff",
                                        "settings", "default"}));
    EXPECT_TRUE(config.journal);

    auto sink = std::make_shared<CaptureSink>();
    parvex_diagnostics::DiagnosticsLayer layer(sink, config.default_targets(), config.categories,
                                               config.category_from_target);
    parvex_diagnostics::ScopedSubscriber scope(layer);
    constexpr parvex_diagnostics::Logger platform{"parvex_client::platform::notifications"};
    constexpr parvex_diagnostics::Logger other{"elsewhere"};
    platform.warn("notification_failed", {{"subject", "Lunch with bob@example.com"},
                                          {"reason", "no service for bob@example.com"}});
    platform.warn("handoff_install_failed", {{"category", "handoff"}, {"outcome", "unavailable"}});
    other.warn("stray", {{"category", "nonsense"}});
    platform.debug("not_wanted");
    ASSERT_EQ(sink->lines.size(), 3u);
    EXPECT_EQ(sink->lines[0].category, "platform");
    EXPECT_EQ(sink->lines[0].line,
              "notification_failed subject=[redacted] reason=no service for [redacted]");
    EXPECT_EQ(sink->lines[1].category, "handoff");
    EXPECT_EQ(sink->lines[2].category, "default");
    EXPECT_EQ(sink->lines[2].line, "stray category=nonsense");
}

}  // namespace logging_test
