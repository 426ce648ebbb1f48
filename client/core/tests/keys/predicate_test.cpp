#include "parvex_client/keys/predicate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace predicate_test {
using namespace parvex_client::keys;

// A path written as entries of space-separated names, root first.
std::vector<ContextEntry> path_of(std::initializer_list<std::vector<std::string>> entries) {
    return {entries.begin(), entries.end()};
}

TEST(KeyPredicate, HoldsAndDepthFollowThePathFromRootToFocus) {
    const auto mailbox_list = path_of({{"Root"}, {"Mailbox"}, {"List"}});
    const auto search_field = path_of({{"Root"}, {"Mailbox"}, {"Search"}, {"Input"}});
    const auto dialog_button = path_of({{"Root"}, {"Mailbox"}, {"Dialog"}, {"Button"}});
    const auto time_input = path_of({{"Mailbox"}, {"Composer"}, {"ComposerTime"}, {"Input"}});
    const auto two_names = path_of({{"Mailbox", "Input"}});
    struct Case {
        const char* predicate;
        const std::vector<ContextEntry>* path;
        std::optional<std::size_t> depth;  // nothing: fails
    };
    const Case cases[] = {
        {"", &mailbox_list, 0},
        {"Mailbox", &mailbox_list, 2},
        {"List", &mailbox_list, 3},
        {"Input", &mailbox_list, std::nullopt},
        {"!Input", &mailbox_list, 0},
        {"Mailbox && !Input", &mailbox_list, 2},
        // An identifier anywhere on the path counts: in the search field the mailbox keys stop.
        {"Mailbox && !Input", &search_field, std::nullopt},
        {"Mailbox && !Input && !ComposerBody && !Dialog && !Sheet", &dialog_button, std::nullopt},
        {"Dialog > Button", &dialog_button, 4},
        {"Mailbox > Button", &dialog_button, 4},
        {"Button > Dialog", &dialog_button, std::nullopt},
        {"Mailbox > Input", &search_field, 4},
        {"Mailbox > ComposerTime > Input", &time_input, 4},
        {"Mailbox > Input > ComposerTime", &time_input, std::nullopt},
        {"(Mailbox || (Mailbox > Input)) && !Dialog", &search_field, 2},
        {"(Mailbox || (Mailbox > Input)) && !Dialog", &dialog_button, std::nullopt},
        // `!` binds tighter than `&&`, `&&` tighter than `||`.
        {"!Dialog && Mailbox", &mailbox_list, 2},
        {"Dialog || Mailbox && List", &mailbox_list, 3},
        {"Sheet || Mailbox && Input", &mailbox_list, std::nullopt},
        // `>` binds tighter than `&&`: (Mailbox > Search) && Input.
        {"Mailbox > Search && Input", &search_field, 4},
        {"!(Mailbox > Input)", &search_field, std::nullopt},
        {"!(Mailbox > Input)", &mailbox_list, 0},
        // Both sides of `>` need entries of their own.
        {"Mailbox > Input", &two_names, std::nullopt},
        {"Mailbox && Input", &two_names, 1},
    };
    for (const auto& c : cases) {
        auto predicate = Predicate::parse(c.predicate);
        ASSERT_TRUE(predicate.ok()) << c.predicate << ": " << predicate.error().message;
        EXPECT_EQ(predicate->depth(*c.path), c.depth) << c.predicate;
        EXPECT_EQ(predicate->holds(*c.path), c.depth.has_value()) << c.predicate;
    }
}

TEST(KeyPredicate, MalformedTextsAreRefused) {
    const char* cases[] = {
        "&&", "Mailbox &&", "Mailbox ||", "(Mailbox", "Mailbox)",        "Mailbox Input",   "!",
        ">",  "Mailbox >",  "Mail-box",   "1Mailbox", "Mailbox & Input", "Mailbox | Input", "()",
    };
    for (const auto* text : cases) {
        auto predicate = Predicate::parse(text);
        EXPECT_FALSE(predicate.ok()) << '"' << text << '"';
        if (!predicate.ok()) {
            EXPECT_EQ(predicate.error().kind, KeyError::Kind::kPredicate);
        }
    }
}

TEST(KeyPredicate, DeepNestingIsRefusedNotRecursedInto) {
    // A keymap file is outside input: nesting is bounded where it is read.
    EXPECT_FALSE(Predicate::parse(std::string(100000, '(') + "A" + std::string(100000, ')')).ok());
    EXPECT_FALSE(Predicate::parse(std::string(100000, '!') + "A").ok());
    EXPECT_TRUE(Predicate::parse(std::string(20, '(') + "A" + std::string(20, ')')).ok());
}

}  // namespace predicate_test
