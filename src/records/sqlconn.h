#pragma once
// A thin RAII layer over the SQLite 3 C API for the store. One SqlConnection is one
// open database file; it is closed when the object goes out of scope, also while an
// exception unwinds. Every failure throws StoreError with the message forms the
// store's callers (and the application's error dialog) show:
//   Failed to open database "<file>" : <sqlite message>
//   <step>.\rError [<code>]: <code description>.\r"<statement>": <sqlite message>
// The SQLite handles are forward-declared so no other header pulls in sqlite3.h.
// Text goes to and comes from SQLite as UTF-8. A connection and its statements belong
// to one thread (opened without SQLite's own locking).
#include "records/storeerror.h"

#include <QByteArray>
#include <QString>
#include <string_view>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace qu {

class SqlStatement;

class SqlConnection {
public:
    // Opens (or creates) the file. Throws StoreError "Failed to open database ...".
    explicit SqlConnection(const QString& path);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // Runs one or more statements without results ("Error executing SQL" on failure).
    void exec(const QString& sql);

    // Compiles one statement ("Could not prepare SQL statement" on failure).
    SqlStatement prepare(const QString& sql);

    // Runs `work(*this)` between `begin` ("BEGIN;" or "BEGIN IMMEDIATE;") and COMMIT; when
    // it throws, rolls back and rethrows its error (a failing rollback is not reported:
    // the first error is the one worth reporting). Returns what `work` returns.
    template <typename Work>
    auto transaction(const QString& begin, Work&& work) -> decltype(work(*this));

    // True when a table of that name exists, whatever its letter case.
    bool tableExists(const QString& name);

    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;

    // The step text followed by result code, its description, the statement and
    // SQLite's message of this connection.
    [[noreturn]] void fail(const char* step, int code, const QByteArray& sql) const;

private:
    sqlite3* db_ = nullptr;
};

// One compiled statement; finalised on destruction. Parameters are numbered from 1,
// result columns from 0.
class SqlStatement {
public:
    SqlStatement(SqlConnection& conn, sqlite3_stmt* stmt, QByteArray sql);
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement& operator=(SqlStatement&&) = delete;
    SqlStatement(const SqlStatement&) = delete;
    ~SqlStatement();

    // A null QString binds as empty text, never as NULL.
    void bind(int index, const QString& value);
    void bind(int index, qint64 value);

    // For statements with results: true while a row is available
    // ("Could not retrieve data" on failure).
    bool next();
    // For statements without results ("Error executing SQL statement" on failure).
    void execute();
    // Makes the statement runnable again, keeping its bindings.
    void reset();

    int columnIndex(const char* name) const;  // -1 when there is no such column
    // NULL reads as empty text; a value SQLite cannot load (a damaged part of the file)
    // throws "Could not retrieve data".
    QString text(int column) const;
    // The same text into `out`, reusing its buffer (no allocation when it is big enough
    // and not shared): for loops that read many rows into one record.
    void textInto(int column, QString& out) const;
    // The text's bytes as SQLite holds them (UTF-8, not checked), NULL and a missing
    // column as empty; the same failure as text(). Valid until the next step or reset.
    std::string_view utf8(int column) const;
    qint64 int64(int column) const;

private:
    // Throws when the column's value is not NULL although SQLite gave no text for it.
    void checkNull(int column) const;

    SqlConnection* conn_;
    sqlite3_stmt* stmt_;
    QByteArray sql_;
};

template <typename Work>
auto SqlConnection::transaction(const QString& begin, Work&& work) -> decltype(work(*this))
{
    exec(begin);
    try {
        if constexpr (std::is_void_v<decltype(work(*this))>) {
            work(*this);
            exec(QStringLiteral("COMMIT;"));
        } else {
            auto result = work(*this);
            exec(QStringLiteral("COMMIT;"));
            return result;
        }
    } catch (...) {
        try {
            exec(QStringLiteral("ROLLBACK;"));
        } catch (const StoreError&) {
        }
        throw;
    }
}

} // namespace qu
