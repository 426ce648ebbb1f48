// Taking a share over: every check of the share folder (it is outside input), the copies, and the
// removal of the share folder whatever the outcome.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "parvex_client/share_in/share_in.hpp"

namespace share_in_test {
namespace share_in = parvex_client::share_in;
namespace fs = std::filesystem;

TEST(ShareMailtoLink, EncodesEveryByteButUnreservedOnes) {
    EXPECT_EQ(share_in::mailto_link("a b"), "mailto:?body=a%20b");
    EXPECT_EQ(share_in::mailto_link("a b&c"), "mailto:?body=a%20b%26c");
    EXPECT_EQ(share_in::mailto_link("\xC3\xA9"), "mailto:?body=%C3%A9");
    EXPECT_EQ(share_in::mailto_link("A-z.0_9~\n"), "mailto:?body=A-z.0_9~%0A");
    EXPECT_EQ(share_in::mailto_link(""), "mailto:?body=");
}

TEST(ShareNames, RefuseWhatCouldEscapeHideOrMislead) {
    struct Case {
        std::string name;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"report.pdf", true},
        {"my report (final).pdf", true},
        {"\xC3\xA9t\xC3\xA9.txt", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {".hidden", false},
        {"a/b", false},
        {"..", false},
        {"a\\b", false},
        {"trailing ", false},
        {" leading", false},
        {"nbsp\xC2\xA0", false},           // U+00A0 is white space
        {"zero\xE2\x80\x8Bwidth", false},  // U+200B
        {"rtl\xE2\x80\xAEtxt", false},     // U+202E
        {"soft\xC2\xADhyphen", false},     // U+00AD
        {"line\nbreak", false},
        {"bad\xFFutf8", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(share_in::name_allowed(c.name), c.allowed) << c.name;
}

class ShareTake : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/parvex-share-take-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        folders = *share_in::ShareFolders::from((root / "data").string(), (root / "tmp").string());
        fs::create_directories(folders.inbox);
    }
    void TearDown() override { fs::remove_all(root); }

    static std::string manifest(const std::string& body, const std::vector<std::string>& names) {
        return nlohmann::json{{"version", 1}, {"body", body}, {"attachments", names}}.dump();
    }
    fs::path make(const std::string& id, const std::string& manifest_text,
                  const std::vector<std::pair<std::string, std::size_t>>& files = {}) {
        const auto folder = folders.inbox / id;
        fs::create_directories(folder / "files");
        std::ofstream(folder / "manifest.json", std::ios::binary) << manifest_text;
        for (const auto& [name, size] : files)
            std::ofstream(folder / "files" / name, std::ios::binary) << std::string(size, 'z');
        return folder;
    }
    static std::string text_of(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path root;
    share_in::ShareFolders folders;
};

constexpr const char* kId = "0A1B2C3D-0000-4000-8000-00000000000F";

TEST_F(ShareTake, CopiesTheFilesAndRemovesTheShare) {
    make(kId, manifest("Hi\r\nthere", {"a.txt", "odd name \xC3\xA9 (1).pdf"}),
         {{"a.txt", 3}, {"odd name \xC3\xA9 (1).pdf", 5}});
    ::chmod((folders.inbox / kId / "files" / "a.txt").c_str(), 0640);
    auto taken = share_in::take(folders, kId);
    ASSERT_TRUE(taken.ok()) << taken.error();
    EXPECT_EQ(taken->body, "Hi\nthere");
    ASSERT_EQ(taken->files.size(), 2u);
    EXPECT_EQ(fs::path(taken->files[0]), folders.staging / kId / "a.txt");
    EXPECT_EQ(fs::path(taken->files[1]).filename(), "odd name \xC3\xA9 (1).pdf");
    EXPECT_EQ(text_of(taken->files[1]), "zzzzz");
    struct stat st {};
    ASSERT_EQ(::stat(taken->files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the copy keeps the permissions";
    EXPECT_FALSE(fs::exists(folders.inbox / kId)) << "the share folder is gone";
}

TEST_F(ShareTake, RefusesAndRemovesABadShareOnly) {
    struct Case {
        std::string what;
        std::string manifest;
        std::vector<std::pair<std::string, std::size_t>> files;
        bool taken;
    };
    std::vector<std::string> eleven;
    std::vector<std::pair<std::string, std::size_t>> eleven_files;
    for (int i = 0; i < 11; ++i) {
        eleven.push_back("f" + std::to_string(i));
        eleven_files.emplace_back("f" + std::to_string(i), 1);
    }
    const std::string body_21000(21'000, 'a');
    std::string crlf_body;
    for (int i = 0; i < 10'500; ++i)
        crlf_body += "a\r\n";  // 31,500 bytes stored, 21,000 after normalization
    const std::vector<Case> cases = {
        {"text only, no created", manifest("hello", {}), {}, true},
        {"body of exactly 21,000 bytes", manifest(body_21000, {}), {}, true},
        {"CR LF brought down to 21,000", manifest(crlf_body, {}), {}, true},
        {"body of 21,001 bytes", manifest(body_21000 + "a", {}), {}, false},
        {"damaged manifest", R"({"version":1,"body":"hi",)", {}, false},
        {"not an object", "[1]", {}, false},
        {"version 2", R"({"version":2,"body":"hi","attachments":[]})", {}, false},
        {"version as text", R"({"version":"1","body":"hi","attachments":[]})", {}, false},
        {"negative version", R"({"version":-1,"body":"hi","attachments":[]})", {}, false},
        {"body twice", R"({"version":1,"body":"hi","body":"ho","attachments":[]})", {}, false},
        {"no attachments key", R"({"version":1,"body":"hi"})", {}, false},
        {"empty share", manifest("", {}), {}, false},
        {"eleven files", manifest("", eleven), eleven_files, false},
        {"names differing in case",
         manifest("", {"a.txt", "A.TXT"}),
         {{"a.txt", 1}, {"A.TXT", 1}},
         false},
        {"name outside its folder", manifest("", {"../../../outside.txt"}), {}, false},
        {"name into the manifest", manifest("", {"../manifest.json"}), {}, false},
        {"hidden name", manifest("", {".hidden"}), {{".hidden", 1}}, false},
        {"trailing space", manifest("", {"a.txt "}), {{"a.txt ", 1}}, false},
        {"zero-width space",
         manifest("", {"a\xE2\x80\x8B.txt"}),
         {{"a\xE2\x80\x8B.txt", 1}},
         false},
        {"missing file", manifest("", {"a.txt"}), {}, false},
        {"empty file", manifest("", {"a.txt"}), {{"a.txt", 0}}, false},
        {"exactly 25,000,000 bytes",
         manifest("", {"a", "b"}),
         {{"a", 20'000'000}, {"b", 5'000'000}},
         true},
        {"25,000,001 bytes",
         manifest("", {"a", "b"}),
         {{"a", 20'000'000}, {"b", 5'000'001}},
         false},
    };
    const std::string other = "0A1B2C3D-0000-4000-8000-0000000000AA";
    make(other, manifest("keep me", {}));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const std::string id = "0A1B2C3D-0000-4000-8000-0000000001" + std::to_string(10 + i);
        make(id, c.manifest, c.files);
        auto taken = share_in::take(folders, id);
        EXPECT_EQ(taken.ok(), c.taken) << c.what;
        if (!taken.ok()) {
            EXPECT_EQ(taken.error(), "Something shared to Parvex couldn't be opened.") << c.what;
        }
        EXPECT_FALSE(fs::exists(folders.inbox / id)) << c.what << ": the share folder is removed";
    }
    EXPECT_TRUE(fs::exists(folders.inbox / other / "manifest.json")) << "other shares stay";
    EXPECT_FALSE(fs::exists(root / "outside.txt"));
}

TEST_F(ShareTake, LinksHalfWrittenAndMissingSharesAreRefused) {
    // A listed file that is a symbolic link, even to a good file.
    std::ofstream(root / "secret.txt") << "secret";
    const std::string linked = "0A1B2C3D-0000-4000-8000-000000000001";
    make(linked, manifest("", {"a.txt"}));
    fs::create_symlink(root / "secret.txt", folders.inbox / linked / "files" / "a.txt");
    // A files folder that is a symbolic link.
    const std::string linked_files = "0A1B2C3D-0000-4000-8000-000000000002";
    fs::create_directories(folders.inbox / linked_files);
    std::ofstream(folders.inbox / linked_files / "manifest.json") << manifest("", {"secret.txt"});
    fs::create_symlink(root, folders.inbox / linked_files / "files");
    // The share folder itself is a symbolic link.
    const std::string linked_share = "0A1B2C3D-0000-4000-8000-000000000003";
    const auto elsewhere = make("0A1B2C3D-0000-4000-8000-0000000000FF", manifest("hi", {}));
    fs::create_symlink(elsewhere, folders.inbox / linked_share);
    // A share folder left half-written: the writer stopped before its manifest.
    const std::string half = "0A1B2C3D-0000-4000-8000-000000000004";
    fs::create_directories(folders.inbox / half / "files");
    std::ofstream(folders.inbox / half / "files" / ".0") << "partial";
    // A manifest that is a symbolic link.
    const std::string linked_manifest = "0A1B2C3D-0000-4000-8000-000000000005";
    fs::create_directories(folders.inbox / linked_manifest);
    std::ofstream(root / "m.json") << manifest("hi", {});
    fs::create_symlink(root / "m.json", folders.inbox / linked_manifest / "manifest.json");

    for (const auto& id : {linked, linked_files, linked_share, half, linked_manifest,
                           std::string("0A1B2C3D-0000-4000-8000-000000000009")}) {
        auto taken = share_in::take(folders, id);
        EXPECT_FALSE(taken.ok()) << id;
        EXPECT_FALSE(fs::exists(fs::symlink_status(folders.inbox / id))) << id;
    }
    EXPECT_EQ(std::ifstream(root / "secret.txt").get(), 's') << "link targets are untouched";
    EXPECT_TRUE(fs::exists(elsewhere / "manifest.json")) << "a linked share's target stays";
    EXPECT_TRUE(fs::exists(root / "m.json"));
    // Ids that are not the link's form never become paths.
    EXPECT_FALSE(share_in::take(folders, "../../etc").ok());
    EXPECT_FALSE(share_in::take(folders, "0a1b2c3d-0000-4000-8000-00000000000f").ok());
}

TEST(ShareFolders, NeedAbsoluteFolders) {
    const auto folders = share_in::ShareFolders::from("/home/a/.local/share", "/tmp");
    ASSERT_TRUE(folders.has_value());
    EXPECT_EQ(folders->inbox, fs::path("/home/a/.local/share/parvex/Shares"));
    EXPECT_EQ(folders->staging, fs::path("/tmp/parvex-shares"));
    EXPECT_FALSE(share_in::ShareFolders::from("", "/tmp"));
    EXPECT_FALSE(share_in::ShareFolders::from("relative", "/tmp"));
}

}  // namespace share_in_test
