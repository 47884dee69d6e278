// Entry point. Without options: the desktop program. With options: the batch mode
// (see `quillon --help`).
//
// Qt WebEngine runs pages in its own render processes (QtWebEngineProcess), so this
// executable only ever plays the browser-process role.
#include "app/batchargs.h"
#include "app/batchexport.h"
#include "app/program.h"
#include "app/startup.h"
#include "app/skin.h"
#include "browser/webenginesetup.h"
#include "console/tform2.h"
#include "crawler/site.h"
#include "console/messageboxnotifier.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <unistd.h>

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
    if (batch && !qu::workingInRunFolder()) {
        std::fprintf(stderr, "%s\n", qu::runFolderHint().toLocal8Bit().constData());
        return 1;
    }
    if (batch && !parsed.options->crawl()) {
        // Export only: the store and the writers, no browser and no windows.
        QCoreApplication app(argc, argv);
        return qu::runExportOnly(*parsed.options);
    }
    qu::useRuntimeDir();
    const bool hasDisplay = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
                            !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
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
    const QString notice = qu::configureBrowserProcess({parsed.verbose, batch, ::geteuid() == 0});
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

    if (batch)
        return qu::runBatch(*parsed.options);

    qu::MessageBoxNotifier notifier;
    qu::watchBrowserStart();
    qu::Program program(&notifier, true);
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
