// A store opened in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include "parvex_store/schema.hpp"
#include "parvex_store/store.hpp"
#include "temp_dir.hpp"

namespace parvex_store::testing {

class StoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        auto s = Store::open(tmp_.data_dir());
        ASSERT_TRUE(s.ok()) << s.error().message();
        store_.emplace(std::move(s).value());
    }
    Store& store() { return *store_; }
    void add_account(const std::string& id, const std::string& mode = "gmail") {
        auto r = store().ensure_account(id, id + "@example.com", mode).get();
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    // Runs a body on the writer connection and expects success.
    template <typename F>
    auto on_writer(F body) {
        auto r = store().blocking_with(std::move(body));
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
        return r;
    }
    template <typename T>
    static T ok(StoreResult<T> r) {
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
        return std::move(r).value();
    }
    // Runs SQL text in one writer transaction and expects success.
    void sql(const std::string& text) {
        auto r = store().blocking_atomic([text](Connection& db) { return db.exec(text); });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    // The integer a query answers on the writer connection; -1 when it answers none.
    std::int64_t number(const std::string& query) {
        auto r = store().blocking_with([query](Connection& db) { return db.query_int(query); });
        return ok(std::move(r)).value_or(-1);
    }

    TempDir tmp_;
    std::optional<Store> store_;
};

// The table functions on a migrated in-memory database with accounts "a" and "b".
class MigratedDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = Connection::open(":memory:", sql::kOpenReadWrite | sql::kOpenCreate);
        ASSERT_TRUE(opened.ok());
        db_ = std::move(opened).value();
        ASSERT_TRUE(db_.exec("PRAGMA foreign_keys=ON").ok());
        auto migrated = schema::migrate(db_);
        ASSERT_TRUE(migrated.ok()) << migrated.error().message();
        exec(
            "INSERT INTO accounts (id, email, mode) VALUES ('a', 'a@example.com', 'gmail'), "
            "('b', 'b@example.com', 'gmail')");
    }
    void exec(const std::string& text) {
        auto r = db_.exec(text);
        ASSERT_TRUE(r.ok()) << r.error().message();
    }

    Connection db_;
};

}  // namespace parvex_store::testing
