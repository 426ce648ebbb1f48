#include "parvex_diagnostics/log.hpp"
#include "parvex_diagnostics/diagnostics.hpp"
#include "parvex_diagnostics/redact.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace parvex_diagnostics;

struct Captured {
    std::string category;
    Level level;
    std::string target;
    std::string event;
    std::string line;
};

class CaptureSink final : public LogSink {
  public:
    bool enabled(std::string_view category, Level) override { return category != muted; }
    void emit(std::string_view category, Level level, std::string_view target,
              std::string_view event, std::string_view line) override {
        lines.push_back({std::string(category), level, std::string(target), std::string(event),
                         std::string(line)});
    }
    std::vector<Captured> lines;
    std::string muted = "muted";
};

std::optional<std::string> client_category(std::string_view target) {
    if (target.find("rpc") != std::string_view::npos)
        return "rpc";
    if (target.find("parvex_client") != std::string_view::npos)
        return "app";
    return std::nullopt;
}

struct Fixture {
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
    DiagnosticsLayer layer{sink,
                           *TargetFilter::parse("info,parvex_client::noisy=off"),
                           {"app", "rpc", "handoff", "muted", "default"},
                           client_category};
    ScopedSubscriber scope{layer};
};

TEST(Logging, EventLineCarriesSpansOuterFirstThenOwnFields) {
    Fixture fx;
    constexpr Logger log{"parvex_client::app"};
    {
        auto outer = log.span(Level::info, "sync", {{"account_id", "acct-1"}, {"pass", 1}});
        auto inner = log.span(Level::info, "page", {{"n", 2}, {"pass", 9}});
        inner.record({{"n", 3}, {"token", "secret"}});
        log.warn("page_failed", {{"pass", 5}, {"reason", "timeout for bob@example.com"}});
    }
    log.info("after_spans");
    ASSERT_EQ(fx.sink->lines.size(), 2u);
    const auto& l = fx.sink->lines[0];
    std::string pseudo = account_pseudonym("acct-1");
    EXPECT_EQ(l.line, "page_failed span=sync account_id=" + pseudo +
                          " span=page n=3 token=[redacted] pass=5 reason=timeout for [redacted]");
    EXPECT_EQ(l.category, "app");
    EXPECT_EQ(l.event, "page_failed");
    EXPECT_EQ(l.target, "parvex_client::app");
    EXPECT_EQ(fx.sink->lines[1].line, "after_spans");
}

TEST(Logging, FilterAndCategoryRules) {
    Fixture fx;
    constexpr Logger app{"parvex_client::app"};
    constexpr Logger noisy{"parvex_client::noisy"};
    constexpr Logger other{"parvex_core::engine"};
    app.debug("below_level");
    noisy.error("switched_off");
    EXPECT_FALSE(noisy.span(Level::error, "never").active());
    EXPECT_TRUE(fx.sink->lines.empty());

    app.info("handoff_started", {{"category", "handoff"}});
    app.info("odd_category", {{"category", "nope"}});
    other.info("no_category");
    {
        auto s = other.span(Level::info, "call", {{"category", "rpc"}});
        other.info("inside_rpc_span");
    }
    app.info("muted_one", {{"category", "muted"}});  // the sink does not want it
    app.info("");
    ASSERT_EQ(fx.sink->lines.size(), 5u);
    EXPECT_EQ(fx.sink->lines[0].category, "handoff");
    EXPECT_EQ(fx.sink->lines[1].category, "app");
    EXPECT_EQ(fx.sink->lines[1].line, "odd_category category=nope");
    EXPECT_EQ(fx.sink->lines[2].category, "default");
    EXPECT_EQ(fx.sink->lines[3].category, "rpc");
    EXPECT_TRUE(fx.sink->lines[4].line.starts_with("event ")) << fx.sink->lines[4].line;
    EXPECT_NE(fx.sink->lines[4].line.find("log_test.cpp:"), std::string::npos);
}

TEST(HostSink, StandardErrorCopyIsOneLineWithLevelAndTarget) {
    char path[] = "/tmp/parvex_diag_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    {
        auto sink = std::make_shared<HostSink>(nullptr, true, fd);
        EXPECT_TRUE(sink->enabled("anything", Level::trace));
        DiagnosticsLayer layer(sink, *TargetFilter::parse("trace"), {"app", "default"}, nullptr);
        ScopedSubscriber scope(layer);
        constexpr Logger log{"parvex_core::store"};
        log.error("save_failed", {{"path", "/tmp/x"}, {"code", 5}});
        log.debug("nul\0inside", {});
    }
    std::FILE* f = ::fdopen(fd, "r");
    std::rewind(f);
    char buf[512] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::remove(path);
    EXPECT_EQ(std::string(buf, n),
              "[ERROR] parvex_core::store save_failed path=[redacted] code=5\n"
              "[DEBUG] parvex_core::store nul\n");
    // Without the copy and without a journal, nothing is wanted.
    HostSink quiet(nullptr, false);
    EXPECT_FALSE(quiet.enabled("app", Level::error));
}

// A reader of standard error that went away (the client crashed) must not end the program by
// SIGPIPE; the copy stops after its first failed write. Each case runs in a child process, with
// SIGPIPE ignored as the engine has it, or left at its default for a socket, which the sink
// writes without the signal.
TEST(HostSink, ALostReaderStopsTheCopyWithoutEndingTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        bool socket;
    };
    const Case cases[] = {{"pipe, SIGPIPE ignored", false}, {"socket, SIGPIPE default", true}};
    for (const auto& c : cases) {
        auto child = [socket = c.socket] {
            int ends[2] = {-1, -1};
            const int made = socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe(ends);
            if (made != 0)
                std::_Exit(3);
            std::signal(SIGPIPE, socket ? SIG_DFL : SIG_IGN);
            ::close(ends[socket ? 1 : 0]);  // the reader is gone
            const int out = ends[socket ? 0 : 1];
            auto sink = std::make_shared<HostSink>(nullptr, true, out);
            sink->emit("app", Level::error, "t", "e", "first");
            if (sink->enabled("app", Level::error))
                std::_Exit(4);  // still copying after a failed write
            // A working reader in the same place receives nothing more.
            int fresh[2] = {-1, -1};
            if (::pipe(fresh) != 0 || ::dup2(fresh[1], out) < 0)
                std::_Exit(3);
            sink->emit("app", Level::error, "t", "e", "second");
            ::close(fresh[1]);
            ::close(out);
            char byte = 0;
            std::_Exit(::read(fresh[0], &byte, 1) == 0 ? 0 : 5);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << c.name;
    }
}

TEST(Environment, FilterSpecAndStderrSwitch) {
    ::setenv("PARVEX_LOG", "  ", 1);
    ::setenv("PARVEX_LOG_FILTER", "debug", 1);
    EXPECT_EQ(env_filter_spec(), "debug");
    ::setenv("PARVEX_LOG", " info ", 1);
    EXPECT_EQ(env_filter_spec(), " info ");
    ::setenv("PARVEX_LOG", "bad\xFF", 1);
    ::unsetenv("PARVEX_LOG_FILTER");
    EXPECT_FALSE(env_filter_spec());
    ::unsetenv("PARVEX_LOG");
    ::setenv("PARVEX_LOG_STDERR", "1", 1);
    EXPECT_TRUE(stderr_env_forced());
    ::setenv("PARVEX_LOG_STDERR", "true", 1);
    EXPECT_FALSE(stderr_env_forced());
    ::unsetenv("PARVEX_LOG_STDERR");
}

TEST(Init, InstallsOnceAndFallsBackToTheDefaultFilter) {
    ::setenv("PARVEX_LOG", "x=loud", 1);  // does not parse: the default filter applies
    int defaults_asked = 0;
    LogConfig config;
    config.subsystem = "com.example.test";
    config.categories = {"app", "default"};
    config.default_targets = [&] {
        ++defaults_asked;
        return *TargetFilter::parse("warn");
    };
    config.journal = true;  // no journal in a test sandbox is fine: it stays silent
    init(config);
    init(config);
    ::unsetenv("PARVEX_LOG");
    EXPECT_TRUE(initialized());
    EXPECT_EQ(defaults_asked, 1);
    constexpr Logger log{"parvex_core"};
    EXPECT_FALSE(log.enabled(Level::info));
    EXPECT_TRUE(log.enabled(Level::warn));
}

}  // namespace
