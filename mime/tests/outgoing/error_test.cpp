#include "parvex_mime/error.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace parvex_mime {
namespace {

TEST(MimeErrorTest, EveryVariantHasItsTextAndName) {
    struct Case {
        MimeError error;
        int value;
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {MimeError::InvalidThread, 0, "Gmail returned an invalid conversation.", "InvalidThread"},
        {MimeError::InvalidMessage, 1, "Gmail returned an invalid message.", "InvalidMessage"},
        {MimeError::InvalidRecipients, 2, "Enter valid recipient addresses, separated by commas.",
         "InvalidRecipients"},
        {MimeError::InvalidHeaders, 3, "The message contains invalid email headers.",
         "InvalidHeaders"},
        {MimeError::HeaderLineBreak, 4, "Email headers cannot contain line breaks.",
         "HeaderLineBreak"},
        {MimeError::MessageTooLarge, 5, "The message exceeds Gmail's size limit.",
         "MessageTooLarge"},
        {MimeError::HtmlTooLarge, 6,
         "This HTML message is too large to display. Plain text is available.", "HtmlTooLarge"},
        {MimeError::InviteUnanswerable, 7, "This invitation cannot be answered from this account.",
         "InviteUnanswerable"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.error), c.value);
        EXPECT_EQ(display_text(c.error), c.text);
        EXPECT_EQ(debug_text(c.error), c.name);
        std::ostringstream out;
        out << c.error;
        EXPECT_EQ(out.str(), c.name);
    }
}

TEST(MimeErrorTest, ResultCarriesTheError) {
    MimeResult<int> failed = parvex_base::Err{MimeError::HeaderLineBreak};
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), MimeError::HeaderLineBreak);
    MimeResult<int> fine = 3;
    EXPECT_EQ(*fine, 3);
}

}  // namespace
}  // namespace parvex_mime
