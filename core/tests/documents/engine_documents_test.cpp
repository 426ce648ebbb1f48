// The engine's own documents services: an attachment that has no local copy is fetched from
// Gmail through the session's client, and the network report the engine records is the one the
// ahead-of-time limit reads.
#include "../support/gmail_fixture.hpp"

#include "parvex_core/documents/attachments.hpp"
#include "parvex_core/documents/services.hpp"

namespace {

using parvex_core::testing::GmailFixture;
using parvex_core::testing::kAccount;
namespace docs_at = parvex_core::attachments;

struct EngineDocuments : GmailFixture {};

TEST_F(EngineDocuments, AttachmentWithoutALocalCopyComesFromGmail) {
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
    std::optional<parvex_model::mail::Attachment> file;
    for (const auto& message : thread->messages)
        for (const auto& a : message.attachments)
            if (a.name == "notes.bin")
                file = a;
    ASSERT_TRUE(file.has_value());
    file->inline_data.reset();
    file->local_id.reset();

    auto read = run(docs_at::read_attachment(engine, engine->documents(), std::string(kAccount),
                                             *file, docs_at::request_context(0, 0, 0)));
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_TRUE(read->fetched);
    EXPECT_EQ(std::string(read->bytes.begin(), read->bytes.end()), payload);
}

TEST_F(EngineDocuments, TheEnginesNetworkReportAgesOnTheEnginesClock) {
    ASSERT_TRUE(run(docs_at::set_attachment_downloads(engine, docs_at::DownloadPolicy::Always)).ok());
    ASSERT_TRUE(run(docs_at::set_attachment_download_bytes(engine, 8'000'000)).ok());
    engine->note_network(docs_at::NetworkKind::Metered, clock->wall());
    ASSERT_TRUE(engine->network().has_value());
    manual->advance(std::chrono::seconds(30));
    auto fresh = run(docs_at::ahead_limit(engine, engine->documents(), std::string(kAccount),
                                          clock->wall()));
    ASSERT_TRUE(fresh.ok()) << fresh.error().message();
    EXPECT_EQ(*fresh, std::optional<std::uint64_t>(5'000'000));
    manual->advance(std::chrono::milliseconds(1));
    auto stale = run(docs_at::ahead_limit(engine, engine->documents(), std::string(kAccount),
                                          clock->wall()));
    ASSERT_TRUE(stale.ok());
    EXPECT_FALSE(stale->has_value());
}

}  // namespace
