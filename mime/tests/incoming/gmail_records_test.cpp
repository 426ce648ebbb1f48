#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "parvex_mime/gmail.hpp"

namespace gm = parvex_mime::gmail;

TEST(GmailRecords, ReadsWhatGmailSends) {
    auto t = gm::read_thread(R"({"id":"t1","historyId":"9","x":{"deep":[1,{"a":null}]},
      "messages":[{"id":"m1","threadId":"t1","labelIds":["INBOX"],"internalDate":"1700000000000",
        "sizeEstimate":42,"payload":{"partId":"","mimeType":"multipart/alternative","filename":"",
          "headers":[{"name":"From","value":"a@b.c","extra":1}],
          "body":{"size":0},
          "parts":[{"mimeType":"text/plain","body":{"size":2,"data":"aGk"}}]}}]})");
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_EQ(t->id, "t1");
    EXPECT_EQ(t->history_id, "9");
    EXPECT_FALSE(t->snippet);
    ASSERT_EQ(t->messages.size(), 1u);
    const auto& m = t->messages[0];
    EXPECT_EQ(m.internal_date, "1700000000000");
    EXPECT_EQ(m.size_estimate, 42u);
    ASSERT_TRUE(m.payload);
    EXPECT_EQ(m.payload->filename, "");
    EXPECT_EQ(m.payload->headers[0].value, "a@b.c");
    EXPECT_EQ(m.payload->body->size, 0u);
    EXPECT_FALSE(m.payload->body->data);
    EXPECT_EQ(m.payload->parts[0].body->data, "aGk");

    // Copies are deep and equal.
    gm::GmailMessage copy = m;
    EXPECT_EQ(copy, m);

    auto only_id = gm::read_thread(R"({"id":"x"})");
    ASSERT_TRUE(only_id.ok());
    EXPECT_TRUE(only_id->messages.empty());
    auto no_payload = gm::read_message(R"({"id":"m","payload":null,"sizeEstimate":null})");
    ASSERT_TRUE(no_payload.ok());
    EXPECT_FALSE(no_payload->payload);
    EXPECT_FALSE(no_payload->size_estimate);
}

TEST(GmailRecords, RefusesWrongShapes) {
    const char* bad[] = {
        R"({"snippet":"no id"})",
        R"({"id":"t","messages":[{"threadId":"no id"}]})",
        R"({"id":"t","messages":null})",
        R"({"id":"m","labelIds":null})",
        R"({"id":"m","internalDate":1700000000000})",
        R"({"id":"m","sizeEstimate":"42"})",
        R"({"id":"m","sizeEstimate":-1})",
        R"({"id":"m","sizeEstimate":1.5})",
        R"({"id":"m","payload":{"body":{"size":-1}}})",
        R"({"id":"m","payload":{"body":{"size":2.0}}})",
        R"({"id":"m","payload":{"body":{"size":null}}})",
        R"({"id":"m","payload":{"parts":null}})",
        R"({"id":"m","payload":{"headers":null}})",
        R"({"id":"m","payload":{"headers":[{"name":"a"}]}})",
        R"({"id":"m","id":"m2"})",
        R"({"id":"t"} x)",
        R"(["id"])",
        R"({"id":null})",
    };
    for (const char* json : bad) {
        bool is_thread = std::string(json).find("\"t\"") != std::string::npos;
        bool ok = is_thread ? gm::read_thread(json).ok() : gm::read_message(json).ok();
        EXPECT_FALSE(ok) << json;
    }
    // A hostile part tree deeper than the reader accepts fails instead of exhausting the stack.
    std::string deep = R"({"id":"m","payload":)";
    for (int i = 0; i < 5000; ++i)
        deep += R"({"parts":[)";
    deep += "{}";
    for (int i = 0; i < 5000; ++i)
        deep += "]}";
    deep += "}";
    EXPECT_FALSE(gm::read_message(deep).ok());
}

TEST(GmailRecords, GenericValueTakesTheLastDuplicate) {
    const char* text = R"({"id":"m1","id":"m2","labelIds":["A"]})";
    EXPECT_FALSE(gm::read_message(text).ok());
    auto v = nlohmann::json::parse(text);
    auto m = gm::message_from_json(v);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->id, "m2");
    auto list = gm::messages_from_json(nlohmann::json::parse(R"([{"id":"a"},{"id":"b"}])"));
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->size(), 2u);
    EXPECT_FALSE(gm::messages_from_json(nlohmann::json::parse(R"([{"id":"a"},{"x":1}])")).ok());
    // Both ways give the same record for well-formed input.
    const char* same =
        R"({"id":"m","labelIds":["X"],"payload":{"headers":[{"name":"n","value":"v"}],
                           "body":{"attachmentId":"A","size":3},"parts":[{"partId":"1"}]}})";
    EXPECT_EQ(*gm::read_message(same), *gm::message_from_json(nlohmann::json::parse(same)));

    auto draft = gm::read_draft_message(R"({"id":"d","message":{"id":"m"}})");
    ASSERT_TRUE(draft.ok());
    ASSERT_TRUE(draft->has_value());
    EXPECT_EQ((*draft)->id, "m");
    auto empty = gm::read_draft_message(R"({"id":"d","message":null})");
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->has_value());
}
