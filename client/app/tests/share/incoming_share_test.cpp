// Incoming links and shares in the real client on a demo engine: a mailto: link becomes a filled
// composer, a share of text, a link and files becomes a draft with the files attached, and broken
// share folders are refused without harming other shares.
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/entry.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/share_in/share_in.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/testing.hpp"

namespace incoming_share_test {

using namespace parvex_client;
using composer::RecipientField;
using composer::SyncState;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class IncomingShare : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/parvex-incoming-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        shell::testing::DemoOptions options;
        options.mail.share_folders =
            share_in::ShareFolders::from((root / "data").string(), (root / "tmp").string());
        folders = *options.mail.share_folders;
        fs::create_directories(folders.inbox);
        auto opened = DemoClient::open(std::move(options));
        ASSERT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
        demo = std::move(opened).value();
        ASSERT_TRUE(demo->wait_for_mailbox());
    }
    void TearDown() override {
        if (demo)
            demo->close();
        fs::remove_all(root);
    }
    app::MailApp& mail() { return demo->mail(); }
    Gtk::Entry* entry(const char* name) {
        return dynamic_cast<Gtk::Entry*>(gt::find_by_name(demo->client().window(), name));
    }
    bool composer_ready() {
        return gt::pump_until(
            [&] {
                return mail().composer && mail().composer->sync == SyncState::Idle &&
                       !mail().composer->draft_id.empty();
            },
            60s);
    }
    void make_share(const std::string& id, const std::string& manifest,
                    const std::vector<std::pair<std::string, std::string>>& files = {}) {
        const auto folder = folders.inbox / id;
        fs::create_directories(folder / "files");
        for (const auto& [name, text] : files)
            std::ofstream(folder / "files" / name, std::ios::binary) << text;
        std::ofstream(folder / "manifest.json", std::ios::binary) << manifest;
    }

    fs::path root;
    share_in::ShareFolders folders;
    std::unique_ptr<DemoClient> demo;
};

TEST_F(IncomingShare, AMailtoLinkOpensAComposerFilledFromIt) {
    mail().handle_links(
        {"mailto:ann@parvex.example,bob@parvex.example?cc=carol@parvex.example"
         "&subject=Lunch%20plans&body=See%20you%20at%20noon%21"});
    ASSERT_TRUE(composer_ready());
    const auto& c = *mail().composer;
    const auto to = c.recipient_value(RecipientField::To);
    EXPECT_NE(to.find("ann@parvex.example"), std::string::npos) << to;
    EXPECT_NE(to.find("bob@parvex.example"), std::string::npos) << to;
    EXPECT_NE(c.recipient_value(RecipientField::Cc).find("carol@parvex.example"),
              std::string::npos);
    EXPECT_EQ(c.subject.text, "Lunch plans");
    const std::string body = c.loaded.html.value_or(c.loaded.body);
    EXPECT_NE(body.find("See you at noon!"), std::string::npos) << body;
    EXPECT_TRUE(gt::pump_until([&] {
        auto* subject = entry("draft-subject");
        return subject && std::string(subject->get_text()) == "Lunch plans";
    })) << "the subject field shows the link's subject";
}

TEST_F(IncomingShare, TextALinkAndTwoFilesArriveAsADraftWithTheFiles) {
    const std::string id = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    const std::string awkward = "Q3 report \xE2\x80\x94 \xC3\xA9t\xC3\xA9 (final) #2.txt";
    const std::string body = "Have a look\n\nhttps://example.com/page?a=1&b=2";
    make_share(id,
               nlohmann::json{{"version", 1},
                              {"body", body},
                              {"attachments", {"notes.txt", awkward}},
                              {"created", 1.7e12}}
                   .dump(),
               {{"notes.txt", "first file"}, {awkward, "second file"}});
    mail().handle_links({"parvex://share/" + id});
    EXPECT_FALSE(fs::exists(folders.inbox / id));
    ASSERT_TRUE(composer_ready());
    ASSERT_TRUE(gt::pump_until(
        [&] {
            return mail().composer && mail().composer->loaded.attachments &&
                   mail().composer->loaded.attachments->size() == 2 && !mail().pending_share;
        },
        60s));
    const auto& c = *mail().composer;
    const std::string text = c.loaded.html.value_or(c.loaded.body);
    EXPECT_NE(text.find("Have a look"), std::string::npos) << text;
    EXPECT_NE(text.find("https://example.com/page?a=1"), std::string::npos) << text;
    EXPECT_EQ((*c.loaded.attachments)[0].name, "notes.txt");
    EXPECT_EQ((*c.loaded.attachments)[1].name, awkward);
    EXPECT_EQ((*c.loaded.attachments)[1].size, std::string("second file").size());
    EXPECT_FALSE(fs::exists(folders.staging / id)) << "the copies are removed once attached";
}

TEST_F(IncomingShare, BrokenSharesAreRefusedWithoutHarmingOthers) {
    const std::string keep = "3F2504E0-4F89-41D3-9A0C-0305E82C33FF";
    make_share(keep, R"({"version":1,"body":"keep me","attachments":[]})");
    std::ofstream(root / "outside.txt") << "private";
    struct Case {
        std::string what;
        std::string id;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"damaged manifest", "3F2504E0-4F89-41D3-9A0C-0305E82C3311",
         [](const fs::path& f) {
             fs::create_directories(f / "files");
             std::ofstream(f / "manifest.json") << R"({"version":1,"body":"hi","attach)";
         }},
        {"a name outside its folder", "3F2504E0-4F89-41D3-9A0C-0305E82C3312",
         [](const fs::path& f) {
             fs::create_directories(f / "files");
             std::ofstream(f / "manifest.json")
                 << R"({"version":1,"body":"","attachments":["../../../outside.txt"]})";
         }},
        {"left half-written", "3F2504E0-4F89-41D3-9A0C-0305E82C3313",
         [](const fs::path& f) {
             fs::create_directories(f / "files");
             std::ofstream(f / "files" / ".0") << "partial copy";
         }},
    };
    for (const auto& c : cases) {
        c.make(folders.inbox / c.id);
        mail().notices.status.clear();
        mail().handle_links({"parvex://share/" + c.id});
        ASSERT_TRUE(gt::pump_until([&] { return !mail().notices.status.empty(); }, 20s)) << c.what;
        EXPECT_EQ(mail().notices.status, "Something shared to Parvex couldn't be opened.")
            << c.what;
        EXPECT_FALSE(fs::exists(folders.inbox / c.id)) << c.what;
        EXPECT_FALSE(mail().composer.has_value()) << c.what;
    }
    EXPECT_TRUE(fs::exists(folders.inbox / keep / "manifest.json"));
    EXPECT_TRUE(fs::exists(root / "outside.txt"));

    // The share that stayed is still taken afterwards.
    mail().handle_links({"parvex://share/" + keep});
    ASSERT_TRUE(composer_ready());
    const auto& composer = *mail().composer;
    EXPECT_NE(composer.loaded.html.value_or(composer.loaded.body).find("keep me"),
              std::string::npos);
}

}  // namespace incoming_share_test
