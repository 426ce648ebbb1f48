#include "parvex_store/error.hpp"

#include <gtest/gtest.h>

namespace parvex_store {
namespace {

using E = StoreError;

TEST(StoreErrorTest, EveryVariantHasItsTextAndKind) {
    struct Case {
        StoreError error;
        std::string text;
        std::string kind;
    };
    const Case cases[] = {
        {E::DirectoryBusy{},
         "Another Parvex instance owns this data directory. Close it before opening this mailbox.",
         "store.directory_busy"},
        {E::TooNew{}, "This mailbox needs a newer version of Parvex.", "store.too_new"},
        {E::Closed{}, "The mailbox storage is closed.", "store.closed"},
        {E::UnknownAccount{}, "Unknown sync account.", "store.unknown_account"},
        {E::Config{"Invalid saved cache accounting."}, "Invalid saved cache accounting.",
         "store.config"},
        {E::Stale{"A newer lookup replaced this one."}, "A newer lookup replaced this one.",
         "store.stale"},
        {E::Refused{"r"}, "r", "store.refused"},
        {E::RecordConflict{"c"}, "c", "store.record_conflict"},
        {E::CacheLimit{"Mail downloads paused because free disk space is low."},
         "Mail downloads paused because free disk space is low.", "store.cache_limit"},
        {E::Model{"Invalid sync cursor."}, "Invalid sync cursor.", "store.model"},
        {E::InvalidThread{}, "Refusing to save an invalid conversation.", "store.invalid_thread"},
        {E::ThreadTooLarge{}, "This conversation exceeds the 2 MiB offline content limit.",
         "store.thread_too_large"},
        {E::DeferredWithoutContent{}, "Deferred message has no saved content.",
         "store.deferred_without_content"},
        {E::Sqlite{1, "no such table: x"}, "Storage error: no such table: x", "store.sqlite"},
        {E::Migration{"boom"}, "Storage migration error: boom", "store.migration"},
        {E::Io{"denied"}, "Storage I/O error: denied", "store.io"},
        {E::Json{"bad"}, "Stored JSON is invalid: bad", "store.json"},
    };
    ASSERT_EQ(std::size(cases), 17u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].kind);
        EXPECT_EQ(cases[i].error.index(), i);
        EXPECT_EQ(cases[i].error.message(), cases[i].text);
        EXPECT_EQ(cases[i].error.kind(), cases[i].kind);
        EXPECT_EQ(error::kind_name(i), cases[i].kind);
    }
    EXPECT_EQ(error::kind_name(17), "");
}

}  // namespace
}  // namespace parvex_store
