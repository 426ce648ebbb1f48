#include "parvex_store/shared_read.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "../support/fixture.hpp"

namespace core_shared_read {

using parvex_store::Connection;
using parvex_store::StoreError;
using parvex_store::StoreResult;
using parvex_store::testing::StoreFixture;
namespace shared_read = parvex_store::shared_read;

// Positions [0, count) read as the metadata values of keys "k<position>", with who read each.
struct Reading {
    explicit Reading(std::size_t count) : values(count), runs(count), on_writer(count) {}
    std::vector<std::string> values;
    std::vector<std::atomic<int>> runs;
    std::vector<char> on_writer;

    StoreResult<void> read(Connection& db, const Connection& writer, std::size_t begin,
                           std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            PARVEX_TRY(value, db.query_text("SELECT value FROM metadata WHERE key = ?1",
                                            "k" + std::to_string(i)));
            values[i] = value.value_or("(none)");
            ++runs[i];
            on_writer[i] = &db == &writer;
        }
        return {};
    }
};

// Holds each connection in its first slice until the other has reached its own, so that both
// connections take part in every run of the test (whichever claims first cannot take every
// slice before the other starts).
struct BothTakePart {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;

    void meet() {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        changed.wait(lock, [&] { return arrived >= 2; });
    }
};

class SharedReadTest : public StoreFixture {
  protected:
    void insert_keys(std::size_t from, std::size_t to) {
        std::string text = "INSERT INTO metadata (key, value) VALUES ";
        for (std::size_t i = from; i < to; ++i)
            text += (i == from ? "" : ",") + std::string("('k") + std::to_string(i) + "','v" +
                    std::to_string(i) + "')";
        sql(text);
    }
};

TEST_F(SharedReadTest, BothConnectionsReadTheWritersStateAndEachPositionOnce) {
    insert_keys(0, 40);
    // A write queued just before the read: the read connection must see it too.
    auto queued = store().atomic([](Connection& db) {
        return db.execute("INSERT INTO metadata (key, value) VALUES ('k40', 'v40')");
    });
    Reading reading(41);
    BothTakePart both;
    auto answer = store().blocking_with([&, s = store()](Connection& db) {
        bool writer_first = true;
        bool reader_first = true;
        const shared_read::Part part = [&](Connection& on, std::size_t begin, std::size_t end) {
            bool& first = &on == &db ? writer_first : reader_first;
            if (first) {
                first = false;
                both.meet();
            }
            return reading.read(on, db, begin, end);
        };
        return shared_read::in_parallel(s, db, reading.values.size(), 3, part);
    });
    ASSERT_TRUE(answer.ok()) << answer.error().message();
    ASSERT_TRUE(queued.get().ok());
    std::size_t by_writer = 0;
    for (std::size_t i = 0; i < reading.values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reading.values[i], "v" + std::to_string(i));
        EXPECT_EQ(reading.runs[i].load(), 1);
        by_writer += reading.on_writer[i] ? 1 : 0;
    }
    EXPECT_GT(by_writer, 0u);
    EXPECT_LT(by_writer, reading.values.size());
}

TEST_F(SharedReadTest, SmallReadsAndReadsInsideATransactionStayOnTheWriter) {
    insert_keys(0, 10);
    struct Case {
        const char* name;
        std::size_t count;
        std::size_t slice;
        bool in_transaction;
    };
    const Case cases[] = {
        {"nothing to read", 0, 4, false},
        {"one slice", 4, 4, false},
        {"slice of zero taken as one", 1, 0, false},
        {"uncommitted write the read connection cannot see", 11, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reading reading(c.count);
        auto body = [&, s = store()](Connection& db) -> StoreResult<void> {
            if (c.in_transaction)
                PARVEX_TRY_VOID(
                    db.execute("INSERT INTO metadata (key, value) VALUES ('k10', 'v10')"));
            const shared_read::Part part = [&](Connection& on, std::size_t begin, std::size_t end) {
                return reading.read(on, db, begin, end);
            };
            PARVEX_TRY_VOID(shared_read::in_parallel(s, db, c.count, c.slice, part));
            // Leaves the table as it was.
            return parvex_base::Err{StoreError{StoreError::Refused{"roll back"}}};
        };
        auto answer =
            c.in_transaction ? store().blocking_atomic(body) : store().blocking_with(body);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message(), StoreError{StoreError::Refused{"roll back"}}.message());
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(reading.values[i], "v" + std::to_string(i));
            EXPECT_EQ(reading.runs[i].load(), 1);
            EXPECT_TRUE(reading.on_writer[i]);
        }
    }
    EXPECT_EQ(number("SELECT count(*) FROM metadata WHERE key = 'k10'"), 0);
}

TEST_F(SharedReadTest, FailuresOnTheReadConnectionAreReadAgainAndTheWritersAreTheAnswer) {
    insert_keys(0, 30);
    for (const bool writer_fails : {false, true}) {
        SCOPED_TRACE(writer_fails);
        Reading reading(30);
        BothTakePart both;
        auto answer = store().blocking_with([&, s = store()](Connection& db) {
            bool writer_first = true;
            bool reader_first = true;
            const shared_read::Part part = [&](Connection& on, std::size_t begin,
                                               std::size_t end) -> StoreResult<void> {
                bool& first = &on == &db ? writer_first : reader_first;
                const bool was_first = first;
                if (first) {
                    first = false;
                    both.meet();
                }
                if (&on != &db)
                    return parvex_base::Err{StoreError{StoreError::Stale{"reader"}}};
                if (was_first && writer_fails)
                    return parvex_base::Err{StoreError{StoreError::Refused{"writer"}}};
                return reading.read(on, db, begin, end);
            };
            return shared_read::in_parallel(s, db, reading.values.size(), 4, part);
        });
        if (writer_fails) {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error().message(),
                      StoreError{StoreError::Refused{"writer"}}.message());
            continue;
        }
        ASSERT_TRUE(answer.ok()) << answer.error().message();
        for (std::size_t i = 0; i < reading.values.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(reading.values[i], "v" + std::to_string(i));
            EXPECT_EQ(reading.runs[i].load(), 1);
            EXPECT_TRUE(reading.on_writer[i]);
        }
    }
}

}  // namespace core_shared_read
