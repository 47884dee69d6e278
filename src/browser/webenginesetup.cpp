#include "webenginesetup.h"

#include "appbridge.h"
#include "filescheme.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace qu {
namespace {

// Atomic because the atexit handler reads it at program end; set before the browser starts and
// cleared once it has.
std::atomic<bool> g_browserStarting{false};

void reportBrowserStartExit()
{
    // Prints only when the program exits between watchBrowserStart and browserStarted.
    if (g_browserStarting.load())
        std::fputs("quillon: the browser (Qt WebEngine) could not start and ended the program "
                   "(--verbose shows Chromium's reason)\n",
                   stderr);
}

} // namespace

// Sets up the embedded browser for the whole program. configureBrowserProcess and prepareWebEngine
// write Chromium's flags, the sandbox setting and the `local` scheme, all read when Qt WebEngine
// starts. browserProfile lazily creates the one shared profile, with disk storage under
// <cwd>/cache, the file handler and the bridge. watchBrowserStart and browserStarted bracket
// start-up, so an exit in between prints a message at program end.
QString configureBrowserProcess(const BrowserProcessOptions& options)
{
    // Starts from the existing environment value, so flags the user set are kept.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const auto add = [&flags](const QByteArray& flag) {
        // Only the part before "=" is compared, as a substring: a user's "--log-level=0" makes
        // add("--log-level=3") do nothing, and the user's value wins.
        const QByteArray name = flag.left(flag.indexOf('=') < 0 ? flag.size() : flag.indexOf('='));
        if (flags.contains(name))
            return;
        if (!flags.isEmpty())
            flags += ' ';
        flags += flag;
    };
    if (!options.verbose)
        add("--log-level=3");  // Chromium's fatal messages only
    if (options.noGpu)
        add("--disable-gpu");
    // One render process for every page. The hidden browser visits one site, city by
    // city on its subdomains; with a process per site (Chromium's default), a city change
    // started a render process, work Chromium does on this program's main thread (a
    // 60 ms stall of the window and the crawl's clock), and for a moment the old and new
    // process were both in memory.
    add("--disable-site-isolation-trials");
    add("--renderer-process-limit=1");
    if (!flags.isEmpty())
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);

    // Not root: the sandbox is left alone and the empty string means there is nothing to report.
    // As root, the returned notice is for the caller to show.
    if (!options.root)
        return QString();
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return QStringLiteral("quillon: running as root: the hidden browser runs without Chromium's sandbox, "
                          "which cannot work for root (run as a normal user to keep it)");
}

void watchBrowserStart()
{
    // The static initialiser registers the handler once, however often this is called.
    static const bool registered = [] { return std::atexit(reportBrowserStartExit) == 0; }();
    (void)registered;
    g_browserStarting = true;
}

void browserStarted() { g_browserStarting = false; }

QString renderProcessEnd(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
        return QStringLiteral("ended (exit code %1)").arg(exitCode);
    case QWebEnginePage::AbnormalTerminationStatus:
        return QStringLiteral("failed (exit code %1)").arg(exitCode);
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("crashed (exit code %1)").arg(exitCode);
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("was killed (exit code %1)").arg(exitCode);
    }
    // Reached only for a status outside the four listed.
    return QStringLiteral("ended (exit code %1)").arg(exitCode);
}

void prepareWebEngine()
{
    QWebEngineUrlScheme scheme("local");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    // Like the scheme registration, this must happen before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QWebEngineProfile* browserProfile()
{
    // Created once and parented to the application, so it is deleted with it; the application
    // object must exist at the first call. Cache and persistent storage share one folder.
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QStringLiteral("Quillon"), QCoreApplication::instance());
        const QString cache = QDir::current().absoluteFilePath(QStringLiteral("cache"));
        p->setPersistentStoragePath(cache);
        p->setCachePath(cache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        p->installUrlSchemeHandler("local", new TFileScheme(p));
        installAppBridge(p);
        return p;
    }();
    return profile;
}

QUrl localFileUrl(const QString& absolutePath)
{
    QUrl url;
    url.setScheme(QStringLiteral("local"));
    url.setHost(QStringLiteral("files"));
    url.setPath(QDir::fromNativeSeparators(absolutePath));
    return url;
}

} // namespace qu
