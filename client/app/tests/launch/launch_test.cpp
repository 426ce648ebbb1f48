#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/desktop/options.hpp"
#include "parvex_client/shell/launch.hpp"

namespace launch_test {

using namespace parvex_client::shell;

// The desktop ties a running application to its entry (launcher count, window icon, mailto:
// handler) by the entry's file name, which must be the application's bus name.
TEST(DesktopEntry, IsNamedAfterTheApplicationId) {
    EXPECT_EQ(std::string(kApplicationId) + ".desktop",
              parvex_client::platform::DesktopOptions{}.desktop_id);
}

TEST(MainWindowTitle, BackgroundLaunchesTakeTheTrimmedAutomationTitle) {
    struct Case {
        const char* name;
        bool background;
        std::optional<std::string> value;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"trimmed", true, "  Run 42 \t\n", "Run 42"},
        {"inner spaces kept", true, "a  b", "a  b"},
        {"only white space", true, " \t \n ", "Parvex"},
        {"empty", true, "", "Parvex"},
        {"unset", true, std::nullopt, "Parvex"},
        {"not UTF-8", true, std::string("bad \xff title"), "Parvex"},
        {"non-ASCII kept", true, " Ünïcode ✓ ", "Ünïcode ✓"},
        {"ordinary launch ignores it", false, "QA", "Parvex"},
    };
    for (const auto& c : cases) {
        int reads = 0;
        const auto title = main_window_title(c.background, [&](std::string_view name) {
            ++reads;
            EXPECT_EQ(name, "PARVEX_QA_WINDOW_TITLE");
            return c.value;
        });
        EXPECT_EQ(title, c.title) << c.name;
        // Outside a background launch the variable is not even read.
        EXPECT_EQ(reads, c.background ? 1 : 0) << c.name;
    }
}

TEST(HideKey, OnlyCtrlWHidesTheMainWindow) {
    struct Case {
        HideKey key;
        bool hides;
    };
    const std::vector<Case> cases = {
        {{.key = "w", .ctrl = true}, true},
        {{.key = "w", .ctrl = true, .shift = true}, false},
        {{.key = "w", .ctrl = true, .alt = true}, false},
        {{.key = "w", .ctrl = true, .super = true}, false},
        {{.key = "w"}, false},
        {{.key = "q", .ctrl = true}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hides_main_window(c.key), c.hides)
            << c.key.key << " ctrl " << c.key.ctrl << " shift " << c.key.shift << " alt "
            << c.key.alt << " super " << c.key.super;
    }
}

TEST(LinkChannel, ListsThatArriveBeforeTheReceiverWaitInOrder) {
    LinkChannel channel;
    channel.send({"mailto:a@example.com"});
    channel.send({"parvex://thread/1", "parvex://thread/2"});
    EXPECT_EQ(channel.waiting(), 2u);

    std::vector<std::vector<std::string>> got;
    channel.listen([&](std::vector<std::string> links) { got.push_back(std::move(links)); });
    channel.send({"mailto:b@example.com"});
    const std::vector<std::vector<std::string>> want = {
        {"mailto:a@example.com"},
        {"parvex://thread/1", "parvex://thread/2"},
        {"mailto:b@example.com"},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(channel.waiting(), 0u);
}

TEST(LinkChannel, AClosedChannelDropsWhatWaitsAndWhatComes) {
    LinkChannel channel;
    channel.send({"mailto:a@example.com"});
    channel.close();
    EXPECT_EQ(channel.waiting(), 0u);
    int received = 0;
    channel.listen([&](std::vector<std::string>) { ++received; });
    channel.send({"mailto:b@example.com"});
    EXPECT_EQ(received, 0);
    EXPECT_EQ(channel.waiting(), 0u);
}

}  // namespace launch_test
