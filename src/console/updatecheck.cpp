/*
 * Runs the delayed, non-blocking update check. CheckUpdateThread::start makes a self-deleting
 * thread whose run only waits for a 1200 ms deadline or an interruption. When that thread
 * finishes, a handler on the main thread builds an UpdateChecker under the owner widget, unless
 * the program is quitting or the owner is gone. The checker fetches the info file with no proxy,
 * parses it with parseUpdateInfo and compares versions with compareVersions. It asks through the
 * Notifier before opening the download URL, and emits finished when the reply ends, which deletes
 * it.
 */
#include "updatecheck.h"

#include "util/notifier.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace qu {

// Parts are compared left to right as numbers. For "1.10.0" against "1.9.3", the first parts are
// equal and 10 > 9, so the result is 1. For "1.2" against "1.2.0", the missing third part counts
// as 0, so the result is 0. A part such as "x" converts to 0.
int compareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qlonglong x = i < pa.size() ? pa[i].toLongLong() : 0;
        const qlonglong y = i < pb.size() ? pb[i].toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<UpdateInfo> parseUpdateInfo(const QByteArray& body)
{
    UpdateInfo info;
    const QStringList lines = QString::fromUtf8(body).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char('#')) || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("version"))
            info.version = value;
        else if (key == QLatin1String("url"))
            info.url = value;
        else if (key == QLatin1String("notes"))
            info.notes = value;
    }
    if (info.version.isEmpty())
        return std::nullopt;
    return info;
}

QString updateInfoUrl(const QString& host)
{
    return QStringLiteral("http://") + host + QStringLiteral(":8001/update/meituan/s/meituan.inf");
}

UpdateChecker::UpdateChecker(QWidget* owner, QString infoUrl, QString currentVersion, Notifier* notifier)
    : QObject(owner), owner_(owner), infoUrl_(std::move(infoUrl)), currentVersion_(std::move(currentVersion)),
      notifier_(notifier), network_(new QNetworkAccessManager(this))
{
}

void UpdateChecker::start()
{
    QNetworkRequest request{QUrl(infoUrl_)};
    // There is a 10 s transfer timeout. Redirects are followed only when they do not go from https
    // down to http.
    request.setTransferTimeout(10000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The update server is reached directly, whatever proxy the crawl applied.
    network_->setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // deleteLater is only queued, so the reply can still be read within this handler.
        reply->deleteLater();
        bool offered = false;
        if (reply->error() == QNetworkReply::NoError) {
            const auto info = parseUpdateInfo(reply->readAll());
            // An update is offered only when the file's version is strictly newer. An equal or
            // older version, a network error or a file without a version ends silently with
            // finished(false).
            if (info && compareVersions(info->version, currentVersion_) > 0) {
                offered = true;
                QString text = QStringLiteral("发现新版本 %1（当前版本 %2）。").arg(info->version, currentVersion_);
                if (!info->notes.isEmpty())
                    text += QStringLiteral("\n") + info->notes;
                text += QStringLiteral("\n是否打开下载地址？");
                // The download address opens only on a yes and when the url is non-empty; offered
                // stays true even when the user declines.
                if (notifier_->question(owner_, text) && !info->url.isEmpty())
                    QDesktopServices::openUrl(QUrl(info->url));
            }
        }
        emit finished(offered);
    });
}

void CheckUpdateThread::start(QWidget* owner, const QString& host, const QString& version, Notifier* notifier)
{
    auto* thread = new CheckUpdateThread;
    QPointer<QWidget> guard(owner);
    const QString url = updateInfoUrl(host);
    // The thread object lives on the main thread, so this handler runs there. Interruption from
    // quitting, or an owner already destroyed (the QPointer guard), skips the check. The checker
    // is parented to the owner and deletes itself on finished.
    connect(thread, &QThread::finished, thread, [thread, guard, url, version, notifier] {
        const bool interrupted = thread->isInterruptionRequested();
        thread->deleteLater();
        if (interrupted || !guard)
            return;
        auto* checker = new UpdateChecker(guard, url, version, notifier);
        connect(checker, &UpdateChecker::finished, checker, &QObject::deleteLater);
        checker->start();
    });
    // On quit, interruption is requested and the thread is joined, so it cannot still be running
    // when the application object goes away.
    connect(qApp, &QCoreApplication::aboutToQuit, thread, [thread] {
        thread->requestInterruption();
        thread->wait();
    });
    // The call must be qualified, because the static start with four arguments hides
    // QThread::start.
    thread->QThread::start();
}

void CheckUpdateThread::run()
{
    // Polling every 20 ms lets an interruption end the wait within about 20 ms instead of after
    // the full 1200 ms.
    QDeadlineTimer deadline(1200);
    while (!deadline.hasExpired() && !isInterruptionRequested())
        msleep(20);
}

} // namespace qu
