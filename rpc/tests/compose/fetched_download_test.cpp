// Downloads of attachments this device does not hold: fetched from Gmail (the test double), kept
// for offline use when small, so that the next download needs no Gmail at all.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/gmail_fixture.hpp"

#include <parvex_store/awaitable.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/shared.hpp"

namespace compose_fetched_download {

using parvex_core::testing::GmailFixture;
using parvex_core::testing::kAccount;
namespace fs = std::filesystem;

struct FetchedDownload : GmailFixture {
    std::optional<std::string> old_home;
    void SetUp() override {
        GmailFixture::SetUp();
        if (const char* h = std::getenv("HOME"))
            old_home = h;
        ::setenv("HOME", (fs::path(dir.path()) / "home").c_str(), 1);
    }
    void TearDown() override {
        if (old_home)
            ::setenv("HOME", old_home->c_str(), 1);
        else
            ::unsetenv("HOME");
        GmailFixture::TearDown();
    }
};

TEST_F(FetchedDownload, ASmallFetchedAttachmentIsKeptSoTheNextDownloadNeedsNoGmail) {
    const std::string payload(3000, 'q');
    std::string raw =
        "From: Ann Other <ann@example.org>\r\nTo: user@example.com\r\nSubject: With a file\r\n"
        "Date: Tue, 14 Nov 2023 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b1\r\n\r\n"
        "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the file.\r\n"
        "--b1\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"notes.bin\"\r\n\r\n" +
        payload + "\r\n--b1--\r\n";
    parvex_tools::gmail_double::NewMessage m;
    m.raw = raw;
    m.label_ids = {"INBOX"};
    m.internal_date_ms = clock->wall() - 3'600'000;
    auto id = server.add_message(m);
    ASSERT_TRUE(id.ok());
    sync_until_caught_up();
    auto thread = stored(thread_of(*id));
    ASSERT_TRUE(thread.has_value());
    std::string message_id;
    std::string attachment_id;
    // Nothing of the file on this device: its bytes must come from Gmail.
    for (auto& message : thread->messages)
        for (auto& a : message.attachments)
            if (a.name == "notes.bin") {
                message_id = message.id;
                attachment_id = a.id;
                a.inline_data.reset();
                a.local_id.reset();
            }
    ASSERT_FALSE(attachment_id.empty());
    ASSERT_TRUE(run(parvex_store::co_call(store->merge_threads(std::string(kAccount), {*thread})))
                    .ok());

    auto shared = std::make_shared<parvex_rpc::rpc::Shared>(std::string("test"), false,
                                                            parvex_rpc::rpc::BrowserOpener{});
    auto rpc = parvex_rpc::rpc::MailRpc::open(engine, shared);
    const nlohmann::json params{{"accountId", std::string(kAccount)},
                                {"threadId", thread->id},
                                {"messageId", message_id},
                                {"attachmentId", attachment_id}};
    auto first = run(rpc->serve("attachment.download", params));
    ASSERT_TRUE(first.ok()) << first.error().message;
    const fs::path path = (*first)["path"].get<std::string>();
    EXPECT_EQ(fs::file_size(path), payload.size());

    server.stop();
    auto second = run(rpc->serve("attachment.download", params));
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_NE((*second)["path"], (*first)["path"]);
    EXPECT_EQ(fs::file_size((*second)["path"].get<std::string>()), payload.size());
}

}  // namespace compose_fetched_download
