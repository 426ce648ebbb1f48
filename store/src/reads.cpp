#include "parvex_store/reads.hpp"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <limits>
#include <string_view>

#include <vector>
#include "parvex_model/search.hpp"

namespace parvex_store {
namespace {

// Lowercases valid UTF-8 by Unicode rules; none for invalid input.
std::optional<std::string> fold_utf8(const char* text, int len) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t u16len = 0;
    u_strFromUTF8(nullptr, 0, &u16len, text, len, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    std::vector<UChar> u16(static_cast<std::size_t>(u16len) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(u16.data(), u16len + 1, nullptr, text, len, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::vector<UChar> lower(static_cast<std::size_t>(u16len) * 2 + 4);
    status = U_ZERO_ERROR;
    int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), u16.data(),
                                     u16len, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.resize(static_cast<std::size_t>(lower_len) + 1);
        status = U_ZERO_ERROR;
        lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), u16.data(),
                                 u16len, "", &status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    int32_t out_len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &out_len, lower.data(), lower_len, &status);
    std::string out(static_cast<std::size_t>(out_len), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), out_len + 1, nullptr, lower.data(), lower_len, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return std::nullopt;
    return out;
}

void fold_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_error(ctx, "fold() needs a text argument", -1);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    int n = sqlite3_value_bytes(argv[0]);
    // ASCII-only texts (the common case) need no conversion.
    bool ascii = true;
    for (int i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(p, static_cast<std::size_t>(n));
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        return;
    }
    auto folded = fold_utf8(p, n);
    if (!folded) {
        sqlite3_result_error(ctx, "fold() needs valid UTF-8", -1);
        return;
    }
    sqlite3_result_text64(ctx, folded->data(), folded->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void mailbox_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    auto address = parvex_model::search::exact_address(
        std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
    if (!address) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_text64(ctx, address->data(), address->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

StoreResult<void> register_functions(Connection& db) {
    int rc = sqlite3_create_function_v2(db.raw(), "fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                        nullptr, fold_function, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return parvex_base::Err{db.error_from(rc)};
    rc = sqlite3_create_function_v2(db.raw(), "mailbox", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                    nullptr, mailbox_function, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return parvex_base::Err{db.error_from(rc)};
    return {};
}

namespace reads {

StoreResult<std::unique_ptr<Reads>> Reads::open(const std::string& database_path) {
    PARVEX_TRY(db, Connection::open(database_path, sql::kOpenReadOnly | sql::kOpenNoMutex));
    PARVEX_TRY_VOID(db.exec("PRAGMA query_only=ON; PRAGMA busy_timeout=5000;"));
    // The writer's page cache size: the list windows and snapshots read here touch the list rows,
    // their indexes and the row summaries of the whole mailbox, which SQLite's 2 MiB default
    // cannot hold, so every read went back to the file for them.
    PARVEX_TRY_VOID(db.exec("PRAGMA cache_size=-32768;"));
    PARVEX_TRY_VOID(register_functions(db));
    auto reads = std::make_unique<Reads>();
    PARVEX_TRY_VOID(reads->worker_.start("parvex-store-reads", std::move(db)));
    return reads;
}

}  // namespace reads

namespace lookups {
namespace {

int progress(void* arg) {
    auto* state = static_cast<LookupState*>(arg);
    int lane = state->running_lane.load();
    std::uint64_t generation = state->running_generation.load();
    return state->latest_generation[static_cast<std::size_t>(lane)].load() != generation ? 1 : 0;
}

}  // namespace

StoreError Lookups::stale() {
    return StoreError{StoreError::Stale{std::string(error::kStaleLookup)}};
}

StoreResult<std::unique_ptr<Lookups>> Lookups::open(const std::string& database_path) {
    PARVEX_TRY(db, Connection::open(database_path, sql::kOpenReadOnly | sql::kOpenNoMutex));
    PARVEX_TRY_VOID(db.exec("PRAGMA busy_timeout=5000;"));
    PARVEX_TRY_VOID(register_functions(db));
    auto lookups = std::make_unique<Lookups>();
    // The handler's state lives as long as the thread that owns the connection.
    auto state = lookups->state_;
    sqlite3_progress_handler(db.raw(), 10000, progress, state.get());
    PARVEX_TRY_VOID(lookups->worker_.start("parvex-store-lookups", std::move(db), {},
                                           [state] { (void)state; }));
    return lookups;
}

void Lookups::close() {
    for (auto& latest : state_->latest_generation)
        latest.store(std::numeric_limits<std::uint64_t>::max());
    worker_.close();
}

}  // namespace lookups
}  // namespace parvex_store
