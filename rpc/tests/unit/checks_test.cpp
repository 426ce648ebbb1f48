// Parameter checks, whole numbers, and the byte counter against the text writer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <parvex_protocol/changes.hpp>
#include <parvex_protocol/reader.hpp>

#include "parvex_rpc/params.hpp"

namespace json = parvex_base::json;
namespace params = parvex_rpc::rpc::params;
namespace actions = parvex_rpc::rpc::actions;

TEST(ParamChecks, BoundedCountsCharactersAndRefusesNul) {
    struct Case {
        std::string text;
        std::size_t max;
        bool ok;
    };
    const Case cases[] = {
        {"", 5, false},
        {"abcde", 5, true},
        {"abcdef", 5, false},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 2, true},  // two four-byte characters
        {std::string("a\0b", 3), 5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(params::bounded(c.text, c.max).ok(), c.ok) << c.text;
    EXPECT_TRUE(actions::checked("", 5, true).ok());
    EXPECT_FALSE(actions::checked("", 5, false).ok());
    EXPECT_FALSE(actions::checked(std::string("a\0", 2), 5, true).ok());
}

TEST(ParamChecks, ClippedAddsAnEllipsisOnlyWhenCut) {
    const std::string long_text(1000, 'a');
    const auto cut = params::clipped(long_text, 512);
    EXPECT_EQ(params::char_count(cut), 513u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
    EXPECT_EQ(params::clipped(std::string(512, 'a'), 512), std::string(512, 'a'));
}

TEST(ParamChecks, IdListsAndLabelSets) {
    auto ok = actions::ids(std::vector<std::string>{"a", "b", "a"});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, (std::vector<std::string>{"a", "b"}));
    std::vector<std::string> many(10000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = std::to_string(i);
    EXPECT_TRUE(actions::ids(many).ok());
    many.push_back("x");
    auto too_many = actions::ids(many);
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.error().message, actions::kTooManyConversations);
    EXPECT_FALSE(actions::ids(std::nullopt).ok());
    EXPECT_FALSE(actions::ids(std::vector<std::string>{}).ok());
    auto long_id = actions::ids(std::vector<std::string>{std::string(1025, 'x')});
    ASSERT_FALSE(long_id.ok());
    EXPECT_EQ(long_id.error().message, "Invalid RPC parameters.");
    // 9,000 ids of 100 bytes are over 921,600 bytes of JSON.
    std::vector<std::string> heavy(9000, std::string(100, 'y'));
    for (std::size_t i = 0; i < heavy.size(); ++i)
        heavy[i] += std::to_string(i);
    EXPECT_EQ(actions::ids(heavy).error().message, actions::kTooManyConversations);

    auto labels = actions::label_ids({"b", "a", "b"});
    ASSERT_TRUE(labels.ok());
    EXPECT_EQ(*labels, (std::set<std::string>{"a", "b"}));
    EXPECT_FALSE(actions::label_ids(std::vector<std::string>(1001, "l")).ok());
    EXPECT_FALSE(actions::label_ids({}).ok());
}

TEST(ParamChecks, TimesAndRanges) {
    EXPECT_FALSE(actions::future(100, 100).ok());
    EXPECT_EQ(actions::future(101, 100).value(), 101);
    EXPECT_EQ(actions::future(std::nullopt, 100).error().message, actions::kChooseFutureTime);
    EXPECT_EQ(actions::within(std::nullopt, 50, 1, 200).value(), 50);
    EXPECT_FALSE(actions::within(0, 50, 1, 200).ok());
    EXPECT_EQ(actions::within(200, 50, 1, 200).value(), 200);
    EXPECT_EQ(actions::chosen_icon(std::string("not-an-icon")), std::nullopt);
}

TEST(ParamChecks, RecordRefusesUndeclaredKeys) {
    constexpr std::string_view keys[] = {"accountId"};
    EXPECT_TRUE(params::record(nlohmann::json::object(), keys).ok());
    EXPECT_FALSE(params::record(nlohmann::json{{"AccountId", "a"}}, keys).ok());
    EXPECT_FALSE(params::record(nlohmann::json::array(), keys).ok());
}

TEST(WholeNumbers, NormalisesAtEveryDepth) {
    auto v = nlohmann::json::parse(R"({"a":3.0,"b":-2.0,"c":2.5,"d":9007199254740992.0,)"
                                   R"("e":[1.0,{"f":4.0}],"g":1e300,"h":"3.0"})");
    auto n = params::whole_numbers(v);
    EXPECT_TRUE(n["a"].is_number_unsigned());
    EXPECT_EQ(n["a"], 3);
    EXPECT_TRUE(n["b"].is_number_integer());
    EXPECT_EQ(n["b"], -2);
    EXPECT_TRUE(n["c"].is_number_float());
    EXPECT_TRUE(n["d"].is_number_float());
    EXPECT_EQ(n["e"][0], 1);
    EXPECT_TRUE(n["e"][1]["f"].is_number_unsigned());
    EXPECT_TRUE(n["g"].is_number_float());
    EXPECT_TRUE(n["h"].is_string());
}

TEST(ByteCounter, CountsWhatTheTextWriterWrites) {
    const std::vector<std::string> texts = {
        "plain", "tab\tquote\"back\\slash", std::string("\x01\x1f", 2), "caf\xc3\xa9",
        "bad \xff byte", "\xe2\x80", "/ and \x7f", ""};
    for (const auto& t : texts) {
        json::TextWriter w;
        w.string(t);
        EXPECT_EQ(params::string_bytes(t), w.text().size()) << t;
    }
    EXPECT_EQ(params::string_bytes("\t"), 4u);
    EXPECT_EQ(params::string_bytes("\x01"), 8u);
    EXPECT_EQ(params::string_bytes("\xc3\xa9"), 4u);

    parvex_protocol::reader::MailMessage m;
    m.id = "m\x01";
    m.body = "line\nline \"q\"";
    m.date = -123;
    m.to_people = {{"A", "a@x"}};
    m.reply.people = {{"B", "b@x"}};
    EXPECT_EQ(params::json_bytes(m), json::to_text(m).size());

    const auto v = nlohmann::json::parse(
        R"({"b":[1,-2,3.5,true,false,null,{"x":"y\u0001"}],"a":"\u00e9","c":18446744073709551615})");
    EXPECT_EQ(params::value_bytes(v), params::compact_text(v).size());
    EXPECT_EQ(params::compact_text(v), json::dump(v));
}
