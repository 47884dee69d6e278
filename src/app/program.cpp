/*
 * Builds the program's objects so that each receives only what already exists, and tears them down
 * in an explicit order. The proxy-refresh page, its refresher and the user proxy settings come
 * first, then the crawl session. Without windows the session gets its settings here; otherwise the
 * main window is made. The crawler window, proxy pool and fetch hub follow, and the complete
 * environment, now holding the hub, is wired into the session or the main window. watchBrowser
 * observes the crawler window's page through two shared flags, and shutdown stops the hub before
 * releasing anything.
 */
#include "program.h"

#include "browser/bridgepage.h"
#include "browser/tform1.h"
#include "browser/tform7.h"
#include "browser/webenginesetup.h"
#include "console/settings.h"
#include "console/tform2.h"
#include "console/userproxy.h"
#include "crawler/fetcher.h"
#include "crawler/proxypool.h"
#include "util/notifier.h"
#include "export/gui/texportform.h"
#include "session/crawlsession.h"
#include "util/textutil.h"

#include <QDir>

#include <QWebEnginePage>

namespace qu {

Program::Program(Notifier* notifier, ProgramWindows windows, const QString& storePath, const QString& userProxyPath)
{
    // A changed application proxy reaches Qt WebEngine one request late: after each
    // change a throwaway request takes that turn, so the
    // crawler's next navigation already goes the new way.
    proxyRefreshPage_ = std::make_unique<QWebEnginePage>(browserProfile());
    // The refresher holds the page by raw pointer, so shutdown resets the refresher before the
    // page.
    proxyRefresh_ = std::make_unique<BrowserProxyRefresh>(proxyRefreshPage_.get());
    userProxy_ = std::make_unique<UserProxySettings>(userProxyPath, proxyRefresh_.get());

    session_ = std::make_unique<CrawlSession>(
        storePath.isEmpty() ? QDir(executableDir()).absoluteFilePath(QStringLiteral("dwz.db")) : storePath);
    CrawlSession* console = session_.get();

    if (windows == ProgramWindows::None) {
        // What the main window's start-up does for the crawl: the proxy list, the
        // settings folder and the proxy page address.
        loadProxyFile();
        ensureDirectory(QDir::current().absoluteFilePath(QStringLiteral("app")));
        CrawlSettings settings;
        settings.proxyPageUrl = AppSettings().proxyUrl();
        console->setSettings(settings);
    } else {
        TForm2::Options options;
        options.notifier = notifier;
        options.updateCheck = windows == ProgramWindows::All;
        options.session = console;
        form2_ = std::make_unique<TForm2>(options);
    }
    form1_ = std::make_unique<TForm1>(console);
    pool_ = std::make_unique<ProxyPool>(console, userProxy_.get());
    // The hub's own environment has no hub yet; only the session or the main window receives the
    // full environment, built below once the hub exists.
    hub_ = std::make_unique<FetchHub>(CrawlEnv{form1_.get(), console, nullptr, pool_.get()});
    if (windows == ProgramWindows::None) {
        console->wire(CrawlEnv{form1_.get(), console, hub_.get(), pool_.get()}, userProxy_.get());
        return;
    }
    // With Main, form7_ and exportForm_ stay null and the wiring passes a null picker and wizard;
    // the export wizard dereferences notifier, so it must be set here.
    if (windows == ProgramWindows::All) {
        form7_ = std::make_unique<TForm7>(form2_->cityMemo, console);
        exportForm_ = std::make_unique<TexportForm>(session_->store(), *notifier);
    }
    TForm2::Wiring wiring;
    wiring.env = CrawlEnv{form1_.get(), console, hub_.get(), pool_.get()};
    wiring.systemProxy = userProxy_.get();
    wiring.cityPicker = form7_.get();
    wiring.exportWizard = exportForm_.get();
    form2_->wire(wiring);
}

Program::~Program() { shutdown(); }

void Program::watchBrowser(std::function<void(const QString&, bool)> failed)
{
    QWebEnginePage* page = form1_->page();
    // Shared so that both connections see the same flags; each watchBrowser call gets its own pair
    // and reports at most once.
    auto loaded = std::make_shared<bool>(false);
    auto reported = std::make_shared<bool>(false);
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [loaded](bool ok) {
        if (ok)
            *loaded = true;
    });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                     [loaded, reported, failed](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                         if (status == QWebEnginePage::NormalTerminationStatus || *reported)
                             return;
                         *reported = true;
                         const QString end = renderProcessEnd(status, exitCode);
                         // Before any load has finished successfully, the failure counts as a
                         // failed start; the desktop program then shows a message and exits with
                         // 1.
                         if (*loaded)
                             failed(QStringLiteral("the hidden browser's page process (QtWebEngineProcess) %1").arg(end), false);
                         else
                             failed(QStringLiteral("the hidden browser could not start: its page process "
                                                   "(QtWebEngineProcess) %1")
                                        .arg(end),
                                    true);
                     });
}

void Program::shutdown()
{
    // Fetches end first, while the session, pool and crawler window they were given still exist.
    if (hub_)
        hub_->shutdown();
    exportForm_.reset();
    form7_.reset();
    form2_.reset();
    session_.reset();  // resets the user's proxy settings when the crawl changed them
    hub_.reset();
    pool_.reset();
    form1_.reset();
    userProxy_.reset();
    proxyRefresh_.reset();
    proxyRefreshPage_.reset();
}

} // namespace qu
