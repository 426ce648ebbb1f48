#include "parvex_store/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace parvex_store::sql {

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), in_use_(std::exchange(other.in_use_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        in_use_ = std::exchange(other.in_use_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

void Statement::release() {
    if (stmt_ == nullptr)
        return;
    if (in_use_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        *in_use_ = false;
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    in_use_ = nullptr;
}

StoreError Statement::last_error() const {
    sqlite3* db = sqlite3_db_handle(stmt_);
    return sqlite_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

namespace {
StoreResult<void> bind_result(sqlite3_stmt* stmt, int rc) {
    if (rc == SQLITE_OK)
        return {};
    sqlite3* db = sqlite3_db_handle(stmt);
    return parvex_base::Err{sqlite_error(rc, sqlite3_errmsg(db))};
}
}  // namespace

StoreResult<void> Statement::bind(int index, std::int64_t value) {
    return bind_result(stmt_, sqlite3_bind_int64(stmt_, index, value));
}
StoreResult<void> Statement::bind(int index, double value) {
    return bind_result(stmt_, sqlite3_bind_double(stmt_, index, value));
}
StoreResult<void> Statement::bind(int index, std::string_view value) {
    return bind_result(stmt_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                                  SQLITE_TRANSIENT, SQLITE_UTF8));
}
StoreResult<void> Statement::bind(int index, Blob value) {
    // An empty span may have no data pointer, which SQLite would bind as NULL, not as bytes.
    if (value.empty())
        return bind_result(stmt_, sqlite3_bind_zeroblob(stmt_, index, 0));
    return bind_result(
        stmt_, sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
}
StoreResult<void> Statement::bind(int index, Null) {
    return bind_result(stmt_, sqlite3_bind_null(stmt_, index));
}

StoreResult<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    StoreError e = last_error();
    sqlite3_reset(stmt_);
    return parvex_base::Err{std::move(e)};
}

StoreResult<void> Statement::run() {
    for (;;) {
        PARVEX_TRY(row, step());
        if (!row)
            break;
    }
    sqlite3_reset(stmt_);
    return {};
}

void Statement::reset() {
    sqlite3_reset(stmt_);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}
bool Statement::is_null(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}
int Statement::column_type(int col) const {
    return sqlite3_column_type(stmt_, col);
}
std::int64_t Statement::int64(int col) const {
    return sqlite3_column_int64(stmt_, col);
}
double Statement::real(int col) const {
    return sqlite3_column_double(stmt_, col);
}

std::string Statement::text(int col) const {
    const auto* p = sqlite3_column_text(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    if (p == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

std::string_view Statement::text_view(int col) const {
    const auto* p = sqlite3_column_text(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    if (p == nullptr)
        return {};
    return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

std::optional<std::string> Statement::opt_text(int col) const {
    if (is_null(col))
        return std::nullopt;
    return text(col);
}

std::vector<std::uint8_t> Statement::blob(int col) const {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
    int n = sqlite3_column_bytes(stmt_, col);
    if (p == nullptr || n <= 0)
        return {};
    return std::vector<std::uint8_t>(p, p + n);
}

// ---- Connection ----

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
        other.cache_.clear();
    }
    return *this;
}

Connection::~Connection() {
    close();
}

void Connection::close() {
    if (db_ == nullptr)
        return;
    for (auto& [text, c] : cache_)
        sqlite3_finalize(c.stmt);
    cache_.clear();
    // Statements still alive outside the cache are finalized by close_v2 when they go.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

StoreResult<Connection> Connection::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        return parvex_base::Err{sqlite_error(code, std::move(msg))};
    }
    sqlite3_extended_result_codes(db, 1);
    Connection c;
    c.db_ = db;
    return c;
}

StoreError Connection::last_error() const {
    return sqlite_error(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

StoreError Connection::error_from(int code) const {
    if (db_ != nullptr && sqlite3_extended_errcode(db_) != SQLITE_OK)
        return last_error();
    return sqlite_error(code, sqlite3_errstr(code));
}

StoreResult<void> Connection::exec(std::string_view sql) {
    std::string text(sql);
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        std::string m = msg != nullptr ? msg : sqlite3_errstr(rc);
        sqlite3_free(msg);
        return parvex_base::Err{sqlite_error(sqlite3_extended_errcode(db_), std::move(m))};
    }
    return {};
}

StoreResult<Statement> Connection::prepare(std::string_view sql) {
    auto it = cache_.find(std::string(sql));
    if (it != cache_.end() && !it->second.in_use) {
        it->second.in_use = true;
        return Statement(it->second.stmt, &it->second.in_use);
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return parvex_base::Err{last_error()};
    if (stmt == nullptr)
        return parvex_base::Err{sqlite_error(SQLITE_MISUSE, "empty statement")};
    if (it == cache_.end()) {
        auto [slot, inserted] = cache_.emplace(std::string(sql), Cached{stmt, true});
        return Statement(stmt, &slot->second.in_use);
    }
    // The cached copy is busy (a nested use of the same text): use a private one.
    return Statement(stmt, nullptr);
}

StoreResult<Statement> Connection::prepare_uncached(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        return parvex_base::Err{last_error()};
    if (stmt == nullptr)
        return parvex_base::Err{sqlite_error(SQLITE_MISUSE, "empty statement")};
    return Statement(stmt, nullptr);
}

bool Connection::in_transaction() const {
    return db_ != nullptr && !sqlite3_get_autocommit(db_);
}
std::int64_t Connection::changes() const {
    return sqlite3_changes64(db_);
}
std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}
void Connection::interrupt() {
    sqlite3_interrupt(db_);
}

}  // namespace parvex_store::sql
