#pragma once
// The narrow interfaces through which the crawl core talks to the rest of the program.
// The program implements them with the hidden crawler browser (Qt WebEngine), the crawl
// session (session/crawlsession.h, the console), the detail-fetch hub and the proxy
// pool, in the desktop program and in batch mode alike; tests with fakes. All calls
// happen on the main thread.
#include <QString>
#include <functional>

namespace qu {

struct DetailEntry;

// The crawler browser's main frame.
class CrawlBrowser {
public:
    virtual ~CrawlBrowser() = default;
    // True once the browser exists (from the end of the crawler window's creation).
    virtual bool exists() const = 0;
    // Address of the page now shown in the main frame: the committed page, not one
    // still on its way.
    virtual QString currentUrl() const = 0;
    // Navigates the main frame.
    virtual void loadUrl(const QString& url) = 0;
    // Runs a script in the page now shown (main world, main frame); returns at once.
    virtual void executeJavaScript(const QString& script) = 0;
    // Deletes every cookie of the store that all browsers of the program share.
    // Asynchronous: returns before the cookies are gone.
    virtual void clearCookies() = 0;
};

// The console: run log, traces, status lines, stop, settings the crawl reads, intake.
class CrawlConsole {
public:
    virtual ~CrawlConsole() = default;
    virtual void log(const QString& str) = 0;        // developer trace (records nothing)
    virtual void logSys(const QString& str) = 0;     // run log shown to the user
    virtual void logSysReg(const QString& str) = 0;  // second trace (records nothing)
    virtual bool syslogEnabled() const = 0;          // SyslogCheckBox checked
    virtual void setStatusLine(const QString& text) = 0;   // statusLabel
    virtual void setStatusLine2(const QString& text) = 0;  // statusLabel2
    // The stop sequence (stopBtnClick).
    virtual void stopCollecting() = 0;
    // Text of ProxyUrlEdit as it stands (callers trim it).
    virtual QString proxyPageUrl() const = 0;
    // Record intake (TForm2.addRowToTable). May throw; the fetch hand-over reports it.
    virtual void addRowToTable(const QString& title, const QString& pMobile, const QString& address,
                               const QString& zone, const QString& industry, const QString& url) = 0;
    // The hand-over to the next city took an entry of CityQueue: CrawlCityCode,
    // CrawlCityName and CrawlCityUrl hold the new city. Not called for the first city,
    // which the start sequence takes.
    virtual void cityTaken() = 0;
};

// Starts one detail fetch (a DetailQueue entry, or exactly SiteHomeUrl with no city and
// keyword). Returns at once.
class FetchLauncher {
public:
    virtual ~FetchLauncher() = default;
    virtual void startFetch(const DetailEntry& entry) = 0;
};

// The proxy pool. A switch may go on after switchProxy() returned (its proxy page
// request, the crawler browser's pick-up of a new proxy); until it ends, further
// switches are refused.
class ProxySwitcher {
public:
    virtual ~ProxySwitcher() = default;
    virtual void switchProxy(bool toBrowser) = 0;
    // True while a switch is under way.
    virtual bool switching() const { return false; }
    // Runs `then` once no switch is under way (at once when none is), on the main thread.
    virtual void whenSwitched(std::function<void()> then) { then(); }
};

// Everything the crawl core calls out to. Owned by whoever wires the program.
struct CrawlEnv {
    CrawlBrowser* browser = nullptr;
    CrawlConsole* console = nullptr;
    FetchLauncher* fetcher = nullptr;
    ProxySwitcher* proxy = nullptr;
};

} // namespace qu
