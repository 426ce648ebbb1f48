// Who a reply and a reply to all go to, for messages from others, from the account itself and
// notes to self.
#include <gtest/gtest.h>

#include "parvex_rpc/reply.hpp"

namespace unit_reply {

namespace reply = parvex_rpc::rpc::actions::reply;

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

// Both targets made together are those made one at a time.
TEST(ReplyTargets, AReplyAndAReplyToAllMadeTogetherAreTheSameAsEachAlone) {
    const std::string me = "me@example.com";
    const std::set<std::string> own_addresses = {"alias@example.com"};
    const auto own = reply::own_set(me, own_addresses);
    const parvex_model::mail::Message messages[] = {
        reply_message("Ann", "ann@x.org", "me@example.com"),
        reply_message("Ann", "ann@x.org", "me@example.com, Bob <bob@x.org>", "Cy <cy@x.org>"),
        reply_message("Ann", "ann@x.org", "Ann <ANN@x.org>, bob@x.org", "bob@x.org, ann@x.org",
                      "ann@x.org, Dee <dee@x.org>"),
        reply_message("Ann", "ann@x.org", "undisclosed-recipients:;", "  "),
        reply_message("Me", "me@example.com", "bob@x.org", "dee@x.org"),
        reply_message("Me", "me@example.com", "", "dee@x.org"),
        reply_message("Me", "me@example.com", "me@example.com, alias@example.com"),
        reply_message("Me", "alias@example.com", "me@example.com", "bob@x.org"),
    };
    for (const auto& m : messages) {
        SCOPED_TRACE(m.to + " / " + m.cc.value_or(""));
        const auto both = reply::reply_targets_among(m, own);
        for (const bool all : {false, true}) {
            const auto alone = reply::reply_recipients(m, me, own_addresses, all);
            const auto& made = all ? both.all : both.reply;
            EXPECT_EQ(made.to, alone.to);
            EXPECT_EQ(made.cc, alone.cc);
            ASSERT_EQ(made.people.size(), alone.people.size());
            for (std::size_t i = 0; i < made.people.size(); ++i) {
                EXPECT_EQ(made.people[i].name, alone.people[i].name);
                EXPECT_EQ(made.people[i].email, alone.people[i].email);
            }
        }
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

TEST(ReplyTargets, TheAccountsOwnAddressesMatchInAnyLetterCaseAndAroundUnicodeSpace) {
    // The sent-from addresses arrive lower-cased in full Unicode; a sender written in capitals
    // (accented ones too) or padded with a no-break space is still the account.
    const std::set<std::string> own = {"\xC3\xA9mile@example.com"};  // émile@
    const auto sent = reply_message("Emile", "\xC3\x89MILE@example.com", "bob@x.org");
    const auto targets = reply::reply_recipients(sent, "me@example.com", own, false);
    EXPECT_EQ(targets.to, "bob@x.org");
    const auto padded =
        reply_message("Me", "\xC2\xA0me@example.com\xC2\xA0", "me@example.com");
    EXPECT_TRUE(reply::note_to_self(padded, "me@example.com", {}));
    std::set<std::string> seen;
    EXPECT_TRUE(reply::unique_recipients({"\xC2\xA0 \xC2\xA0"}, seen).empty());
}

TEST(ReplyTargets, TheReplyIsSentFromTheAliasTheMessageReached) {
    const std::string me = "me@example.com";
    const std::set<std::string> identities = {"me@example.com", "alias@example.com"};
    struct Case {
        const char* name;
        parvex_model::mail::Message message;
        bool to_self;
        std::optional<std::string> from;
    };
    const std::vector<Case> cases = {
        {"sent to an alias", reply_message("Ann", "ann@x.org", "Alias@example.com"), false,
         "Alias@example.com"},
        {"sent to the account address", reply_message("Ann", "ann@x.org", "ME@example.com"), false,
         std::nullopt},
        {"the first match wins",
         reply_message("Ann", "ann@x.org", "me@example.com", "alias@example.com"), false,
         std::nullopt},
        {"an alias in Cc", reply_message("Ann", "ann@x.org", "bob@x.org", "alias@example.com"),
         false, "alias@example.com"},
        {"a note to self skips the sender",
         reply_message("Me", "me@example.com", "alias@example.com"), true, "alias@example.com"},
        {"no identity reached", reply_message("Ann", "ann@x.org", "bob@x.org"), false,
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reply::reply_from(c.message, me, identities, c.to_self), c.from) << c.name;
}

TEST(ReplyTargets, RecipientTextsForSuggestions) {
    EXPECT_FALSE(reply::valid_recipients("   "));
    EXPECT_FALSE(reply::valid_recipients("undisclosed-recipients:;"));
    EXPECT_TRUE(reply::valid_recipients("Ann <ann@x.org>"));
    const std::vector<std::string> texts = {"Ann <ANN@x.org>, bob@x.org", "ann@x.org",
                                            "undisclosed-recipients:;"};
    EXPECT_EQ(reply::address_set(texts), (std::set<std::string>{"ann@x.org", "bob@x.org"}));
    EXPECT_EQ(reply::written({"undisclosed-recipients:;", ""}), "undisclosed-recipients:;");
    EXPECT_EQ(reply::written({"", "ann@x.org"}), "ann@x.org");
}

}  // namespace unit_reply
