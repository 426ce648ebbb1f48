// Attachment bytes, the download preferences, the ahead-of-time limit, and attaching files to
// drafts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <parvex_store/store.hpp>

#include "../support/engine_fixture.hpp"
#include "parvex_core/documents/attachments.hpp"

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace documents_attachments_test {

namespace at = parvex_core::attachments;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DownloadPreferences, StoredTextsReadLeniently) {
    struct Case {
        std::optional<std::string> text;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {std::nullopt, 5'000'000}, {"+8000000", 8'000'000},
        {" 8000000", 5'000'000},   {"8000000.0", 5'000'000},
        {"-1", 5'000'000},         {"0", 5'000'000},
        {"2000000", 5'000'000},    {"1000000", 1'000'000},
        {"+", 5'000'000},          {"99999999999999999999999", 5'000'000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(at::parse_download_bytes(c.text), c.bytes) << c.text.value_or("(none)");
    EXPECT_EQ(at::parse_download_policy(std::string("always")), at::DownloadPolicy::Always);
    EXPECT_EQ(at::parse_download_policy(std::string("Always")), at::DownloadPolicy::Unmetered);
    EXPECT_EQ(at::parse_download_policy(std::nullopt), at::DownloadPolicy::Unmetered);
    EXPECT_EQ(at::parse_download_policy(std::string("never")), at::DownloadPolicy::Never);
}

TEST(DownloadPreferences, LimitByNetworkAndPolicy) {
    using N = at::NetworkKind;
    using P = at::DownloadPolicy;
    struct Case {
        N network;
        P policy;
        std::optional<std::uint64_t> limit;
    };
    const Case cases[] = {
        {N::Unmetered, P::Always, 8'000'000},     {N::Unmetered, P::Unmetered, 8'000'000},
        {N::Unmetered, P::Never, std::nullopt},   {N::Metered, P::Always, 5'000'000},
        {N::Metered, P::Unmetered, std::nullopt}, {N::Constrained, P::Always, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(at::limit_for(c.network, c.policy, 8'000'000), c.limit);
}

TEST(DraftFiles, NamesAndTypes) {
    EXPECT_EQ(at::attachment_name("/tmp/report.PDF"), "report.PDF");
    EXPECT_EQ(at::attachment_name("/tmp/a\rb.txt"), "ab.txt");
    EXPECT_EQ(at::attachment_name("/tmp/\r\n"), "attachment");
    EXPECT_EQ(at::attachment_name("/tmp/.."), "attachment");
    EXPECT_EQ(at::attachment_name("/tmp/bad\xff.txt"), "bad\xEF\xBF\xBD.txt");
    EXPECT_EQ(at::content_type_for_name("Photo.JPG"), "image/jpeg");
    EXPECT_EQ(at::content_type_for_name("photo.jpg"), "image/jpeg");
    EXPECT_EQ(at::content_type_for_name("name."), "application/octet-stream");
    EXPECT_EQ(at::content_type_for_name(".bashrc"), "application/octet-stream");
    EXPECT_EQ(at::content_type_for_name("archive.xyz"), "application/octet-stream");
    const std::string id = at::new_attachment_id();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(id, at::new_attachment_id());
}

struct AttachmentsEngine : parvex_core::testing::EngineFixture {
    std::unique_ptr<parvex_core::documents::Services> services;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EngineFixture::SetUp());
        services = std::make_unique<parvex_core::documents::Services>(rt, manual);
        ASSERT_TRUE(install("acc", "me@example.com", "demo"));
        ASSERT_TRUE(store->ensure_account("acc", "me@example.com", "demo").get().ok());
    }
    void TearDown() override {
        services.reset();
        EngineFixture::TearDown();
    }
    std::string file(const std::string& name, std::size_t size) {
        const std::string path = dir.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }
    parvex_model::draft::Draft save_draft(std::uint64_t existing) {
        parvex_model::draft::Draft d;
        d.id = "d1";
        d.updated_at = 100;
        if (existing > 0)
            d.attachments = std::vector<parvex_model::draft::DraftAttachment>{
                {"old", "old.bin", existing, "application/octet-stream"}};
        EXPECT_TRUE(store->save_draft("acc", d).get().ok());
        return d;
    }
    // The ahead-of-time download limit for mail of `date`, as text: "none", the byte count, or
    // the error.
    std::string ahead(std::int64_t date) {
        auto r = run(at::ahead_limit(engine, *services, "acc", date));
        if (!r.ok())
            return "error: " + r.error().message();
        return *r ? std::to_string(**r) : std::string("none");
    }
    std::string attach_error(std::vector<std::string> paths, std::int64_t version = 100) {
        auto r = run(at::attach_files(engine, *services, "acc", "d1", std::move(paths), version));
        return r.ok() ? std::string("ok") : r.error().message();
    }
};

TEST_F(AttachmentsEngine, ReadingPrefersLocalCopiesAndKeepsTheLimit) {
    parvex_model::mail::Attachment a;
    a.id = "x";
    a.message_id = "m";
    a.size = 25'000'001;
    a.inline_data = "aGk";
    auto big = run(at::read_attachment(engine, *services, "acc", a, 0));
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().message(), at::kTooLargeText);
    a.size = 25'000'000;
    a.local_id = "missing-upload";  // not in the store: the inline data is used
    auto inline_read = run(at::read_attachment(engine, *services, "acc", a, 0));
    ASSERT_TRUE(inline_read.ok());
    EXPECT_EQ(inline_read->bytes, (at::Bytes{'h', 'i'}));
    EXPECT_FALSE(inline_read->fetched);
    a.inline_data = "!!";
    auto bad = run(at::read_attachment(engine, *services, "acc", a, 0));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), at::kInvalidAttachmentText);
    a.inline_data.reset();
    a.part_id = "";
    auto remote = run(at::read_attachment(engine, *services, "acc", a, 0));
    ASSERT_FALSE(remote.ok());
    EXPECT_EQ(remote.error().message(), "This account has no Gmail connection.");
}

TEST_F(AttachmentsEngine, AheadLimitNeedsAFreshReportAndTheOfflineRange) {
    EXPECT_EQ(ahead(manual->wall_ms()), "none");
    ASSERT_TRUE(run(at::set_attachment_downloads(engine, at::DownloadPolicy::Always)).ok());
    ASSERT_TRUE(run(at::set_attachment_download_bytes(engine, 8'000'000)).ok());
    auto refused = run(at::set_attachment_download_bytes(engine, 2'000'000));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), at::kUnofferedSizeText);
    at::note_network(*services, at::NetworkKind::Metered, manual->wall_ms());
    manual->advance(30s);
    EXPECT_EQ(ahead(manual->wall_ms()), "5000000");
    manual->advance(1ms);
    EXPECT_EQ(ahead(manual->wall_ms()), "none");

    parvex_model::cache::CacheSettings thirty;
    thirty.range = parvex_model::cache::OfflineRange::of_days(30);
    ASSERT_TRUE(store->set_cache_settings("acc", thirty).get().ok());
    at::note_network(*services, at::NetworkKind::Unmetered, manual->wall_ms());
    const std::int64_t edge = manual->wall_ms() - 30LL * 86'400'000;
    EXPECT_EQ(ahead(edge), "8000000");
    EXPECT_EQ(ahead(edge - 1), "none");
    thirty.paused = true;
    ASSERT_TRUE(store->set_cache_settings("acc", thirty).get().ok());
    EXPECT_EQ(ahead(manual->wall_ms()), "none");
}

TEST_F(AttachmentsEngine, AttachingChecksTotalsFilesAndVersions) {
    save_draft(24'000'000);
    EXPECT_EQ(attach_error({file("over.bin", 1'000'001)}), at::kTotalText);
    EXPECT_EQ(attach_error({dir.path()}), at::kFoldersText);
    EXPECT_EQ(attach_error({dir.path() + "/missing"}), at::kUnreadableFileText);
    EXPECT_EQ(attach_error({file("empty.txt", 0)}), at::kEmptyFileText);
    EXPECT_EQ(attach_error({file("fits.bin", 1'000'000)}, 99), at::kStaleAttachText);
    const std::string link = dir.path() + "/link.txt";
    fs::create_symlink(file("target.bin", 1'000'000), link);
    auto r = run(at::attach_files(engine, *services, "acc", "d1", {link}, 100));
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_EQ(r->attachments->size(), 2u);
    EXPECT_EQ(r->attachments->back().name, "link.txt");
    EXPECT_EQ(r->attachments->back().content_type, "text/plain");
    EXPECT_GT(r->updated_at, 100);
    auto stored = store->draft("acc", "d1").get();
    ASSERT_TRUE(stored.ok() && *stored);
    EXPECT_EQ(**stored, *r);
}

TEST_F(AttachmentsEngine, NothingIsStoredWhenALaterFileFails) {
    save_draft(0);
    EXPECT_EQ(attach_error({file("a.bin", 13'000'000), file("b.bin", 13'000'000)}), at::kTotalText);
    auto stored = store->draft("acc", "d1").get();
    ASSERT_TRUE(stored.ok() && *stored);
    EXPECT_EQ((*stored)->updated_at, 100);
    EXPECT_FALSE((*stored)->attachments.has_value());
}

TEST_F(AttachmentsEngine, RemovingAndScheduledDrafts) {
    parvex_model::draft::Draft d = save_draft(0);
    d.attachments =
        std::vector<parvex_model::draft::DraftAttachment>{{"dup", "a", 1, "text/plain"},
                                                          {"keep", "b", 1, "text/plain"},
                                                          {"dup", "c", 1, "text/plain"}};
    ASSERT_TRUE(store->save_draft("acc", d).get().ok());
    auto stale = run(at::remove_attachment(engine, *services, "acc", "d1", "dup", 1));
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.error().message(), at::kStaleEditText);
    auto removed = run(at::remove_attachment(engine, *services, "acc", "d1", "dup", 100));
    ASSERT_TRUE(removed.ok()) << removed.error().message();
    ASSERT_EQ(removed->attachments->size(), 1u);
    EXPECT_EQ(removed->attachments->front().id, "keep");
    parvex_model::operation::ScheduledSend s;
    s.account_id = "acc";
    s.draft_id = "d1";
    s.at = manual->wall_ms() + 10'000;
    ASSERT_TRUE(store->save_scheduled(s).get().ok());
    EXPECT_EQ(attach_error({file("x.txt", 3)}, removed->updated_at), at::kScheduledDraftText);
    auto gone = run(at::remove_attachment(engine, *services, "acc", "nope", "x", 1));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message(), at::kDraftGoneText);
}

}  // namespace documents_attachments_test
