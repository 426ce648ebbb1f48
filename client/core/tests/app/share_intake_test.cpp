// Incoming shares in MailApp: a share link's folder becomes a new draft with its files attached;
// a share that must wait, a refused share and a lost draft end as the user is told.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/share_in/share_in.hpp"

namespace share_intake_test {
using namespace client_test;
namespace fs = std::filesystem;
namespace share_in = parvex_client::share_in;

constexpr const char* kFirst = "0A1B2C3D-0000-4000-8000-000000000001";
constexpr const char* kSecond = "0A1B2C3D-0000-4000-8000-000000000002";

class ShareIntake : public AppFixture {
  protected:
    void SetUp() override {
        app::MailAppOptions options;
        options.share_folders =
            share_in::ShareFolders::from(shares_root.path + "/data", shares_root.path + "/tmp");
        folders = *options.share_folders;
        fs::create_directories(folders.inbox);
        build(std::move(options));
    }
    void make(const std::string& id, const std::string& body,
              const std::vector<std::string>& files = {}) {
        const auto folder = folders.inbox / id;
        fs::create_directories(folder / "files");
        for (const auto& name : files)
            std::ofstream(folder / "files" / name) << "content of " << name;
        std::ofstream(folder / "manifest.json")
            << json{{"version", 1}, {"body", body}, {"attachments", files}, {"created", 1}}.dump();
    }
    void wait_ticks(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            clock.advance(std::chrono::milliseconds(250));
            app().run_waiting_tasks();
        }
    }
    static std::string link(const std::string& id) { return "parvex://share/" + id; }

    TempDir shares_root;
    share_in::ShareFolders folders;
};

TEST_F(ShareIntake, TextALinkAndTwoFilesBecomeADraftWithTheFilesAttached) {
    show_inbox();
    const std::string body = "Look at this\n\nhttps://example.com/a?b=c";
    make(kFirst, body, {"notes.txt", "odd (1) \xC3\xA9 name.pdf"});
    app().handle_links({"mailto:ignored@example.com", link(kFirst)});

    EXPECT_FALSE(fs::exists(folders.inbox / kFirst)) << "the client owns the share now";
    ASSERT_EQ(bridge.count("draft.create"), 1u) << "only the share of the batch is acted on";
    EXPECT_EQ(bridge.last("draft.create").params["mailto"], share_in::mailto_link(body));
    ASSERT_TRUE(app().pending_share.has_value());
    EXPECT_TRUE(app().pending_share->requested.has_value());

    respond_last("draft.create", load("draft_create"));
    ASSERT_TRUE(app().composer.has_value());
    ASSERT_EQ(bridge.count("draft.attach"), 1u);
    const auto paths = bridge.last("draft.attach").params["paths"];
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(fs::path(paths[0].get<std::string>()), folders.staging / kFirst / "notes.txt");
    EXPECT_EQ(fs::path(paths[1].get<std::string>()).filename(), "odd (1) \xC3\xA9 name.pdf");
    EXPECT_TRUE(fs::exists(paths[1].get<std::string>()));
    EXPECT_EQ(bridge.last("draft.attach").params["draftId"], app().composer->draft_id);

    respond_last("draft.attach", load("draft_create"));
    EXPECT_FALSE(app().pending_share.has_value());
    EXPECT_FALSE(fs::exists(folders.staging / kFirst)) << "the copies go with the share";
}

TEST_F(ShareIntake, TextOnlyEndsWhenItsDraftIsCreated) {
    show_inbox();
    make(kFirst, "just text");
    app().handle_links({link(kFirst)});
    respond_last("draft.create", load("draft_create"));
    EXPECT_EQ(bridge.count("draft.attach"), 0u);
    EXPECT_FALSE(app().pending_share.has_value());
    EXPECT_NE(app().notices.status, "The files you shared couldn't be attached. Share them again.");
}

TEST_F(ShareIntake, ARefusedShareSaysSoAndLeavesOtherSharesAlone) {
    show_inbox();
    make(kSecond, "keep me");
    const auto bad = folders.inbox / kFirst;
    fs::create_directories(bad / "files");
    std::ofstream(bad / "manifest.json") << R"({"version":1,"body":"x","attachments":["../../x"]})";
    app().handle_links({link(kFirst)});
    EXPECT_EQ(app().notices.status, "Something shared to Parvex couldn't be opened.");
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_TRUE(fs::exists(folders.inbox / kSecond / "manifest.json"));
    EXPECT_FALSE(app().pending_share.has_value());
    EXPECT_EQ(bridge.count("draft.create"), 0u);
}

TEST_F(ShareIntake, ASecondShareWaitsItsTurnAtMost120Seconds) {
    show_inbox();
    make(kFirst, "first", {"a.txt"});
    make(kSecond, "second");
    app().handle_links({link(kFirst)});
    ASSERT_EQ(bridge.count("draft.create"), 1u) << "the first share's draft is on its way";
    clock.advance(std::chrono::seconds(5));
    app().handle_links({link(kSecond)});
    EXPECT_TRUE(fs::exists(folders.inbox / kSecond)) << "not taken while the first is in progress";
    wait_ticks(4 * 120);
    EXPECT_TRUE(fs::exists(folders.inbox / kSecond)) << "120 s after its link it still waits";
    wait_ticks(2);
    EXPECT_FALSE(fs::exists(folders.inbox / kSecond));
    EXPECT_EQ(app().notices.status,
              "What you shared couldn't be opened in a new draft. Share it again.");
    ASSERT_TRUE(app().pending_share.has_value()) << "the first one still waits for its draft";
    EXPECT_TRUE(fs::exists(folders.staging / kFirst / "a.txt"));
    EXPECT_EQ(bridge.count("draft.create"), 1u);
}

TEST_F(ShareIntake, AShareWhoseDraftCannotOpenIsGivenUpWithItsCopies) {
    make(kFirst, "first", {"a.txt"});
    app().handle_links({link(kFirst)});
    ASSERT_TRUE(app().pending_share.has_value());
    wait_ticks(4 * 121);
    EXPECT_FALSE(app().pending_share.has_value());
    EXPECT_FALSE(fs::exists(folders.staging / kFirst));
    EXPECT_EQ(app().notices.status,
              "What you shared couldn't be opened in a new draft. Share it again.");
}

TEST_F(ShareIntake, AShareWaitingForTheMailboxIsTakenOnceItIsShown) {
    make(kFirst, "hello", {"a.txt"});
    app().handle_links({link(kFirst)});
    EXPECT_EQ(bridge.count("draft.create"), 0u);
    show_inbox();
    wait_ticks(1);
    ASSERT_EQ(bridge.count("draft.create"), 1u);
    EXPECT_EQ(bridge.last("draft.create").params["mailto"], "mailto:?body=hello");
}

TEST_F(ShareIntake, AFailedDraftRequestRemovesTheCopies) {
    show_inbox();
    make(kFirst, "hello", {"a.txt"});
    app().handle_links({link(kFirst)});
    ASSERT_TRUE(fs::exists(folders.staging / kFirst / "a.txt"));
    fail(bridge.last("draft.create").id, "boom", "draft.create");
    EXPECT_FALSE(app().pending_share.has_value());
    EXPECT_FALSE(fs::exists(folders.staging / kFirst));
}

TEST_F(ShareIntake, WithoutShareFoldersShareLinksAreIgnored) {
    build();
    show_inbox();
    make(kFirst, "hello");
    app().handle_links({link(kFirst)});
    EXPECT_TRUE(fs::exists(folders.inbox / kFirst));
    EXPECT_EQ(bridge.count("draft.create"), 0u);
}

class MailtoIntake : public AppFixture {};

TEST_F(MailtoIntake, OneRequestWaitsAndIsGivenUpAfter120Seconds) {
    app().handle_links({"mailto:a@example.com"});
    app().handle_links({"mailto:b@example.com"});
    ASSERT_TRUE(app().pending_new_draft.has_value());
    EXPECT_EQ(app().pending_new_draft->mailto, "mailto:a@example.com") << "the second is dropped";
    clock.advance(std::chrono::seconds(120));
    app().run_waiting_tasks();
    EXPECT_TRUE(app().pending_new_draft.has_value()) << "exactly 120 s still waits";
    clock.advance(std::chrono::milliseconds(250));
    app().run_waiting_tasks();
    EXPECT_FALSE(app().pending_new_draft.has_value());
    EXPECT_EQ(app().notices.status, "The email link could not be opened. Try it again.");

    app().queue_mailto(std::nullopt);
    clock.advance(std::chrono::seconds(121));
    app().run_waiting_tasks();
    EXPECT_EQ(app().notices.status, "The new message could not be opened. Try it again.");
}

TEST_F(MailtoIntake, ABlankMessageWhileADraftIsBeingCreatedIsDropped) {
    show_inbox();
    app().handle_links({"mailto:a@example.com?subject=Hi&body=Hello&cc=c@example.com"});
    ASSERT_EQ(bridge.count("draft.create"), 1u);
    EXPECT_EQ(bridge.last("draft.create").params["mailto"],
              "mailto:a@example.com?subject=Hi&body=Hello&cc=c@example.com");
    EXPECT_EQ(bridge.last("draft.create").params["format"], "html");
    app().queue_mailto(std::nullopt);
    EXPECT_FALSE(app().pending_new_draft.has_value());
    EXPECT_EQ(bridge.count("draft.create"), 1u);
}

}  // namespace share_intake_test
