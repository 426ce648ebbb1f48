#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parvex_model/triage.hpp"

namespace parvex_model::triage {
namespace {
// Named, so that its helpers stay apart from split_match_test's in a unity batch.
namespace rule_cases {

using mail::Attachment;
using mail::LabelIds;
using mail::Message;
using mail::Thread;

Message message(std::string email, std::optional<LabelIds> labels) {
    Message m;
    m.id = "m";
    m.email = std::move(email);
    m.labels = std::move(labels);
    return m;
}

Thread thread(LabelIds labels, std::vector<Message> messages) {
    Thread t;
    t.id = "t";
    t.labels = std::move(labels);
    t.messages = std::move(messages);
    return t;
}

TEST(SenderRule, ValidityOfDomainAndAddressRules) {
    using K = SenderRuleKind;
    struct Case {
        K kind;
        std::string value;
        bool valid;
    };
    const std::vector<Case> cases = {
        {K::Domain, "example.com", true},
        {K::Domain, "mail-1.example.co", true},
        {K::Domain, "example", false},
        {K::Domain, "ex..com", false},
        {K::Domain, "-ex.com", false},
        {K::Domain, "ex-.com", false},
        {K::Domain, "exa_mple.com", false},
        {K::Domain, "Example.com", false},
        {K::Domain, "ex\u00e4mple.com", false},
        {K::Domain, "example.com ", false},
        {K::Domain, ".example.com", false},
        {K::Address, "ann+tag@mail.example.com", true},
        {K::Address, "a!b@x.y", true},
        {K::Address, "an n@example.com", false},
        {K::Address, "a@b@example.com", false},
        {K::Address, "@example.com", false},
        {K::Address, "ann@example", false},
        {K::Address, "ann@.example.com", false},
        {K::Address, "ann@example.com.", false},
        {K::Address, "ann@example..com", false},
        {K::Address, "Ann@example.com", false},
        {K::Address, " ann@example.com", false},
        {K::Address, "ann@exa\u00a0mple.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((SenderRule{c.kind, c.value}.is_valid()), c.valid) << c.value;
    }
}

TEST(SenderRule, MatchesNormalisedAddressesAndExactDomains) {
    const SenderRule address{SenderRuleKind::Address, "ann@example.com"};
    EXPECT_TRUE(address.matches("  ANN@Example.COM\t"));
    EXPECT_FALSE(address.matches("ann@example.org"));
    const SenderRule domain{SenderRuleKind::Domain, "example.com"};
    EXPECT_TRUE(domain.matches("Bob@EXAMPLE.com"));
    EXPECT_FALSE(domain.matches("bob@mail.example.com"));
    EXPECT_FALSE(domain.matches("example.com"));
    EXPECT_TRUE(domain.matches("a@example.com@other.org"));  // up to the next at sign
}

TEST(SenderRule, JsonFormIsKindThenValue) {
    namespace json = parvex_base::json;
    auto rules = json::read<std::vector<SenderRule>>(nlohmann::json::parse(
        R"([{"value":"x.com","kind":"domain","note":1},{"kind":"address","value":"a@x.com"}])"));
    ASSERT_TRUE(rules.ok()) << rules.error().to_string();
    EXPECT_EQ(json::to_text(*rules),
              R"([{"kind":"domain","value":"x.com"},{"kind":"address","value":"a@x.com"}])");

    auto unknown = json::read<std::vector<SenderRule>>(nlohmann::json::parse(
        R"([{"kind":"domain","value":"x.com"},{"kind":"Domain","value":"y"}])"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().kind, json::ErrorKind::UnknownVariant);
    EXPECT_NE(unknown.error().message.find("`address`, `domain`"), std::string::npos);
    auto missing = json::read<SenderRule>(nlohmann::json::parse(R"({"kind":"domain"})"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "missing field `value`");
}

TEST(SenderClassifiers, NoReplyAndDomain) {
    for (const char* yes : {"no-reply@x.com", "do_not_reply@x.com", "NoReplyBilling@x.com",
                            "Mailer-Daemon@x.com", "alerts@x.com", "account.updates@x.com",
                            "notify-team@x.com", "noreplyx@x.com", " NOTIFICATIONS ", "alert"}) {
        EXPECT_TRUE(is_no_reply(yes)) << yes;
    }
    for (const char* no : {"alertsystem@x.com", "update@x.com", "updater@x.com",
                           "mailerdaemon2@x.com", "ann@noreply.com", "newsletter@x.com", ""}) {
        EXPECT_FALSE(is_no_reply(no)) << no;
    }
    EXPECT_EQ(sender_domain(" Ann@Example.COM"), "example.com");
    EXPECT_EQ(sender_domain("a@b@c.org"), "c.org");
    EXPECT_EQ(sender_domain("ann@"), std::nullopt);
    EXPECT_EQ(sender_domain("@example.com"), std::nullopt);
    EXPECT_EQ(sender_domain("example.com"), std::nullopt);
}

TEST(SplitKindParse, NamesTheBuiltInConditions) {
    using S = SplitKind;
    EXPECT_EQ(S::parse("HAS:INVITE"), (S{S::Invite, {}}));
    EXPECT_EQ(S::Calendar, S::Invite);
    EXPECT_EQ(S::parse("is:newsletter"), (S{S::Newsletter, {}}));
    EXPECT_EQ(S::parse("Is:Notification"), (S{S::Notification, {}}));
    EXPECT_EQ(S::parse("domain:\"ACME.com\""), (S{S::Domain, "acme.com"}));
    EXPECT_EQ(S::parse("domain:"), (S{S::Domain, ""}));
    EXPECT_EQ(S::parse("domain"), std::nullopt);
    EXPECT_EQ(S::parse("has:invites"), std::nullopt);
    EXPECT_EQ(S::parse("is:unread"), std::nullopt);
}

TEST(SplitKindMatches, LooksOnlyAtMessagesOutsideSpamAndTrash) {
    using S = SplitKind;
    const auto with_attachment = [](std::optional<std::string> type, std::string name) {
        Message m = message("ann@x.com", LabelIds{"INBOX"});
        Attachment a;
        a.id = "a";
        a.message_id = "m";
        a.name = std::move(name);
        a.content_type = std::move(type);
        m.attachments.push_back(a);
        return thread({}, {m});
    };
    const S invite{S::Invite, {}};
    EXPECT_TRUE(invite.matches(with_attachment(" TEXT/Calendar; method=REQUEST", "x")));
    EXPECT_TRUE(invite.matches(with_attachment("application/ics", "x")));
    EXPECT_TRUE(invite.matches(with_attachment(std::nullopt, "MEETING.ICS")));
    EXPECT_TRUE(invite.matches(with_attachment("application/octet-stream", "a.ics")));
    EXPECT_FALSE(invite.matches(with_attachment("text/calendars", "invite.txt")));
    EXPECT_FALSE(invite.matches(with_attachment(std::nullopt, "a.ics ")));

    Message list_mail = message("news@shop.com", LabelIds{"INBOX"});
    list_mail.list_unsubscribe = "<mailto:u@shop.com>";
    const S newsletter{S::Newsletter, {}};
    EXPECT_TRUE(newsletter.matches(thread({}, {list_mail})));
    Message blank_list = list_mail;
    blank_list.list_unsubscribe = " \t";
    EXPECT_FALSE(newsletter.matches(thread({}, {blank_list})));
    blank_list.list_id = "<shop.list>";
    EXPECT_TRUE(newsletter.matches(thread({}, {blank_list})));
    Message noreply_list = list_mail;
    noreply_list.email = "newsletter-noreply@shop.com";
    EXPECT_FALSE(newsletter.matches(thread({}, {noreply_list})));
    EXPECT_TRUE((S{S::Notification, {}}.matches(thread({}, {noreply_list}))));

    Message spam_list = list_mail;
    spam_list.labels = LabelIds{"SPAM"};
    EXPECT_FALSE(newsletter.matches(thread({}, {spam_list})));
    Message inherits_trash = list_mail;
    inherits_trash.labels.reset();
    EXPECT_FALSE(newsletter.matches(thread({"TRASH"}, {inherits_trash})));
    EXPECT_FALSE(newsletter.matches(thread({}, {})));

    const S domain{S::Domain, "acme.com"};
    EXPECT_TRUE(domain.matches(thread({}, {message("Bob@ACME.com", LabelIds{"INBOX"})})));
    EXPECT_FALSE(domain.matches(thread({}, {message("me@acme.com", LabelIds{"SENT"})})));
    EXPECT_FALSE(domain.matches(thread({}, {message("bob@mail.acme.com", LabelIds{})})));
}

TEST(InFolder, FollowsTheFolderTable) {
    using F = Folder;
    const std::vector<F> all = {F::Inbox,
                                F::Starred,
                                F::Sent,
                                F::Archive,
                                F::Spam,
                                F::Trash,
                                F::AllMail,
                                F::Muted,
                                F::Snoozed,
                                F::Reminders,
                                F::of_label("Label_1")};
    const auto folders_of = [&](const Thread& t) {
        std::vector<F::Kind> in;
        for (const auto& f : all) {
            if (in_folder(t, f))
                in.push_back(f.kind);
        }
        return in;
    };
    using V = std::vector<F::Kind>;

    EXPECT_EQ(folders_of(thread({}, {message("a@x", LabelIds{"SPAM", "TRASH", "INBOX"})})),
              V{F::Trash});
    EXPECT_EQ(folders_of(thread({}, {message("a@x", LabelIds{"SPAM"})})), V{F::Spam});
    EXPECT_EQ(folders_of(thread({"INBOX", "STARRED", "Label_1"}, {message("a@x", std::nullopt)})),
              (V{F::Inbox, F::Starred, F::AllMail, F::Label}));
    Thread snoozed = thread({}, {message("a@x", LabelIds{"INBOX"})});
    snoozed.snoozed_until = 5;
    EXPECT_EQ(folders_of(snoozed), (V{F::AllMail, F::Snoozed, F::Reminders}));
    Thread muted = thread({}, {message("a@x", LabelIds{"INBOX"})});
    muted.muted = true;
    EXPECT_EQ(folders_of(muted), (V{F::AllMail, F::Muted}));
    muted.muted = false;
    muted.reminder = mail::Reminder{};
    EXPECT_EQ(folders_of(muted), (V{F::Inbox, F::AllMail, F::Reminders}));
    EXPECT_EQ(folders_of(thread({"INBOX"}, {message("a@x", LabelIds{"INBOX", "TRASH"})})),
              V{F::Trash});
    EXPECT_EQ(folders_of(thread({}, {message("me@x", LabelIds{"SENT"})})),
              (V{F::Sent, F::AllMail}));
    // An empty label list counts as received mail outside Spam and Trash.
    EXPECT_EQ(folders_of(thread({"SENT"}, {message("a@x", LabelIds{})})),
              (V{F::Archive, F::AllMail}));
    EXPECT_EQ(folders_of(thread({"INBOX"}, {})), V{});
}

TEST(ValidateSplitQuery, RefusesWithTheFirstMessage) {
    const std::string word_list =
        "Splits support words, from:, domain:, subject:, label:, is:unread, is:starred, "
        "is:newsletter, is:notification, has:attachment and has:invite.";
    const std::string unsupported = "That search operator is not supported in a saved split.";
    struct Case {
        std::string query;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"label:\"big project\" invoice after:2024/01/05", std::nullopt},
        {"from:ann@x.com subject:hi domain:x.com is:UNREAD has:invite newer_than:3d", std::nullopt},
        {"\"a b\" before:1700000000 x-y", std::nullopt},
        {" \t\u3000", "Enter a search for this split."},
        {"ab\"c", "Close the quoted search text."},
        {"a \"\" b", "Enter search text inside quotes."},
        {"\" \"", "Enter search text inside quotes."},
        {"a OR b", word_list},
        {"a And b", word_list},
        {"(a)", word_list},
        {"a{b", word_list},
        {"-word", word_list},
        {"from:", unsupported},
        {"from:\"  \"", unsupported},
        {"is:important", unsupported},
        {"in:inbox", unsupported},
        {"a:b", unsupported},
        {"after:2024-1-5", unsupported},
        {"-x ab\"", "Close the quoted search text."},
    };
    for (const auto& c : cases) {
        const auto got = validate_split_query(c.query);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.message)
            << c.query;
    }
}

}  // namespace rule_cases
}  // namespace
}  // namespace parvex_model::triage
