/*
 * Gives tests the URLs of PostgreSQL servers. The shared cluster's URL is read from a file whose
 * path is fixed at build time. pgFreshUrl makes a new schema on each call and points the search
 * path at it. OwnPgCluster runs a bash script with start, pause, resume and stop commands against
 * its own temporary state folder.
 */
#include "pgtest.h"

#include "records/pgconn.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace qu::test {

QString pgServerUrl()
{
    QFile f(QStringLiteral(QUILLON_PG_URL_FILE));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no PostgreSQL test cluster (" << QUILLON_PG_URL_FILE
                      << " missing): run the test through ctest, which starts it";
        return QString();
    }
    return QString::fromUtf8(f.readAll()).trimmed();
}

QString pgFreshUrl()
{
    // Together with the process id, the counter gives each call a distinct schema name, e.g.
    // t_4711_1 and then t_4711_2 in process 4711.
    static int counter = 0;
    const QString server = pgServerUrl();
    if (server.isEmpty())
        return QString();
    const QString schema = QStringLiteral("t_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    PgConnection admin(server);
    admin.execScript(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1;").arg(schema).toUtf8().constData());
    // %3D is an encoded "=", so the server receives the option -csearch_path=<schema>.
    return server + QStringLiteral("?options=-csearch_path%3D") + schema;
}

QString pgUrlWithPassword(const QString& url, const QString& password)
{
    QString out = url;
    // Group 1 keeps the scheme and the user, and the password runs up to the "@". A URL with no
    // ":password" after the user does not match and comes back unchanged.
    static const QRegularExpression pw(QStringLiteral("^(postgresql://[^:/@]*):[^@/]*@"));
    return out.replace(pw, QStringLiteral("\\1:") + password + QStringLiteral("@"));
}

OwnPgCluster::OwnPgCluster()
{
    state_ = stateDir_.path();
    if (!run("start"))
        return;
    QFile f(state_ + QStringLiteral("/url"));
    if (f.open(QIODevice::ReadOnly))
        url_ = QString::fromUtf8(f.readAll()).trimmed();
}

OwnPgCluster::~OwnPgCluster()
{
    run("stop");
}

void OwnPgCluster::pause()
{
    run("pause");
}

void OwnPgCluster::resume()
{
    run("resume");
}

bool OwnPgCluster::run(const char* command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {QStringLiteral(QUILLON_PG_SCRIPT), QString::fromLatin1(command), state_});
    // Waits at most 120000 ms, two minutes. A timeout, a crash or a non-zero exit all count as
    // failure and add the script's merged output to the test failure.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "pgcluster.sh " << command << " failed: " << p.readAll().toStdString();
        return false;
    }
    return true;
}

} // namespace qu::test
