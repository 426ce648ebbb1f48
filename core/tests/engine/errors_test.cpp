#include "parvex_core/error.hpp"

#include <gtest/gtest.h>

namespace {

using parvex_core::EngineError;
using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;
using parvex_store::StoreError;

TEST(EngineErrorTest, KindsAndTextsOfEveryVariant) {
    struct Case {
        EngineError error;
        std::string_view kind;
        std::string text;
    };
    auto daily = GmailError::with_message(GmailErrorKind::Quota,
                                          std::string(parvex_gmail::kDailyLimitMessage));
    daily.daily_limit = true;
    const Case cases[] = {
        {EngineError::user_facing("Choose files, not folders."), "engine.user_facing",
         "Choose files, not folders."},
        {EngineError(EngineError::PastSchedule{}), "engine.user_facing",
         "Choose a future date and time."},
        {EngineError::unknown_account(), "engine.unknown_account", "Unknown account."},
        {EngineError::not_connected(), "engine.not_connected",
         "This account has no Gmail connection."},
        {EngineError(daily), "gmail.quota", std::string(parvex_gmail::kDailyLimitMessage)},
        {EngineError(GmailError::make(GmailErrorKind::Stopped)), "gmail.stopped",
         "Mail checks stopped until Parvex is open again."},
        {EngineError(StoreError{StoreError::DirectoryBusy{}}), "store.directory_busy",
         "Another Parvex instance owns this data directory. Close it before opening this "
         "mailbox."},
        {EngineError(StoreError{StoreError::Closed{}}), "store.closed",
         "The mailbox storage is closed."},
        {EngineError(StoreError{StoreError::Refused{"No."}}), "store.refused", "No."},
        {EngineError(parvex_mime::MimeError::InvalidRecipients), "mime",
         std::string(parvex_mime::display_text(parvex_mime::MimeError::InvalidRecipients))},
        {EngineError(parvex_model::ModelError(parvex_model::ModelError::Kind::InvalidThread)),
         "model",
         std::string(parvex_model::ModelError(parvex_model::ModelError::Kind::InvalidThread)
                         .text())},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.error_kind(), c.kind) << c.text;
        EXPECT_EQ(c.error.message(), c.text);
    }
}

TEST(EngineErrorTest, EveryStoreAndGmailKindHasItsDottedName) {
    const char* store_kinds[] = {"store.directory_busy", "store.too_new", "store.closed",
                                 "store.unknown_account", "store.config", "store.stale",
                                 "store.refused", "store.record_conflict", "store.cache_limit",
                                 "store.model", "store.invalid_thread", "store.thread_too_large",
                                 "store.deferred_without_content", "store.sqlite",
                                 "store.migration", "store.io", "store.json"};
    for (std::size_t i = 0; i < std::size(store_kinds); ++i)
        EXPECT_EQ(parvex_store::error::kind_name(i), store_kinds[i]);
    const char* gmail_kinds[] = {"gmail.authentication", "gmail.permission", "gmail.quota",
                                 "gmail.offline", "gmail.server", "gmail.invalid",
                                 "gmail.invalid_label", "gmail.cancelled", "gmail.oversized",
                                 "gmail.capacity", "gmail.stopped"};
    for (std::size_t i = 0; i < std::size(gmail_kinds); ++i) {
        EXPECT_EQ(parvex_core::error::gmail_failure_kind(static_cast<GmailErrorKind>(i)),
                  gmail_kinds[i]);
    }
}

}  // namespace
