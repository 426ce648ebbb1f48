#include "parvex_client/keys/keymap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keymap_test {
using namespace parvex_client::keys;

std::vector<std::string> actions_of(const std::vector<const Binding*>& bindings) {
    std::vector<std::string> out;
    for (const auto* b : bindings)
        out.push_back(b->action.name +
                      (b->action.argument.empty() ? "" : ":" + b->action.argument));
    return out;
}

Keystroke key(const char* notation) {
    return *parse_keystroke(notation);
}

TEST(Keymap, DeeperBindingsComeFirstAndLaterOnesAmongEquals) {
    Keymap keymap;
    ASSERT_TRUE(keymap
                    .add_all(std::vector<BindingText>{
                        {"enter", "open", "", "Mailbox"},
                        {"enter", "confirm", "", "Dialog"},
                        {"enter", "open-again", "", "Mailbox"},
                        {"enter", "global", "", ""},
                        {"x", "check", "", "Mailbox"},
                    })
                    .ok());
    const std::vector<ContextEntry> in_list{{"Mailbox"}, {"List"}};
    const std::vector<ContextEntry> in_dialog{{"Mailbox"}, {"Dialog"}};
    EXPECT_EQ(actions_of(keymap.match(key("enter"), in_list)),
              (std::vector<std::string>{"open-again", "open", "global"}));
    EXPECT_EQ(actions_of(keymap.match(key("enter"), in_dialog)),
              (std::vector<std::string>{"confirm", "open-again", "open", "global"}));
    EXPECT_TRUE(keymap.match(key("shift-enter"), in_list).empty());
    EXPECT_TRUE(keymap.match(key("y"), in_list).empty());
}

TEST(Keymap, NoOpBindingEndsTheCandidates) {
    Keymap keymap;
    ASSERT_TRUE(keymap
                    .add_all(std::vector<BindingText>{
                        {"enter", "open", "", "Mailbox"},
                        {"enter", kNoOpAction, "", "Dialog > Button"},
                        {"enter", "dialog-confirm", "", "Dialog"},
                    })
                    .ok());
    const std::vector<ContextEntry> on_dialog_button{{"Mailbox"}, {"Dialog"}, {"Button"}};
    const auto found = keymap.match(key("enter"), on_dialog_button);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0]->is_no_op());
    // Without the button the no-op does not hold, and the others are offered.
    const std::vector<ContextEntry> in_dialog{{"Mailbox"}, {"Dialog"}};
    EXPECT_EQ(actions_of(keymap.match(key("enter"), in_dialog)),
              (std::vector<std::string>{"dialog-confirm", "open"}));
}

TEST(Keymap, ABindingThatDoesNotParseIsNotAdded) {
    Keymap keymap;
    const std::vector<BindingText> texts{
        {"a", "first", "", "Mailbox"},
        {"shift-#", "bad-key", "", "Mailbox"},
        {"b", "after", "", "Mailbox"},
    };
    auto added = keymap.add_all(texts);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().kind, KeyError::Kind::kKeystroke);
    ASSERT_EQ(keymap.bindings().size(), 1u);
    EXPECT_EQ(keymap.bindings()[0].action.name, "first");

    auto bad_context = keymap.add(BindingText{"c", "x", "", "Mailbox &&"});
    ASSERT_FALSE(bad_context.ok());
    EXPECT_EQ(bad_context.error().kind, KeyError::Kind::kPredicate);
    EXPECT_EQ(keymap.bindings().size(), 1u);
}

}  // namespace keymap_test
