#pragma once
// A thin RAII layer over libpq for the PostgreSQL store and the job queue. One
// PgConnection is one session with the server, closed when the object goes out of
// scope. The libpq handles are forward-declared so no other header pulls in libpq-fe.h.
//
// Values always travel as bound parameters ($1, $2, ...), in text form, UTF-8; a null
// PgValue is SQL NULL. Results come back as text.
//
// Failures throw (records/storeerror.h):
//   - StoreAddressError: the URL cannot be read;
//   - StoreUnavailable: the server cannot be reached, refuses connections for now
//     (starting up, shutting down, too many clients), or the connection broke during a
//     statement; a new connection may succeed later;
//   - PgTransactionConflict (below): a deadlock or serialisation conflict;
//   - StoreError: anything else (bad password, missing database, a failed statement).
// Messages start with "PostgreSQL: " and never contain the password.
//
// Not thread-safe: one connection is used by one thread at a time.
#include "records/storeerror.h"

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace qu {

// The server ended the transaction to break a deadlock or a serialisation conflict with
// another session; the transaction may succeed when run again.
class PgTransactionConflict : public StoreError {
public:
    using StoreError::StoreError;
};

// One parameter value. Numbers are sent in their decimal text form.
class PgValue {
public:
    PgValue() = default;  // NULL
    PgValue(const QString& text) : value_(text.toUtf8()) {}
    PgValue(const char* text) : value_(QByteArray(text)) {}
    PgValue(qint64 number) : value_(QByteArray::number(number)) {}
    PgValue(int number) : value_(QByteArray::number(number)) {}
    const std::optional<QByteArray>& value() const { return value_; }

private:
    std::optional<QByteArray> value_;
};

// The rows of one statement; cleared on destruction.
class PgResult {
public:
    explicit PgResult(pg_result* result) : result_(result) {}
    PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    PgResult& operator=(PgResult&&) = delete;
    PgResult(const PgResult&) = delete;
    ~PgResult();

    int rows() const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    qint64 affected() const;
    int column(const char* name) const;  // -1 when there is no such column
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;  // NULL reads as empty text
    qint64 int64(int row, int column) const;  // NULL or not a number reads as 0

private:
    pg_result* result_;
};

class PgConnection {
public:
    // Connects to the server at `url` (postgresql://user:password@host:port/db?...).
    // Defaults added unless the URL sets them: connect_timeout=10, TCP keepalives that
    // notice a dead peer within about 30 s, application_name=quillon. The client
    // encoding is always UTF8.
    explicit PgConnection(const QString& url);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement with its parameters.
    PgResult exec(const char* sql, std::initializer_list<PgValue> params = {});
    PgResult exec(const char* sql, const std::vector<PgValue>& params);

    // Runs one or more statements without parameters (schema set-up).
    void execScript(const char* sql);

    // Like exec, through a statement prepared once per connection under `name`.
    PgResult execPrepared(const char* name, const char* sql, const std::vector<PgValue>& params);

    // False once the connection broke; such a connection is of no further use.
    bool usable() const;

    // "host:port/database" of this connection, for messages.
    QString where() const;

private:
    PgResult check(pg_result* result, const char* sql);

    pg_conn* conn_ = nullptr;
    std::vector<QByteArray> prepared_;
};

// A connection opened when first needed and opened again on the call after it broke: the
// call that meets a broken connection throws StoreUnavailable, a later call reconnects.
// Calls are serialised by a mutex, so the object may be shared between threads.
class PgSession {
public:
    // Throws StoreAddressError when the URL cannot be read; does not connect.
    explicit PgSession(QString url);
    ~PgSession();

    const QString& url() const { return url_; }

    // Runs op(PgConnection&) and returns its result.
    template <class Op>
    auto run(Op&& op)
    {
        std::lock_guard lock(mutex_);
        try {
            return op(connection());
        } catch (const StoreUnavailable&) {
            conn_.reset();
            throw;
        }
    }

private:
    PgConnection& connection();

    QString url_;
    std::mutex mutex_;
    std::unique_ptr<PgConnection> conn_;
};

// Reads the URL without connecting. Throws StoreAddressError with libpq's reason.
void checkPgUrl(const QString& url);

} // namespace qu
