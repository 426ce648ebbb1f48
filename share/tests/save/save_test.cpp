// Saving a share into a real folder and reading it back with the format's own reader: what a
// committed share holds, every refusal and what a refused save leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "parvex_share/shared_draft.hpp"

namespace save_test {
namespace sd = parvex_share::shared_draft;
namespace fs = std::filesystem;
using Kind = sd::Item::Kind;

class ShareSave : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/parvex-share-save-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        shares = root / "data" / "Shares";
        fs::create_directories(root / "in");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path file(const std::string& name, std::size_t size, char fill = 'x') {
        const auto path = root / "in" / name;
        std::ofstream(path, std::ios::binary) << std::string(size, fill);
        return path;
    }
    static std::string text_of(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(shares, ec))
            out.push_back(e.path().filename().string());
        return out;
    }

    fs::path root;
    fs::path shares;
};

TEST_F(ShareSave, TextLinkAndFilesBecomeOneCommittedShare) {
    const auto a = file("scan.pdf", 10, 'a');
    fs::create_directories(root / "in" / "other");
    const auto b = root / "in" / "other" / "scan.pdf";
    std::ofstream(b) << "bb";
    const auto awkward = file("  my \u202Ereport\t(final).txt", 3, 'c');
    const std::vector<sd::Item> items = {
        {Kind::Text, "  Look at this\r\n"}, {Kind::Link, "https://example.com/a?b=c"},
        {Kind::Text, "Look at this"},        // the same text again
        {Kind::Link, "file:///etc/passwd"},  // a local file is no link for a draft
        {Kind::File, a.string()},           {Kind::File, b.string()},
        {Kind::File, awkward.string()},
    };
    auto saved = sd::save(items, shares, sd::Limits::desktop());
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_TRUE(sd::is_uuid(*saved));
    EXPECT_EQ(entries(), std::vector<std::string>{*saved}) << "no staging folder is left";

    auto share = sd::read(shares / *saved, sd::Limits::desktop());
    ASSERT_TRUE(share.ok()) << share.error().message;
    EXPECT_EQ(share->body, "Look at this\n\nhttps://example.com/a?b=c");
    ASSERT_EQ(share->files.size(), 3u);
    EXPECT_EQ(share->files[0].filename(), "scan.pdf");
    EXPECT_EQ(share->files[1].filename(), "scan 2.pdf");
    EXPECT_EQ(share->files[2].filename(), "my report(final).txt");
    EXPECT_EQ(text_of(share->files[1]), "bb");
    EXPECT_GT(share->created, 1.6e12);

    const auto manifest = nlohmann::json::parse(text_of(shares / *saved / "manifest.json"));
    EXPECT_EQ(manifest["attachments"],
              nlohmann::json({"scan.pdf", "scan 2.pdf", "my report(final).txt"}));
    EXPECT_EQ(sd::pending(shares), std::vector<fs::path>{shares / *saved});
}

TEST_F(ShareSave, TextOnlyHasAnEmptyFilesFolder) {
    auto saved = sd::save({{Kind::Text, "a\rb"}}, shares, sd::Limits::desktop());
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(fs::is_directory(shares / *saved / "files"));
    EXPECT_TRUE(fs::is_empty(shares / *saved / "files"));
    EXPECT_EQ(sd::read(shares / *saved, sd::Limits::desktop())->body, "a\nb");
}

TEST_F(ShareSave, RefusalsSayWhyAndLeaveNothingBehind) {
    struct Case {
        std::string what;
        std::vector<sd::Item> items;
        std::string message;
    };
    const auto big = file("big.bin", 20'000'000);
    const auto rest = file("rest.bin", 5'000'000);
    const auto one = file("one.bin", 1);
    const auto empty = file("notes.txt", 0);
    std::vector<sd::Item> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.push_back({Kind::File, one.string()});
    const std::vector<Case> cases = {
        {"nothing", {}, "Nothing here can go in a draft."},
        {"blank text", {{Kind::Text, " \n "}}, "Nothing here can go in a draft."},
        {"only a local file link",
         {{Kind::Link, "FILE:///tmp/x"}},
         "Nothing here can go in a draft."},
        {"long text",
         {{Kind::Text, std::string(21'001, 'a')}},
         "The text is too long for one draft."},
        {"eleven files", eleven, "Share up to 10 files at a time."},
        {"empty file", {{Kind::File, empty.string()}}, "\u201cnotes.txt\u201d is empty."},
        {"over 25 MB",
         {{Kind::File, big.string()}, {Kind::File, rest.string()}, {Kind::File, one.string()}},
         "Attachments must total 25 MB or less."},
        {"missing file",
         {{Kind::File, (root / "in" / "gone.txt").string()}},
         "\u201cgone.txt\u201d couldn't be read."},
        {"a folder", {{Kind::File, (root / "in").string()}}, "\u201cin\u201d couldn't be read."},
    };
    for (const auto& c : cases) {
        auto saved = sd::save(c.items, shares, sd::Limits::desktop());
        ASSERT_FALSE(saved.ok()) << c.what;
        EXPECT_EQ(saved.error().message, c.message) << c.what;
        EXPECT_TRUE(entries().empty()) << c.what << ": the staging folder is removed";
    }
    // Exactly 25,000,000 bytes pass.
    EXPECT_TRUE(sd::save({{Kind::File, big.string()}, {Kind::File, rest.string()}}, shares,
                         sd::Limits::desktop())
                    .ok());
}

TEST_F(ShareSave, AnUnwritableSharesFolderIsRefused) {
    fs::create_directories(shares.parent_path());
    std::ofstream(shares) << "not a folder";
    auto saved = sd::save({{Kind::Text, "hi"}}, shares, sd::Limits::desktop());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, "Parvex couldn't save what you shared.");
}

// The format's reader trusts nothing in a share folder.
class ShareRead : public ShareSave {
  protected:
    fs::path make(const std::string& id, const std::string& manifest,
                  const std::vector<std::pair<std::string, std::size_t>>& files = {}) {
        const auto folder = shares / id;
        fs::create_directories(folder / "files");
        std::ofstream(folder / "manifest.json", std::ios::binary) << manifest;
        for (const auto& [name, size] : files)
            std::ofstream(folder / "files" / name, std::ios::binary) << std::string(size, 'z');
        return folder;
    }
    static std::string manifest(const std::string& body, const std::vector<std::string>& names,
                                int version = 1) {
        return nlohmann::json{
            {"version", version}, {"body", body}, {"attachments", names}, {"created", 1.0}}
            .dump();
    }
};

TEST_F(ShareRead, ListsSharesOnlyAndRefusesWhatIsWrong) {
    const std::string id = "0A1B2C3D-0000-4000-8000-00000000000F";
    make(id, manifest("hi", {}));
    make(".staging-" + id, manifest("hi", {}));
    std::ofstream(shares / "stray.txt") << "x";
    EXPECT_EQ(sd::pending(shares), std::vector<fs::path>{shares / id});
    EXPECT_TRUE(sd::pending(root / "missing").empty());

    struct Case {
        std::string what;
        std::string manifest;
        std::vector<std::pair<std::string, std::size_t>> files;
        bool read;
    };
    std::vector<std::string> ten;
    std::vector<std::pair<std::string, std::size_t>> ten_files;
    for (int i = 0; i < 11; ++i) {
        ten.push_back("f" + std::to_string(i));
        ten_files.emplace_back("f" + std::to_string(i), 1);
    }
    const std::vector<Case> cases = {
        {"good", manifest("a\r\nb", {"a.txt"}), {{"a.txt", 1}}, true},
        {"version 2", manifest("hi", {}, 2), {}, false},
        {"eleven", manifest("", ten), ten_files, false},
        {"same name twice", manifest("", {"a.txt", "A.TXT"}), {{"a.txt", 1}, {"A.TXT", 1}}, false},
        {"escaping name", manifest("", {"../manifest.json"}), {}, false},
        {"hidden name", manifest("", {".hidden"}), {{".hidden", 1}}, false},
        {"line break", manifest("", {"a\nb"}), {{"a\nb", 1}}, false},
        {"missing file", manifest("", {"a.txt"}), {}, false},
        {"empty file", manifest("", {"a.txt"}), {{"a.txt", 0}}, false},
        {"empty share", manifest("", {}), {}, false},
        {"long body", manifest(std::string(21'001, 'a'), {}), {}, false},
        {"body at the limit", manifest(std::string(21'000, 'a'), {}), {}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto folder = make("0A1B2C3D-0000-4000-8000-0000000001" + std::to_string(10 + i),
                                 c.manifest, c.files);
        const auto share = sd::read(folder, sd::Limits::desktop());
        EXPECT_EQ(share.ok(), c.read) << c.what;
        if (!share.ok()) {
            EXPECT_EQ(share.error().message, "Something shared to Parvex couldn't be opened.");
        }
        EXPECT_TRUE(fs::exists(folder)) << c.what << ": the reader removes nothing";
    }
}

TEST_F(ShareRead, SymbolicLinksAndSizesAreCheckedOnTheFilesThemselves) {
    const std::string good = file("good.txt", 4).string();
    auto linked = make("0A1B2C3D-0000-4000-8000-000000000001", manifest("", {"a.txt"}));
    fs::create_symlink(good, linked / "files" / "a.txt");
    EXPECT_FALSE(sd::read(linked, sd::Limits::desktop()).ok()) << "a linked file";

    auto linked_folder = shares / "0A1B2C3D-0000-4000-8000-000000000002";
    fs::create_directories(linked_folder);
    std::ofstream(linked_folder / "manifest.json") << manifest("", {"good.txt"});
    fs::create_symlink(root / "in", linked_folder / "files");
    EXPECT_FALSE(sd::read(linked_folder, sd::Limits::desktop()).ok()) << "a linked files folder";

    auto exact = make("0A1B2C3D-0000-4000-8000-000000000003", manifest("", {"a", "b"}),
                      {{"a", 20'000'000}, {"b", 5'000'000}});
    EXPECT_TRUE(sd::read(exact, sd::Limits::desktop()).ok()) << "exactly 25,000,000 bytes";
    std::ofstream(exact / "files" / "b", std::ios::app) << "z";
    EXPECT_FALSE(sd::read(exact, sd::Limits::desktop()).ok()) << "one byte more";

    auto big_manifest = make("0A1B2C3D-0000-4000-8000-000000000004",
                             manifest(std::string(10, 'a'), {}) + std::string(1'048'576, ' '));
    EXPECT_FALSE(sd::read(big_manifest, sd::Limits::desktop()).ok()) << "manifest over 1 MiB";
}

}  // namespace save_test
