// Entry point. Without options: the desktop program. With options: the batch mode
// (see `quillon --help`).
//
// Qt WebEngine runs pages in its own render processes (QtWebEngineProcess), so this
// executable only ever plays the browser-process role.
#include "app/batchargs.h"
#include "app/batchexport.h"
#include "app/batchqueue.h"
#include "app/batchrun.h"
#include "app/program.h"
#include "app/stallprobe.h"
#include "app/startup.h"
#include "app/skin.h"
#include "browser/webenginesetup.h"
#include "console/tform2.h"
#include "sites/crawledsite.h"
#include "console/messageboxnotifier.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <unistd.h>

namespace {

// The desktop program started outside its run folder: a message box, since no terminal
// shows standard error when it comes from a launcher or a file manager. Not on the
// offscreen and minimal platforms, where no one would see it.
void showRunFolderMessage()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    const QString dir = qu::executableFolder();
    QString text;
    if (!QFileInfo::exists(dir + QStringLiteral("/libs/cty")))
        text = QStringLiteral("不要在压缩包里运行，请正确解压软件到文件夹。");  // started from inside an archive viewer
    else
        text = QStringLiteral("请在软件所在的文件夹中启动程序：\n%1\n\n"
                              "该文件夹存放数据 dwz.db、设置 app/ 和 libs/。可打开该文件夹中的 quillon.desktop，"
                              "或在终端中执行：\ncd '%1' && ./quillon")
                   .arg(dir);
    QMessageBox::warning(nullptr, QStringLiteral("Quillon"), text);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const qu::BatchParse parsed = qu::parseBatchArgs(args);
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "quillon: %s\nRun \"quillon --help\" for the options.\n", qPrintable(parsed.error));
        return 2;
    }
    if (parsed.options && parsed.options->help) {
        std::fputs(qu::batchUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    const bool batch = parsed.options.has_value();
    // Before anything of Qt runs: only the program's own messages and real errors reach
    // the terminal unless --verbose.
    qu::installMessageFilter(parsed.verbose);
    const bool hasDisplay = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
                            !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!qu::workingInRunFolder()) {
        // Nothing is started, so nothing (store, cache, settings) lands in the wrong folder.
        std::fprintf(stderr, "%s\n", qu::runFolderHint(!batch).toLocal8Bit().constData());
        if (!batch && hasDisplay) {
            // Started from a launcher or a file manager: no terminal shows the line above.
            QApplication app(argc, argv);
            showRunFolderMessage();
        }
        return 1;
    }
    std::optional<qu::BatchOptions> options = parsed.options;
    if (batch) {
        const QString error = qu::resolveStore(*options, QDir::current().absoluteFilePath(QStringLiteral("app/app.ini")));
        if (!error.isEmpty()) {
            std::fprintf(stderr, "quillon: %s\nRun \"quillon --help\" for the options.\n", qPrintable(error));
            return 2;
        }
    }
    if (batch && options->queueCommand()) {
        // The job queue's commands: the store's server only.
        QCoreApplication app(argc, argv);
        return qu::runQueueCommand(*options);
    }
    if (batch && !options->needsBrowser()) {
        // Export only: the store and the writers, no browser and no windows.
        QCoreApplication app(argc, argv);
        return qu::runExportOnly(*options);
    }
    qu::useRuntimeDir();
    if (!hasDisplay) {
        if (!batch) {
            std::fputs("quillon: no display (DISPLAY and WAYLAND_DISPLAY are not set): the desktop program needs a "
                       "graphical session. Start it under a virtual display (xvfb-run -a ./quillon), or use the batch "
                       "mode without windows (./quillon --help).\n",
                       stderr);
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");  // the hidden browser needs no screen
    }
    // Without a screen to draw on (the batch mode, the offscreen platform) Chromium needs no GPU.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool noScreen = batch || platform.startsWith("offscreen") || platform.startsWith("minimal");
    const QString notice = qu::configureBrowserProcess({parsed.verbose, noScreen, ::geteuid() == 0});
    if (!notice.isEmpty())
        std::fprintf(stderr, "%s\n", notice.toLocal8Bit().constData());

    // The `local` scheme is registered before the application object exists.
    qu::prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    qu::applySkin(app);
    // Qt's own dialogs (file dialog, message box buttons) speak the program's language.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    qu::loadSiteOverride(QDir::current().absoluteFilePath(QStringLiteral("app/app.ini")));
    const qu::StallProbe stallProbe;  // QUILLON_STALL_PROBE only

    if (batch)
        return qu::runBatch(*options);

    qu::MessageBoxNotifier notifier;
    qu::watchBrowserStart();
    qu::Program program(&notifier, qu::ProgramWindows::All);
    qu::browserStarted();
    program.watchBrowser([&notifier, &program](const QString& message, bool starting) {
        std::fprintf(stderr, "quillon: %s\n", message.toLocal8Bit().constData());
        if (!starting)
            return;  // the user sees the crawl stall and decides
        notifier.error(&program.main(), QStringLiteral("内置浏览器无法启动，程序将退出。\n") + message);
        QCoreApplication::exit(1);
    });
    QObject::connect(&program.main(), &qu::TForm2::closed, &app, &QCoreApplication::quit);
    program.main().show();
    const int rc = app.exec();
    program.shutdown();
    return rc;
}
