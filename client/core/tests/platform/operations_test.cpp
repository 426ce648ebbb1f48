#include "parvex_client/platform/operations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvex_client/platform/background.hpp"
#include "parvex_client/platform/fake_desktop.hpp"
#include "parvex_client/platform/text.hpp"

namespace operations_test {
using namespace parvex_client::platform;
using parvex_client::platform::testing::Call;
using parvex_client::platform::testing::FakeDesktop;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(PlatformOperations, AttachmentPathChecksComeFirstAndMakeNoCall) {
    struct Case {
        std::string path;
        std::optional<std::string> window_problem;
        std::string expected;  // the refusal, or "" when the call is made
    };
    const Case cases[] = {
        {"relative/file.pdf", std::nullopt, "Attachment path must be absolute"},
        {"", std::nullopt, "Attachment path must be absolute"},
        // Relative wins over the later checks.
        {std::string("rel\0x", 5), std::nullopt, "Attachment path must be absolute"},
        {"/tmp/caf\xE9.pdf", std::nullopt, "Attachment path is not valid UTF-8"},
        {std::string("/tmp/a\0b.pdf", 12), std::nullopt, "Attachment path contains a NUL byte"},
        {"/tmp/a.pdf", "The main window is not open.", "The main window is not open."},
        // A bad path is reported before a missing window.
        {"a.pdf", "The main window is not open.", "Attachment path must be absolute"},
        {"/tmp/caf\xC3\xA9.pdf", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        for (const bool sharing : {false, true}) {
            FakeDesktop fake;
            fake.window_problem = c.window_problem;
            auto desktop = fake.desktop();
            auto started = sharing ? share(desktop, ShareFile{c.path}, Rect{}, {})
                                   : attachment_action(desktop, c.path, AttachmentVerb::open, {});
            if (c.expected.empty()) {
                EXPECT_TRUE(started.ok()) << c.path;
                EXPECT_EQ(fake.calls.size(), 1u);
            } else {
                ASSERT_FALSE(started.ok()) << c.path;
                EXPECT_EQ(started.error(), (Error{Error::Kind::refused, c.expected})) << c.path;
                EXPECT_TRUE(fake.calls.empty()) << "a refused call reached the desktop";
            }
        }
    }
}

TEST(PlatformOperations, AttachmentVerbsPassTheirCodePlusOne) {
    struct Case {
        AttachmentVerb verb;
        std::string code;
    };
    const Case cases[] = {
        {AttachmentVerb::open, "1"},
        {AttachmentVerb::reveal, "2"},
        {AttachmentVerb::preview, "3"},
    };
    for (const auto& c : cases) {
        FakeDesktop fake;
        auto desktop = fake.desktop();
        auto task = attachment_action(desktop, "/home/a/report.pdf", c.verb, {});
        ASSERT_TRUE(task.ok());
        EXPECT_EQ(fake.calls_of("attachment_action"),
                  (std::vector<Call>{{"attachment_action", {"/home/a/report.pdf", c.code}}}));
    }
}

TEST(PlatformOperations, ShareSendsEitherTheFileOrTheTextWithItsAnchor) {
    FakeDesktop fake;
    auto desktop = fake.desktop();
    ASSERT_TRUE(share(desktop, ShareText{std::string("a\0b", 3)}, Rect{320, 71, 1, 1}, {}).ok());
    ASSERT_TRUE(share(desktop, ShareFile{"/tmp/x.txt"}, Rect{10.5, 20, 0, 0}, {}).ok());
    EXPECT_EQ(fake.calls_of("share"),
              (std::vector<Call>{{"share", {"a" + kFffd + "b", "", "320,71,1,1"}},
                                 {"share", {"", "/tmp/x.txt", "10.5,20,0,0"}}}));
}

TEST(PlatformOperations, ShareAndPrintNeedAUsableWindow) {
    FakeDesktop fake;
    fake.window_problem = "The main window is not open.";
    auto desktop = fake.desktop();
    const Error expected{Error::Kind::refused, "The main window is not open."};
    auto shared = share(desktop, ShareText{"hello"}, Rect{}, {});
    ASSERT_FALSE(shared.ok());
    EXPECT_EQ(shared.error(), expected);
    auto printed = print_text(desktop, "hello", {});
    ASSERT_FALSE(printed.ok());
    EXPECT_EQ(printed.error(), expected);
    EXPECT_TRUE(fake.calls.empty());
}

TEST(PlatformOperations, PrintHandsOverTheTextWithNulCharactersReplaced) {
    FakeDesktop fake;
    auto desktop = fake.desktop();
    auto task = print_text(desktop, std::string("line one\0line two", 17), {});
    ASSERT_TRUE(task.ok());
    EXPECT_EQ(fake.calls_of("print_text"),
              (std::vector<Call>{{"print_text", {"line one" + kFffd + "line two"}}}));
}

TEST(PlatformOperations, NotificationNeedsAnIdentifier) {
    FakeDesktop fake;
    auto desktop = fake.desktop();
    auto refused = deliver_notification(desktop, "", "Title", "Body", {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), (Error{Error::Kind::refused, "Notification identifier is empty"}));
    EXPECT_TRUE(fake.calls.empty());

    bool delivered = false;
    auto task = deliver_notification(desktop, "msg-1", std::string("T\0", 2), "",
                                     [&](Outcome<void> o) { delivered = o.ok(); });
    ASSERT_TRUE(task.ok());
    EXPECT_EQ(fake.calls_of("deliver_notification"),
              (std::vector<Call>{{"deliver_notification", {"msg-1", "T" + kFffd, ""}}}));
    fake.answer("deliver_notification", 0);
    fake.queue.run();
    EXPECT_TRUE(delivered);
}

TEST(PlatformOperations, OnlyWellFormedWebAndMailLinksAreOpened) {
    struct Case {
        std::string url;
        bool opened;
    };
    const Case cases[] = {
        {"https://mail.google.com/mail/u/0/#settings/general", true},
        {"http://example.com", true},
        {"HTTPS://Example.com/x?y=1", true},
        {"mailto:list@example.com?subject=unsubscribe", true},
        {"MailTo:a@b.c", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"parvex://thread/a/b", false},
        {"smb://server/share", false},
        {"https:example.com", false},
        {"https://", false},
        {"https:///path", false},
        {"https://exa mple.com", false},
        {"https://example.com/\n", false},
        {"https://example.com/\x7F", false},
        {"https://example.com/\xFF", false},
        {"example.com", false},
        {"", false},
        {std::string("https://example.com/\0x", 22), false},
        {"https://example.com/" + std::string(9000, 'a'), false},
    };
    for (const auto& c : cases) {
        FakeDesktop fake;
        auto desktop = fake.desktop();
        EXPECT_EQ(open_url(desktop, c.url), c.opened) << c.url;
        EXPECT_EQ(fake.calls_of("open_url").size(), c.opened ? 1u : 0u) << c.url;
    }
}

TEST(PlatformOperations, BackgroundLaunchIsExactlyTheValueOne) {
    struct Case {
        const char* value;
        bool background;
    };
    const Case cases[] = {
        {"1", true},   {nullptr, false}, {"", false},   {"true", false},
        {"01", false}, {"1 ", false},    {" 1", false}, {"0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(background_from(c.value), c.background) << (c.value ? c.value : "(unset)");
}

TEST(PlatformOperations, TextReplacesEveryNul) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {std::string("\0", 1), kFffd},
        {std::string("a\0\0b", 4), "a" + kFffd + kFffd + "b"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const std::string converted = text(c.in);
        EXPECT_EQ(converted, c.out);
        EXPECT_EQ(std::string(converted.c_str()), converted) << "still cut at a NUL";
    }
}

TEST(PlatformOperations, SpellingRangesOffCharacterBoundariesAreDropped) {
    const std::string text = "h\xC3\xA9llo wrld";  // é takes two bytes: "wrld" is 7..11
    struct Case {
        ByteRange range;
        bool kept;
    };
    const Case cases[] = {
        {{7, 11}, true}, {{0, 6}, true},  {{0, 2}, false},  {{2, 6}, false},
        {{5, 5}, false}, {{6, 5}, false}, {{7, 12}, false}, {{11, 11}, false},
    };
    for (const auto& c : cases) {
        const auto kept = keep_valid_ranges(text, {c.range});
        EXPECT_EQ(kept.size(), c.kept ? 1u : 0u) << c.range.start << ".." << c.range.end;
    }
}

TEST(PlatformOperations, SpellingRangesReachTheHandlerCheckedAgainstTheText) {
    FakeDesktop fake;
    auto desktop = fake.desktop();
    std::vector<ByteRange> seen;
    int calls = 0;
    Task task = spelling_ranges(desktop, "teh cat", [&](std::vector<ByteRange> r) {
        ++calls;
        seen = std::move(r);
    });
    ASSERT_EQ(fake.spell_checks.size(), 1u);
    EXPECT_EQ(fake.spell_checks[0].text, "teh cat");
    fake.spell_checks[0].ranges.send({{0, 3}, {4, 99}});
    EXPECT_EQ(calls, 0);
    fake.queue.run();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, (std::vector<ByteRange>{{0, 3}}));
}

TEST(PlatformOperations, SpellingCheckOfADroppedTaskIsIgnored) {
    FakeDesktop fake;
    auto desktop = fake.desktop();
    int calls = 0;
    spelling_ranges(desktop, "teh", [&](std::vector<ByteRange>) { ++calls; }).cancel();
    fake.spell_checks[0].ranges.send({{0, 3}});
    fake.queue.run();
    EXPECT_EQ(calls, 0);
}

TEST(PlatformOperations, AtMostFiveGuesses) {
    FakeDesktop fake;
    auto desktop = fake.desktop();
    fake.suggestions = {"a", "b", "c", "d", "e", "f", "g", "h"};
    EXPECT_EQ(spelling_guesses(desktop, "x"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    fake.suggestions = {};
    EXPECT_TRUE(spelling_guesses(desktop, "x").empty());
}

TEST(PlatformOperations, ChosenFilesCancelledAndFailedPickers) {
    FakeDesktop fake;
    auto desktop = fake.desktop();
    std::vector<std::string> outcomes;
    const auto handler = [&](Outcome<std::vector<std::string>> o) {
        if (!o.ok()) {
            outcomes.push_back("failed: " + o.error().message);
            return;
        }
        std::string joined = "paths:";
        for (const auto& p : o.value())
            joined += " " + p;
        outcomes.push_back(joined);
    };
    Task chosen = choose_files(desktop, "Attach Files", handler);
    Task cancelled = choose_files(desktop, "Attach Files", handler);
    Task failed = choose_files(desktop, "Attach Files", handler);
    ASSERT_EQ(fake.pickers.size(), 3u);
    EXPECT_EQ(fake.calls_of("choose_files")[0].args, std::vector<std::string>{"Attach Files"});
    fake.pickers[0].send(std::vector<std::string>{"/tmp/a.pdf", "/tmp/b.png"});
    fake.pickers[1].send(std::vector<std::string>{});
    fake.pickers[2].send(parvex_base::Err{std::string("No file chooser.")});
    fake.queue.run();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"paths: /tmp/a.pdf /tmp/b.png",
                                                  "paths:", "failed: No file chooser."}));
}

TEST(PlatformOperations, LocaleIdentifierFromItsParts) {
    struct Case {
        const char* language;
        const char* script;
        const char* region;
        const char* id;
    };
    const Case cases[] = {
        {"en", "", "US", "en-US"},
        {"de", "", "", "de"},
        {"", "", "", "en"},
        {"", "", "GB", "en-GB"},
        {"zh", "Hant", "TW", "zh-Hant-TW"},
        {"sr", "Latn", "", "sr-Latn"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locale_identifier(c.language, c.script, c.region), c.id);
}

TEST(PlatformOperations, Utf8Helpers) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string lossy;
    };
    const Case cases[] = {
        {"", true, ""},
        {"abc", true, "abc"},
        {"\xC3\xA9", true, "\xC3\xA9"},
        {"\xC3", false, kFffd},
        {"a\xFF"
         "b",
         false, "a" + kFffd + "b"},
        {"\xED\xA0\x80", false, kFffd + kFffd + kFffd},  // a surrogate
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
    }
}

}  // namespace operations_test
