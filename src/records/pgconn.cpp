#include "records/pgconn.h"

#include "util/textutil.h"

#include <libpq-fe.h>

#include <QStringList>

#include <algorithm>
#include <array>
#include <utility>

namespace qu {

namespace {

// Connection keywords: defaults first, then the URL (expanded by libpq, so whatever it
// sets wins), then what the program needs whatever the URL says.
constexpr std::array<const char*, 10> Keys = {
    "connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
    "tcp_user_timeout", "application_name", "dbname", "client_encoding", nullptr};

struct Params {
    explicit Params(const QString& url) : url8(url.toUtf8())
    {
        values = {"10", "1", "10", "5", "3", "30000", "quillon", url8.constData(), "UTF8", nullptr};
    }
    QByteArray url8;
    std::array<const char*, 10> values;
};

// libpq's message on one line: its lines trimmed, joined by "; ".
QString trimmed(const char* message)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(message ? message : "").split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines.join(QLatin1String("; "));
}

[[noreturn]] void throwAddressError(const QString& reason)
{
    throw StoreAddressError(QStringLiteral("PostgreSQL: the store URL cannot be read: %1").arg(reason).toStdString());
}

// SQLSTATE classes that say the session is gone or the server is going away or not yet
// there: connection exceptions (08...), admin shutdown, crash shutdown, cannot connect now.
bool unavailableState(const QByteArray& state)
{
    return state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

QString statementHead(const char* sql)
{
    QString s = QString::fromUtf8(sql).simplified();
    if (s.size() > 60)
        s = s.left(57) + QStringLiteral("...");
    return s;
}

} // namespace

PgResult::~PgResult()
{
    if (result_)
        PQclear(result_);
}

int PgResult::rows() const
{
    return result_ ? PQntuples(result_) : 0;
}

qint64 PgResult::affected() const
{
    return result_ ? QByteArray(PQcmdTuples(result_)).toLongLong() : 0;
}

int PgResult::column(const char* name) const
{
    return result_ ? PQfnumber(result_, name) : -1;
}

bool PgResult::isNull(int row, int column) const
{
    return !result_ || PQgetisnull(result_, row, column);
}

QString PgResult::text(int row, int column) const
{
    if (isNull(row, column))
        return QString();
    return utf8ValueText(QByteArrayView(PQgetvalue(result_, row, column), PQgetlength(result_, row, column)));
}

qint64 PgResult::int64(int row, int column) const
{
    if (isNull(row, column))
        return 0;
    return QByteArray(PQgetvalue(result_, row, column)).toLongLong();
}

void checkPgUrl(const QString& url)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &error);
    if (!options) {
        const QString reason = error ? trimmed(error) : QStringLiteral("out of memory");
        PQfreemem(error);
        throwAddressError(reason);
    }
    // libpq reads the port only when it connects and then reports it like a server that
    // does not answer; a typing error should not make a worker wait for ever.
    QString badPort;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (qstrcmp(o->keyword, "port") != 0 || !o->val)
            continue;
        for (const QString& port : QString::fromUtf8(o->val).split(QLatin1Char(','))) {
            bool ok = false;
            const int n = port.toInt(&ok);
            if (!port.isEmpty() && (!ok || n < 1 || n > 65535))
                badPort = port;
        }
    }
    PQconninfoFree(options);
    if (!badPort.isNull())
        throwAddressError(QStringLiteral("\"%1\" is not a port number").arg(badPort));
}

PgConnection::PgConnection(const QString& url)
{
    checkPgUrl(url);
    const Params p(url);
    conn_ = PQconnectdbParams(Keys.data(), p.values.data(), 1);
    if (!conn_)
        throw StoreError("PostgreSQL: out of memory while connecting");
    if (PQstatus(conn_) == CONNECTION_OK) {
        // The server's notices ("relation ... already exists, skipping") are not ours to print.
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
        return;
    }
    const QString reason = trimmed(PQerrorMessage(conn_));
    const std::string message = QStringLiteral("PostgreSQL: %1").arg(reason).toStdString();
    PQfinish(conn_);
    conn_ = nullptr;
    // Whether waiting can help: a ping tells a server that is down or not ready from one
    // that answered and turned us away (password, database, permissions).
    switch (PQpingParams(Keys.data(), p.values.data(), 1)) {
    case PQPING_NO_RESPONSE:
    case PQPING_REJECT:
        throw StoreUnavailable(message);
    case PQPING_NO_ATTEMPT:
        throwAddressError(reason);
    case PQPING_OK:
        break;
    }
    throw StoreError(message);
}

PgSession::PgSession(QString url) : url_(std::move(url))
{
    checkPgUrl(url_);
}

PgSession::~PgSession() = default;

PgConnection& PgSession::connection()
{
    if (!conn_ || !conn_->usable())
        conn_ = std::make_unique<PgConnection>(url_);
    return *conn_;
}

PgConnection::~PgConnection()
{
    if (conn_)
        PQfinish(conn_);
}

bool PgConnection::usable() const
{
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

QString PgConnection::where() const
{
    if (!conn_)
        return QString();
    return QStringLiteral("%1:%2/%3")
        .arg(QString::fromUtf8(PQhost(conn_)), QString::fromUtf8(PQport(conn_)), QString::fromUtf8(PQdb(conn_)));
}

PgResult PgConnection::check(pg_result* result, const char* sql)
{
    PgResult owned(result);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return owned;
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    const QString reason = trimmed(result && *PQresultErrorMessage(result) ? PQresultErrorMessage(result)
                                                                           : PQerrorMessage(conn_));
    const QString message = state.isEmpty()
                                ? QStringLiteral("PostgreSQL: %1 (in \"%2\")").arg(reason, statementHead(sql))
                                : QStringLiteral("PostgreSQL: %1 [%2] (in \"%3\")")
                                      .arg(reason, QString::fromLatin1(state), statementHead(sql));
    if (PQstatus(conn_) != CONNECTION_OK || unavailableState(state))
        throw StoreUnavailable(message.toStdString());
    if (state == "40P01" || state == "40001")
        throw PgTransactionConflict(message.toStdString());
    throw StoreError(message.toStdString());
}

namespace {

struct Bound {
    explicit Bound(const std::vector<PgValue>& params)
    {
        values.reserve(params.size());
        for (const PgValue& v : params)
            values.push_back(v.value() ? v.value()->constData() : nullptr);
    }
    std::vector<const char*> values;
};

} // namespace

PgResult PgConnection::exec(const char* sql, std::initializer_list<PgValue> params)
{
    return exec(sql, std::vector<PgValue>(params));
}

PgResult PgConnection::exec(const char* sql, const std::vector<PgValue>& params)
{
    const Bound b(params);
    return check(PQexecParams(conn_, sql, int(b.values.size()), nullptr, b.values.data(), nullptr, nullptr, 0), sql);
}

void PgConnection::execScript(const char* sql)
{
    check(PQexec(conn_, sql), sql);
}

PgResult PgConnection::execPrepared(const char* name, const char* sql, const std::vector<PgValue>& params)
{
    if (std::find(prepared_.begin(), prepared_.end(), QByteArray(name)) == prepared_.end()) {
        check(PQprepare(conn_, name, sql, int(params.size()), nullptr), sql);
        prepared_.emplace_back(name);
    }
    const Bound b(params);
    return check(PQexecPrepared(conn_, name, int(b.values.size()), b.values.data(), nullptr, nullptr, 0), sql);
}

} // namespace qu
