#include "startup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qu {
namespace {

// A runtime folder as Qt accepts it without a warning: a folder (reached through `st`)
// owned by this user, mode 700 and writable.
bool ownPrivateFolder(const QByteArray& path, const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700 &&
           ::access(path.constData(), W_OK | X_OK) == 0;
}

QtMessageHandler g_previousHandler = nullptr;

void filterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (isChatter(type, context.category, message))
        return;
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

} // namespace

QString chooseRuntimeDir(const QString& current, const QString& tempRoot)
{
    if (!current.isEmpty()) {
        const QByteArray path = QFile::encodeName(current);
        struct stat st;
        if (::stat(path.constData(), &st) == 0 && ownPrivateFolder(path, st))
            return current;
    }
    // The temporary folder is shared with other users: the folder of our name is used
    // only when it is really ours (not a link, owned by this user).
    const QString own = QDir(tempRoot).absoluteFilePath(QStringLiteral("quillon-runtime-%1").arg(::geteuid()));
    const QByteArray ownPath = QFile::encodeName(own);
    ::mkdir(ownPath.constData(), 0700);
    struct stat st;
    if (::lstat(ownPath.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
        if ((st.st_mode & 07777) != 0700)
            ::chmod(ownPath.constData(), 0700);
        if (::lstat(ownPath.constData(), &st) == 0 && ownPrivateFolder(ownPath, st))
            return own;
    }
    QByteArray pattern = ownPath + "-XXXXXX";
    if (::mkdtemp(pattern.data()))  // mode 700
        return QFile::decodeName(pattern);
    return QString();
}

void useRuntimeDir()
{
    const QString chosen = chooseRuntimeDir(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    if (!chosen.isEmpty())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(chosen));
}

bool isChatter(QtMsgType type, const char* category, const QString& message)
{
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        return true;  // Qt WebEngine's start-up report, "Sandboxing disabled by user." ...
    case QtWarningMsg:
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        return false;
    }
    // Qt WebEngine's start-up report, and the console messages of web pages (the site's
    // scripts, Chromium's error pages): about pages, not about this program.
    if (category && (std::strcmp(category, "qt.webenginecontext") == 0 || std::strcmp(category, "js") == 0))
        return true;
    static const char* const known[] = {
        "QStandardPaths: ",                                   // the runtime folder's state
        "No suitable graphics backend found",                 // Qt Quick without a GPU (offscreen)
        "This plugin does not support propagateSizeHints()",  // offscreen platform
        "Sandboxing disabled by user",
        "WebEngineContext used before QtWebEngineCore::initialize() or OpenGL context creation failed",  // no GPU
    };
    for (const char* prefix : known) {
        if (message.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

QString executableFolder()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty())
        return QFileInfo(exe).absolutePath();
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

bool workingInRunFolder()
{
    const QString exe = QFileInfo(executableFolder()).canonicalFilePath();
    return !exe.isEmpty() && exe == QFileInfo(QDir::currentPath()).canonicalFilePath();
}

QString runFolderHint(bool desktop)
{
    QString dir = executableFolder();
    dir.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QStringLiteral("quillon: start it from its run folder, the folder of the executable (it holds dwz.db, "
                          "app/ and libs/): cd '%1' && ./quillon%2")
        .arg(dir, desktop ? QStringLiteral(", or open quillon.desktop there") : QString());
}

void installMessageFilter(bool verbose)
{
    if (verbose)
        return;
    g_previousHandler = qInstallMessageHandler(filterMessage);
}

} // namespace qu
