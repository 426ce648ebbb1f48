#include "parvex_store/embedded.hpp"

#include <gtest/gtest.h>

namespace parvex_store {
namespace {

using parvex_model::mail::Attachment;

constexpr const char* kMinimal = R"({"id":"a1","messageId":"m1","name":"x.png","size":12})";

std::string list_of(std::string element) {
    return "[" + element + "]";
}

TEST(EmbeddedListTest, ReadsEveryMemberInAnyOrder) {
    auto got = embedded::parse(std::string(
        R"( [ {"partId":"1.2","size":18446744073709551615,"name":"Photo \u00e9\ud83d\ude00.png",)"
        R"("messageId":"m1","id":"a1","localId":"l1","contentType":"image/png",)"
        R"("contentId":"<c1>","inlineData":"AAA_","embedded":true,"disposition":"inline",)"
        R"("unknown":{"deep":[1,-2.5e3,null,{"x":"\"]"}]}},)"
        R"({"size":0,"name":"n\"\\\/\n","messageId":"m2","id":"a2","localId":null,)"
        R"("contentType":null,"contentId":null,"inlineData":null,"disposition":null,"partId":null,)"
        R"("embedded":false} ] )"
        "\r\n\t"));
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 2U);
    Attachment first;
    first.id = "a1";
    first.message_id = "m1";
    first.name = "Photo \xC3\xA9\xF0\x9F\x98\x80.png";
    first.size = UINT64_MAX;
    first.local_id = "l1";
    first.content_type = "image/png";
    first.content_id = "<c1>";
    first.inline_data = "AAA_";
    first.embedded = true;
    first.disposition = "inline";
    first.part_id = "1.2";
    EXPECT_EQ((*got)[0], first);
    Attachment second;
    second.id = "a2";
    second.message_id = "m2";
    second.name = "n\"\\/\n";
    EXPECT_EQ((*got)[1], second);
}

TEST(EmbeddedListTest, AbsentTextAndEmptyArrays) {
    EXPECT_EQ(embedded::parse(std::nullopt), std::nullopt);
    auto empty = embedded::parse(std::string(" [ ] "));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    auto defaults = embedded::parse(list_of(kMinimal));
    ASSERT_TRUE(defaults.has_value());
    ASSERT_EQ(defaults->size(), 1U);
    EXPECT_FALSE((*defaults)[0].embedded);
    EXPECT_EQ((*defaults)[0].size, 12U);
    EXPECT_EQ((*defaults)[0].part_id, std::nullopt);
}

TEST(EmbeddedListTest, AnyFaultMakesTheWholeListAbsent) {
    const std::string ok = kMinimal;
    const std::string head = R"({"id":"a1","messageId":"m1","name":"x",)";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty text", ""},
        {"object", ok},
        {"null", "null"},
        {"string", R"("[]")"},
        {"second element lacks name", "[" + ok + R"(,{"id":"a2","messageId":"m1","size":1}])"},
        {"missing id", R"([{"messageId":"m1","name":"x","size":1}])"},
        {"missing messageId", R"([{"id":"a","name":"x","size":1}])"},
        {"missing size", R"([{"id":"a","messageId":"m1","name":"x"}])"},
        {"embedded null", "[" + head + R"("size":1,"embedded":null}])"},
        {"embedded as number", "[" + head + R"("size":1,"embedded":1}])"},
        {"size as string", "[" + head + R"("size":"12"}])"},
        {"negative size", "[" + head + R"("size":-1}])"},
        {"negative zero size", "[" + head + R"("size":-0}])"},
        {"fractional size", "[" + head + R"("size":1.5}])"},
        {"whole fraction size", "[" + head + R"("size":1.0}])"},
        {"exponent size", "[" + head + R"("size":1e3}])"},
        {"size past 64 bits", "[" + head + R"("size":18446744073709551616}])"},
        {"leading zero size", "[" + head + R"("size":012}])"},
        {"null size", "[" + head + R"("size":null}])"},
        {"id null", R"([{"id":null,"messageId":"m1","name":"x","size":1}])"},
        {"partId as number", "[" + head + R"("size":1,"partId":2}])"},
        {"member twice", "[" + head + R"("size":1,"name":"y"}])"},
        {"unknown member twice", "[" + head + R"("size":1,"z":1,"z":2}])"},
        {"element is null", "[" + ok + ",null]"},
        {"element is array", R"([["a1","m1","x",1]])"},
        {"trailing comma", "[" + ok + ",]"},
        {"second value after array", "[" + ok + "] []"},
        {"trailing garbage", "[" + ok + "]x"},
        {"cut off in element", R"([{"id":"a1","messageId":"m)"},
        {"cut off after element", "[" + ok},
        {"bad escape", "[" + head + R"("size":1,"partId":"\q"}])"},
        {"lone surrogate", "[" + head + R"("size":1,"partId":"\ud800"}])"},
        {"raw control character", "[" + head + "\"size\":1,\"partId\":\"a\x01\"}]"},
        {"bad unknown value", "[" + head + R"("size":1,"z":tru}])"},
        {"missing colon", R"([{"id" "a1","messageId":"m1","name":"x","size":1}])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(embedded::parse(c.text), std::nullopt) << c.what;
    }
}

}  // namespace
}  // namespace parvex_store
