// Entry point. Without options: the desktop program. With options: the batch mode
// (see `quillon --help`).
//
// Qt WebEngine runs pages in its own render processes (QtWebEngineProcess), so this
// executable only ever plays the browser-process role.
#include "app/batchargs.h"
#include "app/program.h"
#include "app/skin.h"
#include "browser/webenginesetup.h"
#include "console/tform2.h"
#include "crawler/site.h"
#include "console/messageboxnotifier.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>
#include <cstdio>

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
    if (batch) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");  // the hidden browser needs no screen
        // Keep standard error for the program's own messages: the hidden browser needs no
        // GPU, and Qt WebEngine's start-up report is of no use here.
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --log-level=3");
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false\nqt.webenginecontext.info=false"));
    }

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
    qu::Program program(&notifier, true);
    QObject::connect(&program.main(), &qu::TForm2::closed, &app, &QCoreApplication::quit);
    program.main().show();
    const int rc = app.exec();
    program.shutdown();
    return rc;
}
