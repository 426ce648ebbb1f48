// The reader's caches: recent conversation reads and rendered bodies kept off screen, bounded by
// entries and bytes, oldest out first.
#include <gtest/gtest.h>

#include "parvex_base/json_read.hpp"
#include "parvex_client/reader/reader_cache.hpp"

namespace reader_cache_test {

using namespace parvex_client::reader;
using parvex_protocol::reader::MailMessage;
using parvex_protocol::reader::ThreadResult;

ThreadResult read_of(const std::string& thread, std::uint64_t revision = 1,
                     const std::string& account = "demo") {
    ThreadResult r;
    r.account_id = account;
    r.revision = revision;
    r.thread.id = thread;
    MailMessage m;
    m.id = thread + "-m";
    m.email = "someone@example.org";
    r.thread.messages.push_back(m);
    return r;
}

std::vector<std::string> cached_threads(const ReaderCache& cache) {
    std::vector<std::string> out;
    for (const auto& e : cache.entries())
        out.push_back(e.result.thread.id);
    return out;
}

TEST(ReaderCacheTest, SixReadsKeepTheFiveMostRecentlyUsed) {
    struct Case {
        bool read_first;
        std::vector<std::string> kept;
    };
    for (const auto& c : {Case{false, {"t2", "t3", "t4", "t5", "t6"}},
                          Case{true, {"t3", "t4", "t5", "t1", "t6"}}}) {
        ReaderCache cache;
        for (int i = 1; i <= 5; ++i)
            cache.put(false, read_of("t" + std::to_string(i)));
        if (c.read_first) {
            ASSERT_TRUE(cache.get("demo", "t1", false));
        }
        cache.put(false, read_of("t6"));
        EXPECT_EQ(cached_threads(cache), c.kept);
    }
}

TEST(ReaderCacheTest, ARevisionDecidesWhichReadOfAConversationStays) {
    struct Case {
        bool prefetched;
        std::uint64_t cached;
        std::uint64_t incoming;
        std::uint64_t kept;
    };
    for (const auto& c : {Case{false, 5, 5, 5}, Case{false, 5, 4, 5}, Case{false, 5, 6, 6},
                          Case{true, 5, 5, 5}, Case{true, 5, 6, 6}, Case{true, 5, 4, 5}}) {
        ReaderCache cache;
        auto first = read_of("t", c.cached);
        first.thread.subject = "cached";
        cache.put(false, first);
        auto second = read_of("t", c.incoming);
        second.thread.subject = "incoming";
        if (c.prefetched)
            cache.put_prefetched(false, second);
        else
            cache.put(false, second);
        ASSERT_EQ(cache.size(), 1u);
        const auto got = cache.get("demo", "t", false);
        EXPECT_EQ(got->revision, c.kept);
        // An equal revision replaces only through an ordinary put.
        const bool replaced = c.incoming > c.cached || (c.incoming == c.cached && !c.prefetched);
        EXPECT_EQ(got->thread.subject, replaced ? "incoming" : "cached")
            << c.prefetched << " " << c.cached << " " << c.incoming;
    }
}

TEST(ReaderCacheTest, AReadOverEightMebibytesIsNotCachedAndDropsTheOlderOne) {
    for (const std::size_t json : {std::size_t{8'388'608}, std::size_t{8'388'609}}) {
        ReaderCache cache;
        cache.put(false, read_of("t", 1));
        auto big = read_of("t", 2);
        const auto base = parvex_base::json::to_text(big).size();
        big.thread.messages[0].body = std::string(json - base, 'a');
        ASSERT_EQ(parvex_base::json::to_text(big).size(), json);
        cache.put(false, big);
        const bool stored = json <= kCacheBytes;
        EXPECT_EQ(cache.size(), stored ? 1u : 0u) << json;
        EXPECT_EQ(cache.bytes(), stored ? json : 0u);
    }
}

TEST(ReaderCacheTest, ReadsUnderTheOtherRemoteImageSettingAreNotFound) {
    ReaderCache cache;
    cache.put(true, read_of("t"));
    EXPECT_FALSE(cache.get("demo", "t", false));
    EXPECT_FALSE(cache.contains(false, "demo", "t"));
    EXPECT_TRUE(cache.contains(true, "demo", "t"));
    cache.put(false, read_of("t"));
    EXPECT_EQ(cache.size(), 1u) << "one read per conversation";
    EXPECT_FALSE(cache.get("demo", "t", true));
    EXPECT_FALSE(cache.get("other", "t", false)) << "another account's conversation";
}

TEST(ReaderCacheTest, TheSenderPictureComesFromTheNewestMessageOfThatSender) {
    ReaderCache cache;
    auto read = read_of("t");
    MailMessage older = read.thread.messages[0];
    older.id = "older";
    older.email = "Maya@Example.org";
    older.avatar_png = std::string("png");
    MailMessage newer = older;
    newer.id = "newer";
    newer.avatar_png.reset();
    read.thread.messages = {older, newer};
    cache.put(false, read);
    EXPECT_FALSE(cache.thread_sender_avatar_png("demo", "t", "maya@example.org"))
        << "the newest message from the address has none";
    read.thread.messages = {newer, older};
    cache.put(false, read);
    EXPECT_EQ(cache.thread_sender_avatar_png("demo", "t", "MAYA@example.ORG"), "png");
    EXPECT_FALSE(cache.thread_sender_avatar_png("demo", "t", "maya@example.or"));
}

using Handle = std::shared_ptr<int>;

RenderedEntry<Handle> entry(const std::string& thread, const std::string& message, bool parked,
                            std::size_t document = 10, const std::string& content_key = "k") {
    return {{"demo", thread, message, content_key, std::string(document, 'd'), false},
            std::make_shared<int>(0),
            parked};
}

std::vector<std::string> messages_in(const RenderedCache<Handle>& cache) {
    std::vector<std::string> out;
    for (const auto& e : cache.entries())
        out.push_back(e.key.message_id);
    return out;
}

TEST(RenderedCacheTest, AFourthWarmBodyEvictsTheOldestNotOfTheProtectedConversation) {
    struct Case {
        std::vector<std::string> threads;  // of the three warm bodies, oldest first
        std::vector<std::string> kept;     // messages: thread and position
    };
    for (const auto& c :
         {Case{{"a", "b", "c"}, {"b1", "c2", "new"}}, Case{{"p", "b", "c"}, {"p0", "c2", "new"}},
          Case{{"p", "p", "p"}, {"p0", "p1", "p2"}}}) {
        RenderedCache<Handle> cache;
        for (std::size_t i = 0; i < 3; ++i)
            cache.put(entry(c.threads[i], c.threads[i] + std::to_string(i), false), "");
        auto incoming = entry("n", "new", false);
        std::weak_ptr<int> released = incoming.body;
        cache.put(std::move(incoming), "p");
        EXPECT_EQ(messages_in(cache), c.kept);
        EXPECT_EQ(released.expired(), c.kept.back() != "new") << "a body not stored is released";
    }
}

TEST(RenderedCacheTest, AParkedBodyOverTheByteBudgetEvictsWarmBodiesFirst) {
    RenderedCache<Handle> cache;
    const std::size_t third = kCacheBytes / 3;
    cache.put(entry("t1", "parked", true, third), "");
    cache.put(entry("t2", "warm1", false, third), "");
    cache.put(entry("t3", "warm2", false, third), "");
    cache.put(entry("t4", "next", true, third), "");
    EXPECT_EQ(messages_in(cache), (std::vector<std::string>{"parked", "warm2", "next"}));
    cache.put(entry("t5", "big", true, 2 * third), "");
    EXPECT_EQ(messages_in(cache), (std::vector<std::string>{"next", "big"}))
        << "warm bodies first, then the oldest parked";
}

TEST(RenderedCacheTest, KeysMustNameAContentVersion) {
    RenderedCache<Handle> cache;
    cache.put(entry("t", "m", true, 10, ""), "");
    EXPECT_EQ(cache.size(), 0u);
    cache.put(entry("t", "m", true, 10, "k"), "");
    EXPECT_FALSE(cache.document("demo", "t", "m", "", false));
    EXPECT_EQ(cache.document("demo", "t", "m", "k", false), std::string(10, 'd'));
    EXPECT_FALSE(cache.document("demo", "t", "m", "k", true)) << "another image setting";
}

TEST(RenderedCacheTest, TakingNeedsTheExactKeyAndOneMessageHasOneEntry) {
    RenderedCache<Handle> cache;
    cache.put(entry("t", "m", true), "");
    cache.put(entry("t", "m", false), "");  // the same message again replaces it
    ASSERT_EQ(cache.size(), 1u);
    auto key = cache.entries().front().key;
    auto other = key;
    other.document = "changed";
    EXPECT_FALSE(cache.take(other));
    EXPECT_TRUE(cache.take(key));
    EXPECT_EQ(cache.size(), 0u);
}

TEST(RenderedCacheTest, RetainingNoNeighboursKeepsExactlyTheParkedBodies) {
    RenderedCache<Handle> cache;
    cache.put(entry("a", "warm-a", false), "");
    cache.put(entry("b", "parked-b", true), "");
    cache.put(entry("c", "warm-c", false), "");
    cache.retain_neighbors({"c"});
    EXPECT_EQ(messages_in(cache), (std::vector<std::string>{"parked-b", "warm-c"}));
    cache.retain_neighbors({});
    EXPECT_EQ(messages_in(cache), std::vector<std::string>{"parked-b"});
}

}  // namespace reader_cache_test
