#include "parvex_client/rpc/errors.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace errors_test {
using namespace parvex_client::rpc;

std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

TEST(ErrorTexts, MappedErrorKeepsTheTrimmedTechnicalTextUpTo300Characters) {
    const std::string long_text = "   " + repeat("x", 400);
    EXPECT_EQ(mapped_error("Fallback.", long_text),
              R"({"message":"Fallback.","data":{"mapped":true,"technical":{"message":")" +
                  repeat("x", 300) + R"("}}})");
    EXPECT_EQ(mapped_error("M", " \t\n"),
              R"({"message":"M","data":{"mapped":true,"technical":{"message":""}}})");
    // Characters, not bytes: 300 emoji stay whole, a 301st is cut.
    const std::string emoji = "\xF0\x9F\x98\x80";
    EXPECT_EQ(mapped_error("M", repeat(emoji, 300)),
              R"({"message":"M","data":{"mapped":true,"technical":{"message":")" +
                  repeat(emoji, 300) + R"("}}})");
    EXPECT_EQ(mapped_error("M", repeat(emoji, 301)), mapped_error("M", repeat(emoji, 300)));
    // Unicode white space (no-break and ideographic spaces) is trimmed too.
    EXPECT_EQ(mapped_error("M", "\xC2\xA0x\xE3\x80\x80"),
              R"({"message":"M","data":{"mapped":true,"technical":{"message":"x"}}})");
}

TEST(ErrorTexts, ResponseErrorWritesCodeMessageAndDataInOrder) {
    auto engine = nlohmann::json::parse(
        R"({"message":"Conversation not found.","data":{"userFacing":false},"code":-32004})");
    EXPECT_EQ(response_error(engine),
              R"({"code":-32004,"message":"Conversation not found.","data":{"userFacing":false}})");
    EXPECT_EQ(response_error(nlohmann::json::parse(R"({"code":1,"message":"m"})")),
              R"({"code":1,"message":"m"})");
    EXPECT_EQ(user_error_message(transport_error()), "Something went wrong. Try again.");
    EXPECT_EQ(error_details_option(transport_error()), "Transport error");
}

TEST(ErrorTexts, SentenceAndDetailsForEachKindOfText) {
    struct Case {
        std::string text;
        std::string sentence;
        std::optional<std::string> details;
    };
    const Case cases[] = {
        {R"({"code":-32010,"message":"Sign in again.","data":{"userFacing":true,"technical":{"code":"x","message":"  token expired  "}}})",
         "Sign in again.", "token expired"},
        {R"({"code":-32603,"message":"Internal.","data":{"userFacing":false}})", "Internal.",
         "RPC -32603"},
        {R"({"code":-32603,"message":"Internal.","data":{"userFacing":true,"technical":{"message":" "}}})",
         "Internal.", "RPC -32603"},
        {R"({"code":1.5,"message":"Odd."})", "Odd.", std::nullopt},
        {R"({"code":18446744073709551615,"message":"Huge."})", "Huge.", std::nullopt},
        {R"({"code":7,"message":"   "})", "Something went wrong. Try again.", "RPC 7"},
        {R"({"code":7,"message":5})", "Something went wrong. Try again.", "RPC 7"},
        {R"({"code":7,"data":{"mapped":"true","technical":{"message":"t"}}})",
         "Something went wrong. Try again.", "RPC 7"},
        {"42", "Something went wrong. Try again.", std::nullopt},
        {"  Too many pending mail actions. Try again. ",
         "  Too many pending mail actions. Try again. ",
         "Too many pending mail actions. Try again."},
        {"", "Something went wrong. Try again.", std::nullopt},
        {" \n ", "Something went wrong. Try again.", std::nullopt},
        {mapped_error("Fallback.", " cause "), "Fallback.", "cause"},
        {mapped_error("Fallback.", "  "), "Fallback.", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(user_error_message(c.text), c.sentence) << c.text;
        EXPECT_EQ(error_details_option(c.text), c.details) << c.text;
    }
}

}  // namespace errors_test
