#pragma once
// The program's windows and services, created in the order the program needs them and
// torn down in reverse: the crawl session, the main window, the hidden crawler browser,
// the proxy pool and the detail-fetch hub, the city picker and the export wizard.
// Used by the desktop program and the batch mode alike; the batch mode has no window
// but the hidden crawler browser.
#include <QString>
#include <functional>
#include <memory>

class QWebEnginePage;

namespace qu {

class BrowserProxyRefresh;
class CrawlSession;
class FetchHub;
class Notifier;
class ProxyPool;
class TexportForm;
class TForm1;
class TForm2;
class TForm7;
class UserProxySettings;

// Which windows a program has besides the hidden crawler browser.
enum class ProgramWindows {
    None,  // batch mode, crawl tests: no main window; the store is not opened yet (openStore)
    Main,  // the main window without the picker, the export wizard and the update check
    All,   // the desktop program
};

class Program {
public:
    // `notifier` (message boxes of the windows) must outlive the program; null only
    // with ProgramWindows::None. `storePath` empty: dwz.db beside the executable.
    // `userProxyPath` empty: the per-user default.
    Program(Notifier* notifier, ProgramWindows windows, const QString& storePath = QString(),
            const QString& userProxyPath = QString());
    ~Program();

    // The main window; only with ProgramWindows::Main or All.
    TForm2& main() { return *form2_; }
    bool hasMainWindow() const { return form2_ != nullptr; }
    CrawlSession& session() { return *session_; }
    TForm1& crawler() { return *form1_; }
    FetchHub& fetches() { return *hub_; }

    // Calls `failed` once when the crawler browser's page process ends other than normally:
    // it could not be started (`starting`: before the browser's first page finished
    // loading), it crashed or it was killed. Nothing can be crawled without it.
    void watchBrowser(std::function<void(const QString& message, bool starting)> failed);

    // Ends the fetches (bounded wait), then the windows. Safe to call twice.
    void shutdown();

private:
    std::unique_ptr<UserProxySettings> userProxy_;
    std::unique_ptr<QWebEnginePage> proxyRefreshPage_;
    std::unique_ptr<BrowserProxyRefresh> proxyRefresh_;
    std::unique_ptr<CrawlSession> session_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<ProxyPool> pool_;
    std::unique_ptr<FetchHub> hub_;
    std::unique_ptr<TForm7> form7_;
    std::unique_ptr<TexportForm> exportForm_;
};

} // namespace qu
