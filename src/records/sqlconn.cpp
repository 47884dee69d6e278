#include "sqlconn.h"

#include <QStringDecoder>
#include <sqlite3.h>

#include <utility>

namespace qu {

namespace {

// Waits this long for another connection's write lock before SQLITE_BUSY (ms). Every
// store operation opens its own connection, so an export reading while a row is
// added would otherwise fail at once.
constexpr int BusyTimeoutMs = 5000;

} // namespace

SqlConnection::SqlConnection(const QString& path)
{
    const QByteArray file = path.toUtf8();
    // NOMUTEX: a connection is used by the thread that opened it only (every store call
    // opens its own), so SQLite's per-call locking would be pure cost.
    const int rc = sqlite3_open_v2(file.constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError(QStringLiteral("Failed to open database \"%1\" : %2").arg(path, message).toStdString());
    }
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
}

SqlConnection::~SqlConnection()
{
    // Statements are finalised by their own destructors first (they never outlive
    // the connection they came from), so a plain close succeeds.
    sqlite3_close_v2(db_);
}

void SqlConnection::fail(const char* step, int code, const QByteArray& sql) const
{
    const QString text = QStringLiteral("%1.\rError [%2]: %3.\r\"%4\": %5")
                             .arg(QString::fromUtf8(step))
                             .arg(code)
                             .arg(QString::fromUtf8(sqlite3_errstr(code)), QString::fromUtf8(sql),
                                  QString::fromUtf8(sqlite3_errmsg(db_)));
    if ((code & 0xFF) == SQLITE_CORRUPT)
        throw StoreDamaged(text.toStdString());
    throw StoreError(text.toStdString());
}

void SqlConnection::exec(const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_exec(db_, text.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail("Error executing SQL", rc, text);
}

SqlStatement SqlConnection::prepare(const QString& sql)
{
    QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, text.constData(), static_cast<int>(text.size()) + 1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail("Could not prepare SQL statement", rc, text);
    }
    return SqlStatement(*this, stmt, std::move(text));
}

int SqlConnection::changes() const
{
    return sqlite3_changes(db_);
}

bool SqlConnection::tableExists(const QString& name)
{
    QString lowered = name.toLower();
    lowered.replace(QLatin1Char('\''), QLatin1String("''"));
    SqlStatement query = prepare(
        QStringLiteral("select [sql] from sqlite_master where [type] = 'table' and lower(name) = '%1' ").arg(lowered));
    return query.next();
}

SqlStatement::SqlStatement(SqlConnection& conn, sqlite3_stmt* stmt, QByteArray sql)
    : conn_(&conn), stmt_(stmt), sql_(std::move(sql))
{
}

SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : conn_(other.conn_), stmt_(std::exchange(other.stmt_, nullptr)), sql_(std::move(other.sql_))
{
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(stmt_);
}

void SqlStatement::bind(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // A null pointer would bind NULL; an empty value must stay an empty text so the
    // duplicate test (title = ? ...) compares equal to stored empty texts.
    const char* data = utf8.isNull() ? "" : utf8.constData();
    const int rc = sqlite3_bind_text(stmt_, index, data, static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        conn_->fail("Could not prepare SQL statement", rc, sql_);
}

void SqlStatement::bind(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK)
        conn_->fail("Could not prepare SQL statement", rc, sql_);
}

bool SqlStatement::next()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    conn_->fail("Could not retrieve data", rc, sql_);
}

void SqlStatement::execute()
{
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        conn_->fail("Error executing SQL statement", rc, sql_);
}

void SqlStatement::reset()
{
    sqlite3_reset(stmt_);
}

int SqlStatement::columnIndex(const char* name) const
{
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
        if (sqlite3_stricmp(sqlite3_column_name(stmt_, i), name) == 0)
            return i;
    }
    return -1;
}

void SqlStatement::checkNull(int column) const
{
    // No text for a value that is not NULL: SQLite could not load it (a damaged overflow
    // page of a long value, or no memory). Reading it as empty would lose it silently.
    if (sqlite3_column_type(stmt_, column) != SQLITE_NULL) {
        const int code = sqlite3_errcode(sqlite3_db_handle(stmt_));
        conn_->fail("Could not retrieve data", code == SQLITE_OK || code == SQLITE_ROW ? SQLITE_CORRUPT : code, sql_);
    }
}

QString SqlStatement::text(int column) const
{
    QString out;
    textInto(column, out);
    return out;
}

void SqlStatement::textInto(int column, QString& out) const
{
    const auto* data = column < 0 ? nullptr : reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!data) {
        if (column >= 0)
            checkNull(column);
        out.resize(0);
        return;
    }
    const int bytes = sqlite3_column_bytes(stmt_, column);
    out.resize(bytes);  // UTF-8 never takes fewer bytes than UTF-16 units
    // A byte order mark at the start of a value is part of it (the decoder would drop it).
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QChar* end = decoder.appendToBuffer(out.data(), QByteArrayView(data, bytes));
    out.resize(end - out.constData());
}

std::string_view SqlStatement::utf8(int column) const
{
    const auto* data = column < 0 ? nullptr : reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!data) {
        if (column >= 0)
            checkNull(column);
        return {};
    }
    return {data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

qint64 SqlStatement::int64(int column) const
{
    return column < 0 ? 0 : sqlite3_column_int64(stmt_, column);
}

} // namespace qu
