// Loading older mail against the Gmail double: pages of five over the whole mailbox, conversations
// already stored left out, the walk kept in the sync cursor, a finished walk asking Gmail nothing,
// a repeated page token refused with the cursor unchanged, and an account without Gmail.
#include "support/gmail_fixture.hpp"

#include <parvex_store/cursor.hpp>

#include "parvex_rpc/mail_rpc.hpp"

namespace {

using parvex_core::testing::GmailFixture;
using parvex_core::testing::kAccount;

struct LoadOlderTest : GmailFixture {
    std::optional<parvex_model::sync::SyncCursor> older_cursor() {
        auto r = store->blocking_with([](parvex_store::Connection& db) {
            return parvex_store::cursor::cursor(db, std::string(kAccount));
        });
        EXPECT_TRUE(r.ok());
        return r.ok() ? std::optional(*r) : std::nullopt;
    }
    parvex_core::EngineResult<void> load() {
        return run_paced(parvex_rpc::rpc::load_older(engine, std::string(kAccount)));
    }
    std::vector<parvex_tools::gmail_double::LoggedRequest> listings() {
        return server.requests_to("users/me/threads");
    }
    // Conversations read from Gmail one by one.
    std::size_t fetches() { return server.requests_to("users/me/threads/*").size(); }
};

TEST_F(LoadOlderTest, PagesOfFiveOverTheMailboxEndTheWalk) {
    std::vector<std::string> threads;
    for (int i = 0; i < 7; ++i)
        threads.push_back(thread_of(add("Older " + std::to_string(i))));
    server.clear_requests();

    ASSERT_TRUE(load().ok());
    ASSERT_EQ(listings().size(), 1u);
    const auto first = listings().front();
    EXPECT_EQ(first.param("maxResults"), "5");
    EXPECT_EQ(first.param("includeSpamTrash"), "true");
    EXPECT_FALSE(first.param("pageToken").has_value());
    EXPECT_FALSE(first.param("q").has_value());
    EXPECT_EQ(fetches(), 5u);
    EXPECT_EQ(stored_ids().size(), 5u);
    auto c = older_cursor();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(c->older_page_token.has_value());
    EXPECT_FALSE(c->complete.value_or(false));
    const auto token = *c->older_page_token;

    ASSERT_TRUE(load().ok());
    ASSERT_EQ(listings().size(), 2u);
    EXPECT_EQ(listings().back().param("pageToken"), token);
    EXPECT_EQ(fetches(), 7u);
    c = older_cursor();
    EXPECT_TRUE(c->complete.value_or(false));
    EXPECT_FALSE(c->older_page_token.has_value());
    // The end of the walk keeps the used tokens as they were.
    EXPECT_TRUE(c->older_previous_tokens.value_or(std::vector<std::string>{}).empty());
    for (const auto& t : threads)
        EXPECT_TRUE(stored(t).has_value()) << t;

    // A finished walk makes no Gmail listing.
    ASSERT_TRUE(load().ok());
    EXPECT_EQ(listings().size(), 2u);
}

TEST_F(LoadOlderTest, StoredConversationsAreListedButNotFetchedAgain) {
    for (int i = 0; i < 7; ++i)
        add("Older " + std::to_string(i));
    ASSERT_TRUE(load().ok());
    // A fresh walk lists the same newest page again: nothing is fetched, the cursor moves on.
    ASSERT_TRUE(store->apply_sync(std::string(kAccount), {}, {}, parvex_model::sync::SyncCursor{},
                                  std::nullopt)
                    .get()
                    .ok());
    server.clear_requests();
    ASSERT_TRUE(load().ok());
    EXPECT_EQ(listings().size(), 1u);
    EXPECT_EQ(fetches(), 0u);
    EXPECT_TRUE(older_cursor()->older_page_token.has_value());
}

TEST_F(LoadOlderTest, ARepeatedPageTokenPausesWithTheCursorUnchanged) {
    for (int i = 0; i < 12; ++i)
        add("Older " + std::to_string(i));
    ASSERT_TRUE(load().ok());
    auto c = older_cursor();
    ASSERT_TRUE(c.has_value() && c->older_page_token.has_value());
    // Pretend the token Gmail will answer next was used before.
    auto second = load();
    ASSERT_TRUE(second.ok());
    auto after_second = older_cursor();
    ASSERT_TRUE(after_second->older_page_token.has_value());
    auto rewound = *after_second;
    rewound.older_page_token = c->older_page_token;
    rewound.older_previous_tokens = std::vector<std::string>{*after_second->older_page_token};
    ASSERT_TRUE(
        store->apply_sync(std::string(kAccount), {}, {}, rewound, std::nullopt).get().ok());
    auto refused = load();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "Gmail repeated a page token. Loading paused; try again later.");
    EXPECT_EQ(older_cursor(), rewound);
}

TEST_F(LoadOlderTest, AnAccountWithoutGmailAsksNothing) {
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    server.clear_requests();
    auto r = load();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "This account has no Gmail connection.");
    EXPECT_TRUE(listings().empty());
}

}  // namespace
