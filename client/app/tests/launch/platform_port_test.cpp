#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_client/platform/fake_desktop.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/shell/ports.hpp"

namespace platform_port_test {

using namespace parvex_client;
using parvex_client::platform::testing::Call;
using parvex_client::platform::testing::FakeDesktop;

struct Port {
    FakeDesktop fake;
    shell::DesktopPlatformPort port{shell::testing::test_application(), fake.desktop()};
    std::vector<std::string> reported;
    Port() {
        port.set_reporter([this](std::string text) { reported.push_back(std::move(text)); });
    }
};

TEST(DesktopPlatformPort, EngineAnswersBecomeTheirDesktopCallOrTheirErrorText) {
    struct Case {
        const char* action;
        nlohmann::json answer;
        std::optional<std::string> refusal;
        std::vector<Call> calls;  // besides starting the system events watcher
    };
    const std::vector<Case> cases = {
        {"open",
         {{"accountId", "a"}, {"path", "/tmp/report.pdf"}},
         std::nullopt,
         {{"attachment_action", {"/tmp/report.pdf", "1"}}}},
        // A download was saved to the downloads folder: it is shown there, not opened.
        {"download",
         {{"accountId", "a"}, {"path", "/tmp/report.pdf"}},
         std::nullopt,
         {{"attachment_action", {"/tmp/report.pdf", "2"}}}},
        {"quick-look",
         {{"accountId", "a"}, {"path", "/tmp/report.pdf"}},
         std::nullopt,
         {{"attachment_action", {"/tmp/report.pdf", "3"}}}},
        {"open", {{"accountId", "a"}}, "No downloaded attachment path", {}},
        {"download", {{"path", 7}}, "No downloaded attachment path", {}},
        {"open", {{"path", "report.pdf"}}, "Attachment path must be absolute", {}},
        {"print",
         {{"accountId", "a"}, {"text", "Subject: hello"}},
         std::nullopt,
         {{"print_text", {"Subject: hello"}}}},
        {"print", {{"accountId", "a"}}, "No printable conversation returned", {}},
        {"vacation",
         {{"accountId", "a"}, {"url", "https://mail.example.com/settings"}},
         std::nullopt,
         {{"open_url", {"https://mail.example.com/settings"}}}},
        {"vacation", {{"accountId", "a"}}, "No vacation settings URL", {}},
        // A link of another kind is never handed to the desktop.
        {"vacation", {{"url", "file:///etc/passwd"}}, std::nullopt, {}},
        // Nothing is opened or sent on the user's behalf: the unsubscribe dialog decides.
        {"unsubscribe",
         {{"targets", {{{"kind", "url"}, {"url", "https://example.com/unsub"}}}}},
         "The unsubscribe answer belongs in its dialog.",
         {}},
        {"reveal", {{"path", "/tmp/report.pdf"}}, "Unknown native action: reveal", {}},
        {"", nlohmann::json::array(), "Unknown native action: ", {}},
    };
    for (const auto& c : cases) {
        Port p;
        const auto refusal = p.port.native_response(c.action, c.answer);
        EXPECT_EQ(refusal, c.refusal) << c.action << " " << c.answer.dump();
        std::vector<Call> calls;
        for (const auto& call : p.fake.calls) {
            if (call.name != "start_system_events")
                calls.push_back(call);
        }
        EXPECT_EQ(calls, c.calls) << c.action << " " << c.answer.dump();
    }
}

TEST(DesktopPlatformPort, DesktopFailuresReachTheStatusLineAndEveryAnswerRedraws) {
    struct Case {
        const char* call;
        std::int32_t status;
        std::vector<std::string> reported;
    };
    const std::vector<Case> cases = {
        {"attachment_action", 0, {""}},
        {"attachment_action", -1, {"No application opens this file"}},
        {"print_text", 0, {""}},
        {"print_text", -1, {"No application opens this file"}},
        // A notification's answer goes to its own completion (MailApp words the failure).
        {"deliver_notification", 0, {"shown"}},
        {"deliver_notification", -1, {"failed: No application opens this file"}},
    };
    for (const auto& c : cases) {
        Port p;
        const std::string call = c.call;
        if (call == "attachment_action")
            ASSERT_FALSE(p.port.native_response("open", {{"path", "/tmp/a.pdf"}}));
        else if (call == "print_text")
            ASSERT_FALSE(p.port.native_response("print", {{"text", "hello"}}));
        else
            ASSERT_FALSE(p.port.deliver_notification(
                "a", "n1", "New mail", "From Ann", [&p](std::optional<std::string> failure) {
                    p.reported.push_back(failure ? "failed: " + *failure : "shown");
                }));
        ASSERT_TRUE(p.fake.answer(c.call, c.status, "No application opens this file")) << c.call;
        p.fake.queue.run();
        EXPECT_EQ(p.reported, c.reported) << c.call << " " << c.status;
    }
}

TEST(DesktopPlatformPort, AnAnswerAfterThePortIsGoneIsDropped) {
    FakeDesktop fake;
    std::vector<std::string> reported;
    {
        shell::DesktopPlatformPort port(shell::testing::test_application(), fake.desktop());
        port.set_reporter([&](std::string text) { reported.push_back(std::move(text)); });
        ASSERT_FALSE(port.native_response("open", {{"path", "/tmp/a.pdf"}}));
    }
    ASSERT_TRUE(fake.answer("attachment_action", -1, "failed"));
    fake.queue.run();
    EXPECT_TRUE(reported.empty());
}

TEST(DesktopPlatformPort, TheUnreadBadgeIsCappedAtTheLauncherRange) {
    struct Case {
        std::uint64_t count;
        std::uint32_t shown;
    };
    const std::vector<Case> cases = {
        {0, 0}, {12, 12}, {4'294'967'295u, 4'294'967'295u}, {4'294'967'296u, 4'294'967'295u}};
    for (const auto& c : cases) {
        FakeDesktop fake;
        shell::DesktopPlatformPort port(shell::testing::test_application(), fake.desktop());
        port.set_unread_badge(c.count);
        EXPECT_EQ(fake.badge, c.shown) << c.count;
    }
}

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(DesktopPlatformPort, TheSubjectsSpellingGoesThroughTheDesktopsChecker) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<platform::ByteRange> found;
        Ranges told;
    };
    const std::vector<Case> cases = {
        {"two words", "teh quick borwn", {{0, 3}, {10, 15}}, {{0, 3}, {10, 15}}},
        {"nothing misspelled", "fine", {}, {}},
        // A checker's range past the text or inside a character is never passed on.
        {"untrusted ranges", "caf\xc3\xa9 x", {{0, 4}, {6, 9}, {2, 1}, {0, 5}}, {{0, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Port p;
        std::optional<Ranges> told;
        p.port.check_spelling(c.text, [&](Ranges r) { told = std::move(r); });
        ASSERT_EQ(p.fake.spell_checks.size(), 1u);
        EXPECT_EQ(p.fake.spell_checks[0].text, c.text);
        p.fake.spell_checks[0].ranges.send(c.found);
        EXPECT_FALSE(told) << "never inside the checker's answer";
        p.fake.queue.run();
        EXPECT_EQ(told, std::optional<Ranges>(c.told));
    }
}

TEST(DesktopPlatformPort, ACheckAnsweredAfterThePortIsGoneIsDropped) {
    FakeDesktop fake;
    bool told = false;
    {
        shell::DesktopPlatformPort port(shell::testing::test_application(), fake.desktop());
        port.check_spelling("teh", [&](Ranges) { told = true; });
    }
    ASSERT_EQ(fake.spell_checks.size(), 1u);
    fake.spell_checks[0].ranges.send({{0, 3}});
    fake.queue.run();
    EXPECT_FALSE(told);
}

TEST(DesktopPlatformPort, SuggestionsLearningAndIgnoringReachTheChecker) {
    Port p;
    p.fake.suggestions = {"the", "tea", "ten", "tee", "toe", "tech", "tel"};
    EXPECT_EQ(p.port.spelling_guesses("teh"),
              (std::vector<std::string>{"the", "tea", "ten", "tee", "toe"}))
        << "at most five, in the checker's order";
    p.port.learn_spelling("Parvex");
    p.port.ignore_spelling("borwn");
    std::vector<Call> calls;
    for (const auto& call : p.fake.calls) {
        if (call.name != "start_system_events")
            calls.push_back(call);
    }
    EXPECT_EQ(calls, (std::vector<Call>{{"spelling_guesses", {"teh"}},
                                        {"spelling_learn", {"Parvex"}},
                                        {"spelling_ignore", {"borwn"}}}));
}

}  // namespace platform_port_test

namespace quit_guard_port_test {

using parvex_client::platform::testing::FakeDesktop;
namespace shell = parvex_client::shell;

// Requests to end the program are held by the port's quit guard until MailApp's quit watch
// takes them: a second request while one waits is absorbed, and a dropped one ends nothing.
TEST(DesktopPlatformPort, TerminationRequestsWaitForTheQuitWatch) {
    FakeDesktop fake;
    shell::DesktopPlatformPort port(shell::testing::test_application(), fake.desktop());
    EXPECT_FALSE(port.take_quit_request());
    EXPECT_FALSE(port.finish_deferred_quit()) << "nothing was held back";

    port.request_termination();
    port.request_termination();
    EXPECT_TRUE(port.quit_guard().termination_pending());
    EXPECT_TRUE(port.take_quit_request());
    EXPECT_FALSE(port.take_quit_request()) << "two requests, one quit";

    port.drop_deferred_quit();
    EXPECT_FALSE(port.quit_guard().termination_pending());
    EXPECT_FALSE(port.quit_guard().quit_requested());

    port.request_termination();
    EXPECT_TRUE(port.take_quit_request()) << "a later quit works again";
}

}  // namespace quit_guard_port_test
