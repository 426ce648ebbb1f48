#include "parvex_client/sidebar/label_tree.hpp"

#include <gtest/gtest.h>

namespace label_tree_test {
using namespace parvex_client::sidebar;
using parvex_protocol::snapshot::LabelColor;
using parvex_protocol::snapshot::LabelType;
using parvex_protocol::snapshot::MailLabel;

MailLabel label(std::string id, std::string name, LabelType type = LabelType::User) {
    MailLabel l;
    l.id = std::move(id);
    l.name = std::move(name);
    l.type = type;
    return l;
}

// "key depth [*]" per row; "*" marks an implied parent.
std::vector<std::string> shape(const std::vector<LabelTreeRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.key + " " + std::to_string(r.depth) + (r.label ? "" : " *"));
    return out;
}

TEST(LabelTree, RowsAsTables) {
    struct Case {
        const char* what;
        std::vector<MailLabel> labels;
        std::set<std::string> collapsed;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"implied parent", {label("1", "b/c"), label("2", "a")}, {}, {"a 0", "b 0 *", "b/c 1"}},
        {"label above its child", {label("1", "a/b"), label("2", "a")}, {}, {"a 0", "a/b 1"}},
        {"natural order",
         {label("1", "Item 10"), label("2", "Item 2"), label("3", "item 1")},
         {},
         {"item 1 0", "item 2 0", "item 10 0"}},
        {"equal numbers then bytes", {label("1", "a1"), label("2", "a01")}, {}, {"a01 0", "a1 0"}},
        {"empty segments keep the name whole",
         {label("1", "a//b"), label("2", "/x")},
         {},
         {"/x 0", "a//b 0"}},
        {"collapsed branch",
         {label("1", "a"), label("2", "a/b"), label("3", "a/b/c")},
         {"a"},
         {"a 0"}},
        {"system labels never show", {label("1", "INBOX", LabelType::System)}, {}, {}},
        {"letter case shares a node",
         {label("1", "Work"), label("2", "work"), label("3", "Work/Q1")},
         {},
         {"work 0", "work/q1 1"}},
        {"deep tree",
         {label("1", "A/B/C/D/E/F")},
         {},
         {"a 0 *", "a/b 1 *", "a/b/c 2 *", "a/b/c/d 3 *", "a/b/c/d/e 4 *", "a/b/c/d/e/f 5"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shape(label_rows(c.labels, c.collapsed)), c.rows) << c.what;

    const auto collapsed =
        label_rows({label("1", "a"), label("2", "a/b"), label("3", "a/b/c")}, {"a"});
    EXPECT_EQ(collapsed[0].descendant_ids, (std::vector<std::string>{"2", "3"}));
    const auto shared = label_rows({label("1", "Work"), label("2", "work")}, {});
    EXPECT_EQ(shared[0].label_ids(), (std::vector<std::string>{"1"}));
    EXPECT_EQ(shared[0].name, "Work");
}

TEST(LabelTree, NaturalOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    for (const auto& c :
         {Case{"2", "10", -1}, Case{"007", "7", 0}, Case{"a01", "a1", 0}, Case{"B", "a", 1},
          Case{"ab", "a", 1}, Case{"", "a", -1}, Case{"Ärger", "ärger", 0}}) {
        const int r = natural_order(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(LabelTree, DeleteMessages) {
    struct Case {
        std::vector<MailLabel> labels;
        std::string message;
    };
    const Case cases[] = {
        {{label("1", "Work")}, "Gmail takes the label off its conversations. No mail is deleted."},
        {{label("1", "Work"), label("2", "Work/A")},
         "The label inside it is deleted too. Gmail takes them off their conversations. No mail "
         "is deleted."},
        {{label("1", "Work"), label("2", "Work/A"), label("3", "Work/B")},
         "The 2 labels inside it are deleted too. Gmail takes them off their conversations. No "
         "mail is deleted."},
        {{label("2", "Work/A")},
         "The label inside it is deleted. Gmail takes the label off its conversations. No mail is "
         "deleted."},
        {{label("2", "Work/A"), label("3", "Work/B")},
         "The 2 labels inside it are deleted. Gmail takes them off their conversations. No mail "
         "is deleted."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(label_rows(c.labels, {})[0].delete_message(), c.message);
}

TEST(LabelTree, MarkColours) {
    struct Case {
        const char* what;
        LabelColor color;
        bool force;
        std::optional<std::uint32_t> mark;
    };
    const Case cases[] = {
        {"light background gives the text colour", {"#fef1d1", "#594c05"}, false, 0x594c05},
        {"forced background", {"#fef1d1", "#594c05"}, true, 0xfef1d1},
        {"dark background", {"#4A86E8", "#ffffff"}, false, 0x4a86e8},
        {"no hash", {"fef1d1", "#594c05"}, false, std::nullopt},
        {"five digits", {"#fef1d", "#594c05"}, false, std::nullopt},
        {"not hex", {"#fef1dg", "#594c05"}, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(label_mark(c.color, c.force), c.mark) << c.what;
}

}  // namespace label_tree_test
