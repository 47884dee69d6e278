#pragma once
// Update check. About 1.2 s after the main window is first shown, the info file
// "http://<host>:8001/update/meituan/s/meituan.inf" is fetched in the background. Its
// format is ours, one key=value per line:
//
//   version=1.2.0
//   url=http://<host>:8001/update/meituan/s/quillon-1.2.0.tar.gz
//   notes=短说明（可选）
//
// Versions are compared number by number (1.10.0 > 1.9.3). When the file names a newer
// version the user is asked whether to open the download address; nothing happens
// without a yes. An unreachable server, a bad file or an older version shows nothing.
// Start-up never waits for any of it.
#include <QObject>
#include <QString>
#include <QThread>
#include <optional>

class QNetworkAccessManager;
class QWidget;

namespace qu {

class Notifier;

// -1, 0, 1 as a is older, equal or newer than b; missing parts count as 0, a part that
// is not a number as 0.
int compareVersions(const QString& a, const QString& b);

struct UpdateInfo {
    QString version;
    QString url;
    QString notes;
};
// Parses the info file; nothing when it names no version.
std::optional<UpdateInfo> parseUpdateInfo(const QByteArray& body);

// "http://" + host + ":8001/update/meituan/s/meituan.inf".
QString updateInfoUrl(const QString& host);

// Runs one check on the main thread: fetch, compare, ask.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    UpdateChecker(QWidget* owner, QString infoUrl, QString currentVersion, Notifier* notifier);
    void start();

signals:
    void finished(bool offered);

private:
    QWidget* owner_;
    QString infoUrl_;
    QString currentVersion_;
    Notifier* notifier_;
    QNetworkAccessManager* network_;
};

// Sleeps 1200 ms off the main thread, then starts an UpdateChecker on the main thread.
// Frees itself; a program that quits during the sleep ends it at once.
class CheckUpdateThread : public QThread {
    Q_OBJECT
public:
    static void start(QWidget* owner, const QString& host, const QString& version, Notifier* notifier);

protected:
    void run() override;

private:
    CheckUpdateThread() = default;
};

} // namespace qu
