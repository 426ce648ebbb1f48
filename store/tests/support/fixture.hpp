// A store opened in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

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

    TempDir tmp_;
    std::optional<Store> store_;
};

}  // namespace parvex_store::testing
