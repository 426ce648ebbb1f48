// The file work behind downloads and previews: fresh names that never overwrite, previews
// published whole, changed previews rescued into the downloads folder, and the start-up tidy.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include <parvex_model/mail.hpp>

#include "parvex_rpc/attachment_files.hpp"

namespace compose_attachment_files {

namespace files = parvex_rpc::attachment_files;
namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string contents(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec)
        return {};
    std::string out(size, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(out.data(), static_cast<std::streamsize>(size));
    return out;
}

void put(const fs::path& path, std::string_view text) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777U;
}

std::size_t count_in(const fs::path& folder) {
    if (!fs::exists(folder))
        return 0;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

struct AttachmentFilesTest : ::testing::Test {
    fs::path root;
    std::optional<std::string> old_home;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "parvex-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        if (const char* h = std::getenv("HOME"))
            old_home = h;
        ::setenv("HOME", (root / "home").c_str(), 1);
    }
    void TearDown() override {
        if (old_home)
            ::setenv("HOME", old_home->c_str(), 1);
        else
            ::unsetenv("HOME");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path downloads() const { return root / "home" / "Downloads" / "Parvex"; }
    fs::path previews() const { return root / "data" / "attachment-previews"; }
    fs::path preview(const std::string& name = "photo.png") const {
        return previews() / "acct" / "key" / name;
    }
};

TEST_F(AttachmentFilesTest, AHundredDownloadsOfOneNameInOneMillisecondThenNoMore) {
    std::vector<fs::path> paths;
    for (int i = 0; i < 100; ++i) {
        auto made = files::new_download_at(downloads(), "report.pdf", 1234);
        ASSERT_TRUE(made.ok()) << i << " " << made.error().message();
        ::close(made->fd);
        paths.push_back(made->path);
    }
    EXPECT_EQ(paths.front().filename(), "1234-report.pdf");
    EXPECT_EQ(paths[1].filename(), "1234-1-report.pdf");
    EXPECT_EQ(paths.back().filename(), "1234-99-report.pdf");
    EXPECT_EQ(mode_of(paths.front()), 0600U);
    EXPECT_EQ(mode_of(downloads()), 0700U);
    auto exhausted = files::new_download_at(downloads(), "report.pdf", 1234);
    ASSERT_FALSE(exhausted.ok());
    EXPECT_EQ(exhausted.error(), std::make_error_code(std::errc::file_exists));

    // Saved downloads never overwrite: two saves of one name are two files.
    auto a = files::save_download(downloads(), "report.pdf", bytes_of("first"));
    auto b = files::save_download(downloads(), "report.pdf", bytes_of("second"));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(*a, *b);
    EXPECT_EQ(contents(*a), "first");
    EXPECT_EQ(contents(*b), "second");
}

TEST_F(AttachmentFilesTest, WrittenPreviewsAreReusedUntilChanged) {
    auto written = files::write_preview(preview(), bytes_of("image"), downloads());
    ASSERT_TRUE(written.ok()) << written.error().message();
    EXPECT_EQ(*written, preview());
    EXPECT_EQ(mode_of(preview()), 0400U);
    EXPECT_EQ(mode_of(preview().parent_path() / ".photo.png.sha256"), 0600U);
    EXPECT_EQ(contents(preview().parent_path() / ".photo.png.sha256").size(), 64U);
    EXPECT_TRUE(files::as_written(preview()));
    // No temporary file stays behind.
    EXPECT_EQ(count_in(preview().parent_path()), 2U);

    auto kept = files::kept_preview(preview(), downloads());
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(*kept);

    // Writing the same bytes again finds the same file and keeps it.
    auto again = files::write_preview(preview(), bytes_of("image"), downloads());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(count_in(downloads()), 0U);

    // A deleted record makes the preview the user's: the next request moves it away and writes
    // it afresh.
    fs::remove(preview().parent_path() / ".photo.png.sha256");
    EXPECT_FALSE(files::as_written(preview()));
    auto reused = files::kept_preview(preview(), downloads());
    ASSERT_TRUE(reused.ok());
    EXPECT_FALSE(*reused);
    EXPECT_FALSE(fs::exists(preview()));
    auto fresh = files::write_preview(preview(), bytes_of("image"), downloads());
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(count_in(downloads()), 1U);
    EXPECT_TRUE(files::as_written(preview()));
}

TEST_F(AttachmentFilesTest, PreviewsThatAreNotPlainFilesOrTooLargeNeverCountAsWritten) {
    ASSERT_TRUE(files::write_preview(preview(), bytes_of("image"), downloads()).ok());
    const fs::path record = preview().parent_path() / ".photo.png.sha256";
    const std::string digest = contents(record);

    // A link with the right record is still not ours.
    const fs::path target = root / "target.png";
    put(target, "image");
    const fs::path link = preview().parent_path() / "link.png";
    fs::create_symlink(target, link);
    put(preview().parent_path() / ".link.png.sha256", digest);
    EXPECT_FALSE(files::as_written(link));
    auto kept = files::kept_preview(link, downloads());
    ASSERT_TRUE(kept.ok());
    EXPECT_FALSE(*kept);
    EXPECT_TRUE(fs::is_symlink(link));  // left alone, never moved or followed
    EXPECT_EQ(contents(target), "image");

    // A preview replaced by 25,000,001 bytes is moved into the downloads folder.
    fs::permissions(preview(), fs::perms::owner_write, fs::perm_options::add);
    fs::resize_file(preview(), 25'000'001);
    EXPECT_FALSE(files::as_written(preview()));
    auto moved = files::kept_preview(preview(), downloads());
    ASSERT_TRUE(moved.ok());
    EXPECT_FALSE(*moved);
    EXPECT_FALSE(fs::exists(preview()));
    ASSERT_EQ(count_in(downloads()), 1U);
    const fs::path rescued = fs::directory_iterator(downloads())->path();
    EXPECT_EQ(fs::file_size(rescued), 25'000'001U);
    EXPECT_EQ(mode_of(rescued), 0600U);
}

TEST_F(AttachmentFilesTest, StartUpRescuesChangedPreviewsAndRemovesTheRest) {
    ASSERT_TRUE(files::write_preview(preview("kept.png"), bytes_of("same"), downloads()).ok());
    ASSERT_TRUE(files::write_preview(preview("edited.txt"), bytes_of("old"), downloads()).ok());
    put(preview("edited.txt"), "user's words");
    // A stray temporary file goes with the folder.
    put(preview().parent_path() / ".1-0.partial", "half");

    files::settle_previews_at_start(root / "data");
    EXPECT_FALSE(fs::exists(previews()));
    ASSERT_EQ(count_in(downloads()), 1U);
    const fs::path rescued = fs::directory_iterator(downloads())->path();
    EXPECT_TRUE(rescued.filename().string().ends_with("-edited.txt"));
    EXPECT_EQ(contents(rescued), "user's words");
}

TEST_F(AttachmentFilesTest, StartUpRemovesALinkWithoutTouchingItsTargetAndLeavesAFile) {
    const fs::path target = root / "elsewhere";
    fs::create_directories(target);
    put(target / "precious.txt", "keep me");
    fs::create_directories(previews().parent_path());
    fs::create_symlink(target, previews());
    files::settle_previews_at_start(root / "data");
    EXPECT_FALSE(fs::exists(fs::symlink_status(previews())));
    EXPECT_EQ(contents(target / "precious.txt"), "keep me");

    put(previews(), "a plain file");
    files::settle_previews_at_start(root / "data");
    EXPECT_EQ(contents(previews()), "a plain file");
}

TEST_F(AttachmentFilesTest, AFolderThatCannotBeSettledStaysForTheNextStart) {
    ASSERT_TRUE(files::write_preview(preview("edited.txt"), bytes_of("old"), downloads()).ok());
    put(preview("edited.txt"), "changed");
    // The downloads folder cannot be made: a file stands where its parent should be.
    fs::create_directories(root / "home");
    put(root / "home" / "Downloads", "not a folder");
    auto settled = files::settle(previews(), downloads());
    EXPECT_FALSE(settled.ok());
    EXPECT_TRUE(fs::exists(preview("edited.txt")));
    EXPECT_EQ(contents(preview("edited.txt")), "changed");
}

TEST_F(AttachmentFilesTest, WithoutAHomeFolderStartUpLeavesPreviewsAlone) {
    ASSERT_TRUE(files::write_preview(preview(), bytes_of("image"), downloads()).ok());
    ::unsetenv("HOME");
    EXPECT_FALSE(files::default_downloads_dir());
    files::settle_previews_at_start(root / "data");
    EXPECT_TRUE(fs::exists(preview()));
}

TEST_F(AttachmentFilesTest, PreviewPathsAreKeyedByPartOrIdAndUseSafeNames) {
    parvex_model::mail::Attachment a;
    a.id = "att-1";
    a.message_id = "m1";
    a.name = "../../etc/passwd";
    const fs::path by_id = files::preview_path(root, "acct", a);
    EXPECT_EQ(by_id.parent_path().parent_path().parent_path(), root / "attachment-previews");
    EXPECT_EQ(by_id.filename(), "passwd");
    a.part_id = "2";
    const fs::path by_part = files::preview_path(root, "acct", a);
    EXPECT_NE(by_part.parent_path(), by_id.parent_path());
    a.id = "att-renamed";  // Gmail's attachment ids change; the part does not
    EXPECT_EQ(files::preview_path(root, "acct", a), by_part);
    EXPECT_NE(files::preview_path(root, "other", a), by_part);
}

}  // namespace compose_attachment_files
