// The share program's window and its hand-off to the client, with stand-in client programs: a
// share that is handed over ends the program; a client that cannot be started leaves no share
// behind and shows why; a refusal shows its sentence and the OK button.
#include <gtest/gtest.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "parvex_client/ui/testing.hpp"
#include "share_window.hpp"

namespace share_window_test {
namespace gt = parvex_client::ui::gui_testing;
namespace fs = std::filesystem;
namespace sd = parvex_share::shared_draft;
using namespace std::chrono_literals;

class ShareWindowFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gt::init());
        char pattern[] = "/tmp/parvex-share-window-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        shares = root / "data" / "parvex" / "Shares";
    }
    void TearDown() override {
        ::unsetenv("PARVEX_CLIENT_PATH");
        fs::remove_all(root);
    }
    // A stand-in client that records the link it was given and exits with `status`.
    std::string client_exiting(int status) {
        const auto path = root / ("client-" + std::to_string(status));
        std::ofstream(path) << "#!/bin/sh\necho \"$1\" > '" << (root / "link").string()
                            << "'\nexit " << status << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    std::size_t share_count() const {
        std::error_code ec;
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(shares, ec))
            ++n;
        return n;
    }

    fs::path root;
    fs::path shares;
};

TEST_F(ShareWindowFlow, AHandedOverShareEndsTheProgramAndKeepsTheShare) {
    ::setenv("PARVEX_CLIENT_PATH", client_exiting(0).c_str(), 1);
    parvex_share::ShareWindow window([] {});
    std::optional<bool> finished;
    parvex_share::run_share(window, shares, {{sd::Item::Kind::Text, "hello"}},
                            [&](bool handed_over) { finished = handed_over; });
    ASSERT_TRUE(gt::pump_until([&] { return finished.has_value(); }, 30s));
    EXPECT_TRUE(*finished);
    ASSERT_EQ(share_count(), 1u);
    const auto id = fs::directory_iterator(shares)->path().filename().string();
    std::ifstream link(root / "link");
    std::string given;
    std::getline(link, given);
    EXPECT_EQ(given, "parvex://share/" + id);
    EXPECT_EQ(given.size(), 51u);
    EXPECT_FALSE(window.button_shown());
}

TEST_F(ShareWindowFlow, AClientThatCannotTakeTheLinkLeavesNoShare) {
    struct Case {
        const char* what;
        std::string client;
    };
    const std::vector<Case> cases = {
        {"the client refuses", client_exiting(3)},
        {"no client program", (root / "missing-client").string()},
    };
    for (const auto& c : cases) {
        ::setenv("PARVEX_CLIENT_PATH", c.client.c_str(), 1);
        parvex_share::ShareWindow window([] {});
        bool finished = false;
        parvex_share::run_share(window, shares, {{sd::Item::Kind::Text, "hello"}},
                                [&](bool) { finished = true; });
        ASSERT_TRUE(gt::pump_until([&] { return window.button_shown(); }, 30s)) << c.what;
        EXPECT_EQ(window.message(), "Parvex couldn't be opened.") << c.what;
        EXPECT_FALSE(finished) << c.what;
        EXPECT_EQ(share_count(), 0u) << c.what;
    }
}

TEST_F(ShareWindowFlow, WithoutADataFolderNothingIsWritten) {
    parvex_share::ShareWindow window([] {});
    parvex_share::run_share(window, std::nullopt, {{sd::Item::Kind::Text, "hello"}}, [](bool) {});
    EXPECT_EQ(window.message(), "Parvex can't take shares on this computer.");
    EXPECT_TRUE(window.button_shown());
}

TEST_F(ShareWindowFlow, ARefusalShowsItsSentenceAndOk) {
    parvex_share::ShareWindow window([] {});
    EXPECT_EQ(window.message(), "Adding to Parvex\u2026");
    EXPECT_FALSE(window.button_shown()) << "no button while the share is saved";
    bool finished = false;
    parvex_share::run_share(window, shares, {{sd::Item::Kind::Text, "   "}},
                            [&](bool) { finished = true; });
    EXPECT_EQ(window.message(), "Nothing here can go in a draft.");
    EXPECT_TRUE(window.button_shown());
    EXPECT_FALSE(finished);
    EXPECT_EQ(share_count(), 0u);
}

}  // namespace share_window_test
