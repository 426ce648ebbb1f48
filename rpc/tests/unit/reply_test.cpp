// Who a reply and a reply to all go to, for messages from others, from the account itself and
// notes to self.
#include <gtest/gtest.h>

#include "parvex_rpc/reply.hpp"

namespace unit_reply {

namespace reply = parvex_rpc::rpc::reply;

parvex_model::mail::Message reply_message(std::string from, std::string email, std::string to,
                                          std::optional<std::string> cc = std::nullopt,
                                          std::optional<std::string> reply_to = std::nullopt) {
    parvex_model::mail::Message m;
    m.from = std::move(from);
    m.email = std::move(email);
    m.to = std::move(to);
    m.cc = std::move(cc);
    m.reply_addresses = std::move(reply_to);
    return m;
}

TEST(ReplyTargets, FollowTheSenderTheRecipientsAndTheAccountsOwnAddresses) {
    const std::string me = "me@example.com";
    const std::set<std::string> own = {"alias@example.com"};
    struct Case {
        const char* name;
        parvex_model::mail::Message message;
        bool all;
        std::string to;
        std::optional<std::string> cc;
        std::size_t people;
    };
    const std::vector<Case> cases = {
        {"reply to the sender", reply_message("Ann", "ann@x.org", "me@example.com"), false,
         "\"Ann\" <ann@x.org>", std::nullopt, 1},
        {"one bare Reply-To takes the sender's name",
         reply_message("Ann", "ann@x.org", "me@example.com", std::nullopt, "list@x.org"), false,
         "\"Ann\" <list@x.org>", std::nullopt, 1},
        {"two Reply-To addresses go as written",
         reply_message("Ann", "ann@x.org", "me@example.com", std::nullopt, "a@x.org, b@x.org"),
         false, "a@x.org, b@x.org", std::nullopt, 2},
        {"reply all keeps the others and leaves the account out",
         reply_message("Ann", "ann@x.org", "me@example.com, Bob <bob@x.org>", "Cy <cy@x.org>"),
         true, "\"Ann\" <ann@x.org>, \"Bob\" <bob@x.org>", "\"Cy\" <cy@x.org>", 3},
        {"one address in To and Cc counts once, on the To side",
         reply_message("Ann", "ann@x.org", "Bob <bob@x.org>", "BOB@x.org, alias@example.com"), true,
         "\"Ann\" <ann@x.org>, \"Bob\" <bob@x.org>", std::nullopt, 2},
        {"a message the account sent goes to its recipients",
         reply_message("Me", "Me@Example.com", "bob@x.org, cy@x.org", "dee@x.org"), false,
         "bob@x.org, cy@x.org", std::nullopt, 2},
        {"reply all to a sent message keeps its Cc",
         reply_message("Me", "me@example.com", "bob@x.org", "dee@x.org"), true, "bob@x.org",
         "dee@x.org", 2},
        {"a sent message with only Cc goes to them",
         reply_message("Me", "me@example.com", "", "dee@x.org"), false, "dee@x.org", std::nullopt,
         1},
        {"a note to self goes back to the account",
         reply_message("Me", "me@example.com", "alias@example.com"), true,
         "\"Me\" <me@example.com>", std::nullopt, 1},
        {"the name Unknown sender is never written",
         reply_message("Unknown sender", "ann@x.org", "me@example.com"), false, "ann@x.org",
         std::nullopt, 1},
        {"quotes and backslashes in a name are escaped",
         reply_message("A \"B\" \\C", "ann@x.org", "me@example.com"), false,
         "\"A \\\"B\\\" \\\\C\" <ann@x.org>", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        const auto targets = reply::reply_recipients(c.message, me, own, c.all);
        EXPECT_EQ(targets.to, c.to) << c.name;
        EXPECT_EQ(targets.cc, c.cc) << c.name;
        EXPECT_EQ(targets.people.size(), c.people) << c.name;
    }
}

TEST(ReplyTargets, TextWithoutAnAddressIsOnePersonWrittenBackUnchanged) {
    std::set<std::string> seen;
    const auto people = reply::unique_recipients({"undisclosed-recipients:;", "   "}, seen);
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].name, "undisclosed-recipients:;");
    EXPECT_EQ(people[0].email, "");
    EXPECT_TRUE(seen.empty());
}

}  // namespace unit_reply
