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

    struct Placed {
        std::string thread_id;
        std::string message_id;
        std::string attachment_id;
    };
    // A message with one attachment whose bytes this device does not hold afterwards.
    Placed place(const std::string& name, const std::string& payload, std::int64_t age_ms) {
        std::string raw =
            "From: Ann Other <ann@example.org>\r\nTo: user@example.com\r\nSubject: " + name +
            "\r\nDate: Tue, 14 Nov 2023 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=b1\r\n\r\n"
            "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the file.\r\n"
            "--b1\r\nContent-Type: application/octet-stream\r\n"
            "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" +
            payload + "\r\n--b1--\r\n";
        parvex_tools::gmail_double::NewMessage m;
        m.raw = raw;
        m.label_ids = {"INBOX"};
        m.internal_date_ms = clock->wall() - age_ms;
        auto id = server.add_message(m);
        EXPECT_TRUE(id.ok());
        sync_until_caught_up();
        auto thread = stored(thread_of(*id));
        EXPECT_TRUE(thread.has_value());
        Placed out;
        if (!thread)
            return out;
        out.thread_id = thread->id;
        for (auto& message : thread->messages)
            for (auto& a : message.attachments)
                if (a.name == name) {
                    out.message_id = message.id;
                    out.attachment_id = a.id;
                    a.inline_data.reset();
                    a.local_id.reset();
                }
        EXPECT_TRUE(
            run(parvex_store::co_call(store->merge_threads(std::string(kAccount), {*thread}))).ok());
        return out;
    }
    static nlohmann::json params_of(const Placed& p) {
        return {{"accountId", std::string(kAccount)},
                {"threadId", p.thread_id},
                {"messageId", p.message_id},
                {"attachmentId", p.attachment_id}};
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GmailFixture::SetUp());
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

TEST_F(FetchedDownload, FetchedBytesUpToEightMebibytesAreKeptAndOneByteMoreIsNot) {
    const auto at_limit = place("limit.bin", std::string(8'388'608, 'l'), 7'200'000);
    const auto over = place("over.bin", std::string(8'388'609, 'o'), 3'600'000);
    ASSERT_FALSE(at_limit.attachment_id.empty());
    ASSERT_FALSE(over.attachment_id.empty());
    auto shared = std::make_shared<parvex_rpc::rpc::Shared>(std::string("test"), false,
                                                            parvex_rpc::rpc::BrowserOpener{});
    auto rpc = parvex_rpc::rpc::MailRpc::open(engine, shared);
    for (const auto* p : {&at_limit, &over}) {
        auto fetched = run(rpc->serve("attachment.download", params_of(*p)));
        ASSERT_TRUE(fetched.ok()) << fetched.error().message;
    }
    server.stop();
    auto kept = run(rpc->serve("attachment.download", params_of(at_limit)));
    ASSERT_TRUE(kept.ok()) << kept.error().message;
    EXPECT_EQ(fs::file_size((*kept)["path"].get<std::string>()), 8'388'608U);
    auto not_kept = run(rpc->serve("attachment.download", params_of(over)));
    EXPECT_FALSE(not_kept.ok());
}

}  // namespace compose_fetched_download
