#include <gtest/gtest.h>

#include "parvex_client/composer/chips.hpp"

namespace chips_test {
using namespace parvex_client::composer;

TEST(RecipientChipsLoading, HeadersLoadAsTheyAreWritten) {
    struct Case {
        const char* header;
        std::vector<std::string> raws;  // chips
        const char* typed;
        int invalid = -1;  // index of an invalid chip
    };
    const Case cases[] = {
        {"", {}, ""},
        {"Ann <a@x.org>,b@y.org", {"Ann <a@x.org>", "b@y.org"}, ""},
        {"a@x.org,, b@y.org", {}, "a@x.org,, b@y.org"},  // irregular only in form
        {"a@x.org,\r\nb@y.org", {}, "a@x.org,b@y.org"},
        {"a@x.org, nobody", {"a@x.org", "nobody"}, "", 1},
        {"a@x.org, \"Lee, A", {"a@x.org"}, "\"Lee, A"},
    };
    for (const auto& c : cases) {
        auto [field, typed] = RecipientChips::from_header(c.header);
        std::vector<std::string> raws;
        for (const auto& chip : field.chips)
            raws.push_back(chip.raw);
        EXPECT_EQ(raws, c.raws) << c.header;
        EXPECT_EQ(typed, c.typed) << c.header;
        if (c.invalid >= 0) {
            EXPECT_FALSE(field.chips[static_cast<std::size_t>(c.invalid)].address) << c.header;
        }
        // Untouched, the field gives back exactly the header it was loaded from.
        EXPECT_EQ(field.compose(typed), c.header) << c.header;
        EXPECT_EQ(field.input_selection, InputSelection::caret(typed.size()));
    }
}

TEST(RecipientChipsLoading, ValueFollowsEditsOnceTouched) {
    auto [field, typed] = RecipientChips::from_header("Ann  <a@x.org>");
    EXPECT_EQ(field.compose("b@y.org"), "Ann  <a@x.org>, b@y.org");
    EXPECT_EQ(field.compose("  "), "Ann  <a@x.org>");
    ASSERT_TRUE(field.remove(0));
    EXPECT_EQ(field.compose(""), "");
    EXPECT_FALSE(field.loaded_header);
}

TEST(RecipientChipLabels, LabelsAndTooltips) {
    struct Case {
        RecipientChip chip;
        const char* label;
        const char* detail;
    };
    const Case cases[] = {
        {{"Ann  Lee <a@x.org>", "Ann  Lee", "a@x.org"}, "Ann Lee", "Ann  Lee <a@x.org>"},
        {{"a@x.org", "", "a@x.org"}, "a@x.org", "a@x.org"},
        {{"\"b@y.org\" <a@x.org>", "b@y.org", "a@x.org"}, "a@x.org", "b@y.org <a@x.org>"},
        {{"nobody\nhere", "", std::nullopt}, "nobody here", "Not a valid address: nobody here"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.chip.label(), c.label) << c.chip.raw;
        EXPECT_EQ(c.chip.detail(), c.detail) << c.chip.raw;
    }
}

TEST(RecipientChipsAppending, Outcomes) {
    auto [field, typed] = RecipientChips::from_header("Ann <ann@x.org>, b@y.org");
    auto dup = field.append_raw("ANN@X.ORG");
    EXPECT_EQ(dup.kind, AppendOutcomeKind::Duplicate);
    EXPECT_EQ(dup.index, 0u);
    EXPECT_EQ(field.chips.size(), 2u);
    EXPECT_TRUE(field.loaded_header);  // nothing changed

    EXPECT_EQ(field.append_raw("a@x.org, c@z.org").kind, AppendOutcomeKind::Rejected);
    EXPECT_EQ(field.append_raw("\"open").kind, AppendOutcomeKind::Rejected);
    EXPECT_EQ(field.append_raw("  ").kind, AppendOutcomeKind::Rejected);
    EXPECT_EQ(field.chips.size(), 2u);

    EXPECT_EQ(field.append_raw("nobody").kind, AppendOutcomeKind::Added);
    ASSERT_EQ(field.chips.size(), 3u);
    EXPECT_FALSE(field.chips[2].address);
    EXPECT_FALSE(field.loaded_header);
    EXPECT_EQ(field.append_raw(" Cy <c@z.org> ").kind, AppendOutcomeKind::Added);
    EXPECT_EQ(field.committed, "Ann <ann@x.org>, b@y.org, nobody, Cy <c@z.org>");

    ASSERT_TRUE(field.remove(1));
    EXPECT_EQ(field.committed, "Ann <ann@x.org>, nobody, Cy <c@z.org>");
    EXPECT_FALSE(field.remove(9));
    EXPECT_EQ(field.chips.size(), 3u);
}

TEST(RecipientChipsHistory, TypingGroupsIntoSteps) {
    RecipientChips field = RecipientChips::from_header("").first;
    auto type = [&](std::string text, std::size_t caret) {
        field.record_typing_edit(text, caret);
        field.input_selection = InputSelection::caret(caret);
    };
    // Three characters one by one: one step.
    type("a", 1);
    type("ab", 2);
    type("abc", 3);
    EXPECT_EQ(field.undo_stack.size(), 1u);
    // The caret moves into the text and one more is typed: a second step.
    field.input_selection = InputSelection::caret(1);
    field.end_typing_run();
    type("aXbc", 2);
    EXPECT_EQ(field.undo_stack.size(), 2u);
    auto back = field.undo("aXbc", field.input_selection);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, "abc");
    back = field.undo(back->first, back->second);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, "");
    EXPECT_FALSE(field.undo("", {}));
    // Redo is not emptied by undo, but by the next recorded change.
    EXPECT_EQ(field.redo_stack.size(), 2u);
    type("z", 1);
    EXPECT_TRUE(field.redo_stack.empty());
}

TEST(RecipientChipsHistory, DeletionsAndReplacements) {
    RecipientChips field = RecipientChips::from_header("").first;
    auto set = [&](std::string text, std::size_t caret) {
        field.record_typing_edit(text, caret);
        field.input_selection = InputSelection::caret(caret);
    };
    set("hello", 5);  // step 1
    set("hell", 4);   // Backspace: step 2
    set("hel", 3);
    set("he", 2);
    EXPECT_EQ(field.undo_stack.size(), 2u);
    set("hex", 3);  // typing after deleting: step 3
    EXPECT_EQ(field.undo_stack.size(), 3u);
    // A selected word replaced: its own step, and the next typing starts another.
    field.input_selection = {0, 3, false};
    set("y", 1);
    EXPECT_EQ(field.undo_stack.size(), 4u);
    set("yo", 2);
    EXPECT_EQ(field.undo_stack.size(), 5u);
    // A multi-grapheme deletion is a step of its own; so is a same-length change.
    set("", 0);
    EXPECT_EQ(field.undo_stack.size(), 6u);
    // A grapheme of two code points deletes as one Backspace.
    set("e\xCC\x81"
        "e\xCC\x81",
        6);
    const auto before = field.undo_stack.size();
    set("e\xCC\x81", 3);
    EXPECT_EQ(field.undo_stack.size(), before + 1);
    set("", 0);
    EXPECT_EQ(field.undo_stack.size(), before + 1);  // continues the Backspace run
}

TEST(RecipientChipsHistory, BoundedAndSeparateEdits) {
    RecipientChips field = RecipientChips::from_header("").first;
    for (int i = 0; i < 70; ++i)
        field.push_undo(field.snapshot_with_selection(std::to_string(i), {}));
    EXPECT_EQ(field.undo_stack.size(), RecipientChips::kHistoryLimit);
    EXPECT_EQ(field.undo_stack.front().input_text, "6");
    // Equal snapshots are not pushed twice.
    field.push_undo(field.undo_stack.back());
    EXPECT_EQ(field.undo_stack.size(), RecipientChips::kHistoryLimit);

    RecipientChips typing = RecipientChips::from_header("").first;
    typing.record_typing_edit("a", 1);
    typing.input_selection = InputSelection::caret(1);
    typing.separate_edit = true;
    typing.record_typing_edit("ab", 2);
    EXPECT_EQ(typing.undo_stack.size(), 2u);
    EXPECT_FALSE(typing.separate_edit);
}

TEST(RecipientChipsHistory, UndoRestoresTheLoadedHeader) {
    auto [field, typed] = RecipientChips::from_header("a@x.org,, b@y.org");
    field.push_undo(field.snapshot(typed));
    field.clear_all();
    EXPECT_EQ(field.compose(""), "");
    auto back = field.undo("", {});
    ASSERT_TRUE(back);
    EXPECT_EQ(field.compose(back->first), "a@x.org,, b@y.org");
}

TEST(RecipientFieldsSelection, ClearsOnlyTheFirstSelectedField) {
    RecipientFields fields;
    fields[RecipientField::Cc].selection.value = ChipSelection::Chip{0};
    fields[RecipientField::Bcc].selection.value = ChipSelection::All{""};
    EXPECT_EQ(fields.clear_selection(), RecipientField::Cc);
    EXPECT_TRUE(fields[RecipientField::Cc].selection.none());
    EXPECT_FALSE(fields[RecipientField::Bcc].selection.none());
    EXPECT_EQ(fields.clear_selection(), RecipientField::Bcc);
    EXPECT_EQ(fields.clear_selection(), std::nullopt);
}

}  // namespace chips_test
