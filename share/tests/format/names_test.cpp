// The share format's rules on strings: body normalization and limits, name cleaning, unique
// names, UUIDs and the manifest's JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parvex_share/shared_draft.hpp"

namespace names_test {
namespace sd = parvex_share::shared_draft;

TEST(Normalized, TurnsEveryLineBreakIntoLfAndDropsNul) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"a\r\nb", "a\nb"},     {"a\rb", "a\nb"},
        {"a\r\r\nb", "a\n\nb"}, {std::string("a\0b", 3), "ab"},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sd::normalized(c.in), c.out) << c.in;
}

TEST(BodyCheck, DesktopLimitIs21000Bytes) {
    const auto limits = sd::Limits::desktop();
    EXPECT_TRUE(sd::check(std::string(21'000, 'a'), limits).ok());
    const auto refused = sd::check(std::string(21'001, 'a'), limits);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "The text is too long for one draft.");
    // A larger byte limit lets the same text through.
    EXPECT_TRUE(sd::check(std::string(21'001, 'a'), {10, 25'000'000, 131'072, 196'608}).ok());
}

TEST(CleanName, KeepsOnlyASafeLastPiece) {
    struct Case {
        std::string in, out;
    };
    const std::string long_stem(300, 'n');
    const std::string long_extension(25, 'e');
    const std::vector<Case> cases = {
        {"../../private/notes.txt", "notes.txt"},
        {"..\\..\\notes.txt", "notes.txt"},
        {"...hidden", "hidden"},
        {"...", "attachment"},
        {" . / ", "attachment"},
        {"///", "attachment"},
        {"", "attachment"},
        {"evil\u202Etxt.exe", "eviltxt.exe"},  // right-to-left override
        {"a\u200Bb.txt", "ab.txt"},            // zero-width space
        {"tab\there.txt", "tabhere.txt"},
        {"  spaced name.pdf \n", "spaced name.pdf"},
        {"report.pdf", "report.pdf"},
        {long_stem + ".pdf", std::string(251, 'n') + ".pdf"},
        {long_stem + "." + long_extension, (long_stem + "." + long_extension).substr(0, 255)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sd::clean_name(c.in), c.out) << c.in;
}

TEST(CleanName, NeverCutsInsideACharacter) {
    std::string name;
    for (int i = 0; i < 100; ++i)
        name += "\xC3\xA9";  // é, two bytes each: 200 bytes
    name += "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";  // 15 bytes
    name += std::string(50, 'x');                                            // 265 bytes
    const auto cleaned = sd::clean_name(name);
    EXPECT_LE(cleaned.size(), 255u);
    EXPECT_EQ(sd::clean_name(cleaned), cleaned) << "a cleaned name is clean";
    // Every kept character is whole.
    for (std::size_t i = 0; i < cleaned.size();) {
        const auto b = static_cast<unsigned char>(cleaned[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ASSERT_LE(i + n, cleaned.size());
        i += n;
    }
}

TEST(UniqueName, CountsUpAndIgnoresCase) {
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> stored;
    };
    const std::vector<Case> cases = {
        {{"report.pdf", "report.pdf", "report.pdf"},
         {"report.pdf", "report 2.pdf", "report 3.pdf"}},
        {{"photo.jpg", "Photo.JPG"}, {"photo.jpg", "Photo 2.JPG"}},
        {{"a.txt", "A.TXT"}, {"a.txt", "A 2.TXT"}},
        {{"a.txt", "a 2.txt", "a 3.txt", "A.txt"}, {"a.txt", "a 2.txt", "a 3.txt", "A 4.txt"}},
        {{"notes", "NOTES"}, {"notes", "NOTES 2"}},
        {{"x." + std::string(25, 'e'), "x." + std::string(25, 'e')},
         {"x." + std::string(25, 'e'), "x." + std::string(25, 'e') + " 2"}},
    };
    for (const auto& c : cases) {
        std::set<std::string> taken;
        std::vector<std::string> stored;
        for (const auto& name : c.given)
            stored.push_back(sd::unique(name, taken));
        EXPECT_EQ(stored, c.stored) << c.given.front();
    }
}

TEST(UniqueName, ALongNameStaysWithin255Bytes) {
    std::set<std::string> taken;
    const std::string name = std::string(251, 'n') + ".pdf";
    EXPECT_EQ(sd::unique(name, taken), name);
    const auto second = sd::unique(name, taken);
    EXPECT_EQ(second, std::string(249, 'n') + " 2.pdf");
    EXPECT_EQ(second.size(), 255u);
}

TEST(Uuid, TakesTheTextFormInEitherCase) {
    EXPECT_TRUE(sd::is_uuid("0A1B2C3D-0000-4000-8000-00000000000F"));
    EXPECT_TRUE(sd::is_uuid("0a1b2c3d-0000-4000-8000-00000000000f"));
    EXPECT_FALSE(sd::is_uuid(".staging-0A1B2C3D-0000-4000-8000-00000000000F"));
    EXPECT_FALSE(sd::is_uuid("0A1B2C3D00004000800000000000000F"));
    EXPECT_FALSE(sd::is_uuid("0A1B2C3D-0000-4000-8000-00000000000G"));
    EXPECT_EQ(sd::share_link("0A1B2C3D-0000-4000-8000-00000000000F").size(), 51u);
}

TEST(Manifest, IsWrittenInKeyOrderAndReadWhole) {
    sd::Manifest m;
    m.body = "Hi \"there\"";
    m.attachments = {"a.txt", "b.pdf"};
    m.created = 1'700'000'000'123;
    const auto text = sd::encode_manifest(m);
    EXPECT_EQ(text.find("{\"version\":1,\"body\":"), 0u) << text;
    EXPECT_LT(text.find("\"attachments\""), text.find("\"created\""));
    EXPECT_EQ(text.find(' ', text.find("\"attachments\"")), std::string::npos) << text;
    EXPECT_EQ(sd::decode_manifest(text), m);

    struct Case {
        std::string text;
        bool read;
    };
    const std::vector<Case> cases = {
        {R"({"version":1,"body":"","attachments":[],"created":1,"extra":true})", true},
        {R"({"version":2,"body":"","attachments":[],"created":1})", true},  // read, then refused
        {R"({"version":1,"body":"","attachments":[]})", false},
        {R"({"version":1,"body":"","attachments":[3],"created":1})", false},
        {R"({"version":"1","body":"","attachments":[],"created":1})", false},
        {R"([1,2])", false},
        {R"({"version":1,)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sd::decode_manifest(c.text).has_value(), c.read) << c.text;
}

}  // namespace names_test
