#include "parvex_store/error.hpp"

#include <array>

namespace parvex_store::error {
namespace {

constexpr std::array<std::string_view, 17> kKinds = {
    "store.directory_busy",
    "store.too_new",
    "store.closed",
    "store.unknown_account",
    "store.config",
    "store.stale",
    "store.refused",
    "store.record_conflict",
    "store.cache_limit",
    "store.model",
    "store.invalid_thread",
    "store.thread_too_large",
    "store.deferred_without_content",
    "store.sqlite",
    "store.migration",
    "store.io",
    "store.json",
};

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string_view kind_name(std::size_t index) {
    return index < kKinds.size() ? kKinds[index] : std::string_view{};
}

std::string_view StoreError::kind() const {
    return kind_name(value_.index());
}

std::string StoreError::message() const {
    return std::visit(
        Overloaded{
            [](const DirectoryBusy&) -> std::string {
                return "Another Parvex instance owns this data directory. Close it before "
                       "opening this mailbox.";
            },
            [](const TooNew&) -> std::string {
                return "This mailbox needs a newer version of Parvex.";
            },
            [](const Closed&) -> std::string { return "The mailbox storage is closed."; },
            [](const UnknownAccount&) -> std::string { return "Unknown sync account."; },
            [](const Config& e) { return e.text; },
            [](const Stale& e) { return e.text; },
            [](const Refused& e) { return e.text; },
            [](const RecordConflict& e) { return e.text; },
            [](const CacheLimit& e) { return e.text; },
            [](const Model& e) { return e.text; },
            [](const InvalidThread&) -> std::string {
                return "Refusing to save an invalid conversation.";
            },
            [](const ThreadTooLarge&) -> std::string {
                return "This conversation exceeds the 2 MiB offline content limit.";
            },
            [](const DeferredWithoutContent&) -> std::string {
                return "Deferred message has no saved content.";
            },
            [](const Sqlite& e) { return "Storage error: " + e.text; },
            [](const Migration& e) { return "Storage migration error: " + e.text; },
            [](const Io& e) { return "Storage I/O error: " + e.text; },
            [](const Json& e) { return "Stored JSON is invalid: " + e.text; },
        },
        value_);
}

StoreError sqlite_error(int code, std::string text) {
    return StoreError{StoreError::Sqlite{code, std::move(text)}};
}

}  // namespace parvex_store::error
