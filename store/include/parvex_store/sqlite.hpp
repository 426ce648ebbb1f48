// A thin RAII layer over the SQLite C API: connections, prepared statements (cached per
// connection), transactions and errors as StoreError. sqlite3.h stays out of this header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parvex_store/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace parvex_store::sql {

// Open flags (the values of the C API).
inline constexpr int kOpenReadOnly = 0x00000001;
inline constexpr int kOpenReadWrite = 0x00000002;
inline constexpr int kOpenCreate = 0x00000004;
inline constexpr int kOpenUri = 0x00000040;
inline constexpr int kOpenNoMutex = 0x00008000;

// Primary result codes callers look at.
inline constexpr int kBusy = 5;
inline constexpr int kLocked = 6;
inline constexpr int kInterrupt = 9;
inline constexpr int kConstraint = 19;

using Blob = std::span<const std::uint8_t>;
struct Null {};

class Connection;

// A prepared statement. Statements taken from a connection's cache go back to it (reset and
// cleared) when destroyed.
class Statement {
  public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    StoreResult<void> bind(int index, std::int64_t value);
    StoreResult<void> bind(int index, int value) { return bind(index, std::int64_t{value}); }
    StoreResult<void> bind(int index, bool value) { return bind(index, std::int64_t{value}); }
    StoreResult<void> bind(int index, std::uint64_t value) = delete;
    StoreResult<void> bind(int index, double value);
    StoreResult<void> bind(int index, std::string_view value);
    StoreResult<void> bind(int index, const std::string& value) {
        return bind(index, std::string_view{value});
    }
    StoreResult<void> bind(int index, const char* value) {
        return bind(index, std::string_view{value});
    }
    StoreResult<void> bind(int index, Blob value);
    StoreResult<void> bind(int index, Null);
    template <typename T>
    StoreResult<void> bind(int index, const std::optional<T>& value) {
        if (!value)
            return bind(index, Null{});
        return bind(index, *value);
    }

    // Binds every argument in order, starting at ?1.
    template <typename... Args>
    StoreResult<void> bind_all(const Args&... args) {
        int index = 0;
        StoreResult<void> out;
        ((out.ok() ? (out = bind(++index, args), 0) : 0), ...);
        return out;
    }

    // One step: true when a row is ready, false when done.
    StoreResult<bool> step();
    // Steps to completion, ignoring rows.
    StoreResult<void> run();
    void reset();

    int column_count() const;
    bool is_null(int col) const;
    // SQLite's fundamental type code of the column (1 int, 2 float, 3 text, 4 blob, 5 null).
    int column_type(int col) const;
    std::int64_t int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    // The column's text without a copy, valid until the statement steps or resets.
    std::string_view text_view(int col) const;
    std::optional<std::string> opt_text(int col) const;
    std::vector<std::uint8_t> blob(int col) const;

    sqlite3_stmt* raw() const { return stmt_; }

  private:
    friend class Connection;
    Statement(sqlite3_stmt* stmt, bool* in_use) : stmt_(stmt), in_use_(in_use) {}
    void release();
    StoreError last_error() const;

    sqlite3_stmt* stmt_ = nullptr;
    // The cache slot's busy flag when the statement came from a connection's cache.
    bool* in_use_ = nullptr;
};

// One SQLite connection. Not thread-safe: each connection belongs to one thread at a time.
class Connection {
  public:
    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    static StoreResult<Connection> open(const std::string& path, int flags);

    bool is_open() const { return db_ != nullptr; }
    void close();

    // Runs a batch of statements.
    StoreResult<void> exec(std::string_view sql);
    // A statement from this connection's cache (prepared once per text).
    StoreResult<Statement> prepare(std::string_view sql);
    // A statement prepared afresh (for one-off texts).
    StoreResult<Statement> prepare_uncached(std::string_view sql);

    // Convenience: runs a statement with arguments, ignoring rows.
    template <typename... Args>
    StoreResult<void> execute(std::string_view sql, const Args&... args) {
        PARVEX_TRY(stmt, prepare(sql));
        PARVEX_TRY_VOID(stmt.bind_all(args...));
        return stmt.run();
    }
    // Convenience: the first column of the first row as integer, none when no row or NULL.
    template <typename... Args>
    StoreResult<std::optional<std::int64_t>> query_int(std::string_view sql, const Args&... args) {
        PARVEX_TRY(stmt, prepare(sql));
        PARVEX_TRY_VOID(stmt.bind_all(args...));
        PARVEX_TRY(row, stmt.step());
        if (!row || stmt.is_null(0))
            return std::optional<std::int64_t>{};
        return std::optional<std::int64_t>{stmt.int64(0)};
    }
    // Convenience: the first column of the first row as text, none when no row or NULL.
    template <typename... Args>
    StoreResult<std::optional<std::string>> query_text(std::string_view sql, const Args&... args) {
        PARVEX_TRY(stmt, prepare(sql));
        PARVEX_TRY_VOID(stmt.bind_all(args...));
        PARVEX_TRY(row, stmt.step());
        if (!row)
            return std::optional<std::string>{};
        return stmt.opt_text(0);
    }

    bool in_transaction() const;
    std::int64_t changes() const;
    std::int64_t last_insert_rowid() const;
    void interrupt();

    // The connection's current error as a StoreError::Sqlite.
    StoreError last_error() const;
    StoreError error_from(int code) const;

    sqlite3* raw() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool in_use = false;
    };
    std::unordered_map<std::string, Cached> cache_;
};

// Runs a body inside a transaction begun with `begin`: commit on success, rollback on failure.
template <typename F>
auto in_transaction(Connection& db, std::string_view begin, F&& body) -> decltype(body()) {
    if (auto r = db.exec(begin); !r)
        return parvex_base::Err{std::move(r).error()};
    auto out = body();
    if (out.ok()) {
        auto c = db.exec("COMMIT");
        if (db.in_transaction())
            (void)db.exec("ROLLBACK");
        if (!c)
            return parvex_base::Err{std::move(c).error()};
        return out;
    }
    if (db.in_transaction())
        (void)db.exec("ROLLBACK");
    return out;
}

}  // namespace parvex_store::sql

namespace parvex_store {
using sql::Connection;
using sql::Statement;
}  // namespace parvex_store
