#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvex_theme/format.hpp"
#include "parvex_theme/strict.hpp"

namespace parvex_theme::format {
namespace {

using Kind = FormatError::Kind;

// A minimal valid file with `extra` members added after the light palette's two colours.
std::string light_file(const std::string& palette_extra = "", const std::string& top_extra = "") {
    return R"({"version": 1, "name": "Mine", "light": {"canvas": "#FFFFFF", "accent": "#6457F0")" +
           palette_extra + "}" + top_extra + "}";
}

struct BadFile {
    const char* what;
    std::string text;
    Kind kind;
    std::string message;
};

TEST(ThemeFormat, EveryErrorMessageOfTheFormat) {
    const std::vector<BadFile> cases = {
        {"oversize", std::string(65537, ' '), Kind::TooLarge, "Theme files are 64 KB at most."},
        {"not JSON", "{\"version\": 1,", Kind::InvalidJson,
         "This isn't valid JSON: line 1, column 14."},
        {"trailing text", light_file() + " x", Kind::InvalidJson,
         "This isn't valid JSON: line 1, column " + std::to_string(light_file().size() + 2) + "."},
        {"comment", "{\"version\": 1 // one\n}", Kind::InvalidJson,
         "This isn't valid JSON: line 1, column 15."},
        {"trailing comma", "{\"version\": 1,\n}", Kind::InvalidJson,
         "This isn't valid JSON: line 2, column 1."},
        {"repeated top-level key", "{\"name\": \"a\",\n \"name\": \"b\"}", Kind::RepeatedKey,
         "\"name\" appears twice (line 2, column 7). Keep one."},
        {"repeated palette key",
         "{\"version\": 1, \"name\": \"x\", \"light\": {\n  \"canvas\": \"#FFF\",\n  \"canvas\": "
         "\"#EEE\"}}",
         Kind::RepeatedKey, "\"light.canvas\" appears twice (line 3, column 10). Keep one."},
        {"array", "[]", Kind::Invalid, "A theme file is one JSON object."},
        {"text", "\"theme\"", Kind::Invalid, "A theme file is one JSON object."},
        {"no version before no name", "{}", Kind::Invalid, "Add \"version\": 1."},
        {"version 2", R"({"version": 2})", Kind::Invalid, "This theme needs a newer Parvex."},
        {"version 10", R"({"version": 10})", Kind::Invalid, "This theme needs a newer Parvex."},
        {"version 1.0", R"({"version": 1.0})", Kind::Invalid, "\"version\" must be 1."},
        {"version 0", R"({"version": 0})", Kind::Invalid, "\"version\" must be 1."},
        {"version -1", R"({"version": -1})", Kind::Invalid, "\"version\" must be 1."},
        {"version 1e0", R"({"version": 1e0})", Kind::Invalid, "\"version\" must be 1."},
        {"version text", R"({"version": "1"})", Kind::Invalid, "\"version\" must be 1."},
        {"version null", R"({"version": null})", Kind::Invalid, "\"version\" must be 1."},
        {"no name", R"({"version": 1})", Kind::Invalid, "Add a name."},
        {"name not text", R"({"version": 1, "name": 5})", Kind::Invalid, "Add a name."},
        {"blank name", R"({"version": 1, "name": " \t\u3000 "})", Kind::Invalid, "Add a name."},
        {"49 characters", R"({"version": 1, "name": ")" + std::string(49, 'a') + "\"}",
         Kind::Invalid, "Names are 48 characters at most."},
        {"base not text", R"({"version": 1, "name": "x", "base": 3})", Kind::Invalid,
         "\"base\" is the ID of a built-in theme, such as \"catppuccin\"."},
        {"unknown base", R"({"version": 1, "name": "x", "base": "Nord"})", Kind::Invalid,
         "\"Nord\" isn't a built-in theme."},
        {"no palette", R"({"version": 1, "name": "x"})", Kind::Invalid,
         "Add a \"light\" or \"dark\" palette."},
        {"palette not an object", R"({"version": 1, "name": "x", "dark": []})", Kind::Invalid,
         "dark: a palette is an object of roles and colours."},
        {"six digits without #", light_file(R"(, "text": "1C1D22")"), Kind::Invalid,
         "light.text: \"1C1D22\" isn't a colour. Use #RRGGBB."},
        {"not hexadecimal", light_file(R"(, "text": "#1C1D2G")"), Kind::Invalid,
         "light.text: \"#1C1D2G\" isn't a colour. Use #RRGGBB."},
        {"five digits", light_file(R"(, "text": "#1C1D2")"), Kind::Invalid,
         "light.text: \"#1C1D2\" isn't a colour. Use #RRGGBB."},
        {"only #", light_file(R"(, "text": "#")"), Kind::Invalid,
         "light.text: \"#\" isn't a colour. Use #RRGGBB."},
        {"a number", light_file(R"(, "text": 123)"), Kind::Invalid,
         "light.text: 123 isn't a colour. Use #RRGGBB."},
        {"an object", light_file(R"(, "text": {"a": [1, true]})"), Kind::Invalid,
         "light.text: {\"a\":[1,true]} isn't a colour. Use #RRGGBB."},
        {"four digits", light_file(R"(, "text": "#1C1D")"), Kind::Invalid,
         "light.text: theme colours are opaque. Parvex adds transparency itself."},
        {"eight digits", light_file(R"(, "text": "#1C1D22FF")"), Kind::Invalid,
         "light.text: theme colours are opaque. Parvex adds transparency itself."},
        {"no accent, no base", R"({"version": 1, "name": "x", "light": {"canvas": "#FFFFFF"}})",
         Kind::Invalid, "light needs \"canvas\" and \"accent\", or a \"base\" theme."},
        {"base without that palette",
         R"({"version": 1, "name": "x", "base": "nord", "light": {"canvas": "#FFFFFF"}})",
         Kind::Invalid, "light needs \"canvas\" and \"accent\": \"nord\" has no light palette."},
        {"dark canvas under light",
         R"({"version": 1, "name": "x", "light": {"canvas": "#000000", "accent": "#FF0000"}})",
         Kind::Invalid, "light.canvas is a dark colour. Put it under \"dark\"."},
        {"light canvas too dark",
         R"({"version": 1, "name": "x", "light": {"canvas": "#777777", "accent": "#FF0000"}})",
         Kind::Invalid, "light.canvas is too dark for readable text. Lighten it."},
        {"light canvas under dark",
         R"({"version": 1, "name": "x", "dark": {"canvas": "#FFFFFF", "accent": "#FF0000"}})",
         Kind::Invalid, "dark.canvas is a light colour. Put it under \"light\"."},
        {"dark canvas too light",
         R"({"version": 1, "name": "x", "dark": {"canvas": "#555555", "accent": "#FF0000"}})",
         Kind::Invalid, "dark.canvas is too light for readable text. Darken it."},
        {"own canvas checked over a base",
         R"({"version": 1, "name": "x", "base": "nord", "dark": {"canvas": "#EEEEEE"}})",
         Kind::Invalid, "dark.canvas is a light colour. Put it under \"light\"."},
        {"light checked before dark",
         R"({"version": 1, "name": "x", "dark": {"canvas": "#FFF", "accent": "#F00"},)"
         R"( "light": {"canvas": "#000", "accent": "#F00"}})",
         Kind::Invalid, "light.canvas is a dark colour. Put it under \"dark\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = parse(c.text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().kind, c.kind);
        EXPECT_EQ(parsed.error().message, c.message);
    }
}

TEST(ThemeFormat, SizeLimitIsInclusive) {
    std::string text = light_file();
    text.append(kMaxFileBytes - text.size(), ' ');
    ASSERT_EQ(text.size(), 65536u);
    EXPECT_TRUE(parse(text).ok());
    text.push_back(' ');
    EXPECT_EQ(parse(text).error().kind, Kind::TooLarge);
}

TEST(ThemeFormat, NamesAreTrimmedAndCountedInCharacters) {
    // 48 two-byte characters and surrounding white space are accepted.
    std::string name;
    for (int i = 0; i < 48; ++i)
        name += "\u00e9";
    auto parsed = parse(R"({"version": 1, "name": "  )" + name +
                        R"(  ", "light": {"canvas": "#FFF", "accent": "#000"}})");
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->theme.name, name);
    parsed = parse(
        R"({"version": 1, "name": "\u00a0Ros\u00e9 Pine\n", "dark": {"canvas": "#000", "accent": "#fff"}})");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->theme.name, "Ros\u00e9 Pine");
}

TEST(ThemeFormat, ColoursInShortAndLongForms) {
    const auto parsed = parse(light_file(R"(, "text": "#abc", "line": "#aBcDeF")"));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    const Palette& p = *parsed->theme.light;
    EXPECT_EQ(p[Role::Text], 0xAABBCCu);
    EXPECT_EQ(p[Role::Line], 0xABCDEFu);
    EXPECT_EQ(p[Role::Canvas], 0xFFFFFFu);
    EXPECT_FALSE(p.has(Role::Sidebar));
    EXPECT_FALSE(parsed->theme.dark.has_value());
    EXPECT_TRUE(parsed->warnings.empty());
}

TEST(ThemeFormat, UnknownKeysAreWarningsWithSuggestions) {
    const auto parsed =
        parse(light_file(R"(, "Canvas": "#FFF", "rowhovr": "#EEE", "background": "#FFF")",
                         R"(, "colors": {}, "author": "me")"));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    const std::vector<std::string> expected = {
        "Ignored \"Canvas\". Did you mean \"canvas\"?",
        "Ignored \"rowhovr\". Did you mean \"rowHover\"?",
        "Ignored \"background\".",
        "Ignored \"colors\".",
        "Ignored \"author\".",
    };
    EXPECT_EQ(parsed->warnings, expected);
    // "inne" is two edits from both "line" and "info": the earlier role wins.
    const auto tie = parse(light_file(R"(, "inne": "#000")"));
    ASSERT_TRUE(tie.ok());
    EXPECT_EQ(tie->warnings, std::vector<std::string>{"Ignored \"inne\". Did you mean \"line\"?"});
}

TEST(ThemeFormat, ABaseLetsAPaletteGiveAnySubset) {
    auto parsed = parse(
        R"({"version": 1, "name": "x", "base": "catppuccin", "light": {"accent": "#FF0000"}})");
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->theme.base, "catppuccin");
    EXPECT_EQ((*parsed->theme.light)[Role::Accent], 0xFF0000u);
    EXPECT_FALSE(parsed->theme.light->has(Role::Canvas));
    // Nord has no light palette, so a light palette over it must be complete.
    parsed = parse(
        R"({"version": 1, "name": "x", "base": "nord", "light": {"canvas": "#FFF", "accent": "#00F"}})");
    EXPECT_TRUE(parsed.ok());
    parsed = parse(R"({"version": 1, "name": "x", "base": "nord", "dark": {}})");
    EXPECT_TRUE(parsed.ok());
}

TEST(ThemeFormat, CanvasBoundaries) {
    const auto light = [](const char* canvas) {
        return parse(std::string(R"({"version": 1, "name": "x", "light": {"canvas": ")") + canvas +
                     R"(", "accent": "#000"}})");
    };
    EXPECT_TRUE(light("#FFFFFF").ok());
    EXPECT_FALSE(light("#777777").ok());
    EXPECT_FALSE(light("#000000").ok());
    // Luminance 0.4 is the lightest "too dark" boundary: #AAAAAA (0.402) passes, #A9A9A9 (0.397)
    // does not.
    EXPECT_TRUE(light("#AAAAAA").ok());
    EXPECT_FALSE(light("#A9A9A9").ok());
}

TEST(StrictJson, KeepsMemberOrderAndRefusesDepthBeyond128) {
    const auto v =
        Strict::parse(R"({"b": 1, "a": [true, null, "x\u00e9\ud83d\ude00"], "c": -0.5e+3})");
    ASSERT_TRUE(v.ok());
    ASSERT_EQ(v->members.size(), 3u);
    EXPECT_EQ(v->members[0].key, "b");
    EXPECT_EQ(v->members[1].key, "a");
    EXPECT_EQ(v->members[1].value.items[2].text, "x\u00e9\U0001F600");
    EXPECT_EQ(v->members[2].value.text, "-0.5e+3");

    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(Strict::parse(nested(128)).ok());
    const auto deep = Strict::parse(nested(129));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), (StrictError{StrictError::Kind::Syntax, 1, 129, ""}));
    EXPECT_EQ(parse(nested(129)).error().message, "This isn't valid JSON: line 1, column 129.");
}

TEST(StrictJson, PositionsOfErrors) {
    struct Case {
        const char* text;
        std::size_t line;
        std::size_t column;
    };
    const Case cases[] = {
        {"", 1, 0},           // nothing to read
        {"{\n", 2, 0},        // end of text on an empty line
        {"{\"a\" 1}", 1, 6},  // missing colon
        {"[01]", 1, 3},       // leading zero
        {"[1.]", 1, 4},
        {"\"\\x\"", 1, 3},           // bad escape
        {"\"\\ud800\"", 1, 8},       // lone high surrogate
        {"\"a\nb\"", 1, 3},          // raw control character in a string
        {"\"\xC3\x28\"", 1, 3},      // bad UTF-8 continuation
        {"\"\xED\xA0\x80\"", 1, 3},  // encoded surrogate
        {"nul", 1, 3},
        {"{\"a\":1}\n\n  x", 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = Strict::parse(c.text);
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.error().line, c.line);
        EXPECT_EQ(v.error().column, c.column);
    }
    // A repeated key inside an array's object uses the array's path.
    const auto repeated = Strict::parse("{\"list\": [{\"k\": 1, \"k\": 2}]}");
    ASSERT_FALSE(repeated.ok());
    EXPECT_EQ(repeated.error().path, "list.k");
    EXPECT_EQ(repeated.error().column, 22u);
}

TEST(Distance, CountsEditsInCharacters) {
    EXPECT_EQ(distance("", ""), 0u);
    EXPECT_EQ(distance("canvas", "canvas"), 0u);
    EXPECT_EQ(distance("rowhovr", "rowhover"), 1u);
    EXPECT_EQ(distance("kitten", "sitting"), 3u);
    EXPECT_EQ(distance("\u00e9", "e"), 1u);
    EXPECT_EQ(distance("abc", ""), 3u);
}

TEST(Roles, KeysInTheirFixedOrder) {
    EXPECT_EQ(role_key(Role::Canvas), "canvas");
    EXPECT_EQ(role_key(Role::RowCheckedCursor), "rowCheckedCursor");
    EXPECT_EQ(role_key(Role::OnAccent), "onAccent");
    EXPECT_EQ(role_of_key("sidebarSelected"), Role::SidebarSelected);
    EXPECT_EQ(static_cast<int>(*role_of_key("onAccent")), 21);
    EXPECT_FALSE(role_of_key("Canvas").has_value());
}

}  // namespace
}  // namespace parvex_theme::format
