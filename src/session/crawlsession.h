#pragma once
// CrawlSession: one crawl as a component without widgets. It owns what the start and
// stop buttons, the timer and the row hand-over used to do inside the main window:
//   - the start sequence, the stop sequence, the tick (every 1000 ms while collecting,
//     one call of the step machine's process(), never two at once) and clear-or-init;
//   - the city queue (crawlState().CityQueue) and the hand-over of each city to the
//     step machine (TOBJMeituan), which it creates once wired;
//   - the row pipeline (rowpipeline.h) with the grid content and the store it feeds.
// It is the crawl's console (CrawlConsole): the step machine, the crawler browser, the
// proxy pool and the detail fetches call it, and it reports everything as signals. The
// desktop's main window, the batch mode's console printer and tests are observers.
//
// Inputs come from a plain settings struct (setSettings), never from widgets. Every
// call and every signal happens on the main thread. One session per process: the crawl
// state is module-wide.
//
// Usage: construct with the store address (records/rowstore.h: the dwz.db path or a
// postgresql:// URL; a server store comes wrapped in a BufferedStore, so rows wait in
// memory while the server is away); wire() the browser, the fetch launcher, the
// proxy pool and the user's proxy settings; openStore() once; setSettings(); start().
// crawlStopped() tells when the crawl ended (by stop(), or when the last city is done).
#include "crawler/crawlevents.h"
#include "crawler/ports.h"
#include "records/resultgrid.h"
#include "records/rowstore.h"
#include "records/store.h"
#include "session/crawlkeeper.h"
#include "session/rowpipeline.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

namespace qu {

class BufferedStore;
class SwitchGate;
class ProxyHealth;
class ResumeRecorder;
class RunReportCollector;
class SystemProxy;
class TOBJMeituan;

// What the crawl reads. Keyword and cities are read by start(); the filter choices at
// every row; the proxy page address at every proxy refresh; runLog at every run-log line.
struct CrawlSettings {
    // Cities to crawl, "code@name" each. When not empty, setSettings() makes it the city
    // queue, dropping the rest of the old one (as confirming the city picker does; the
    // desktop's picker writes the queue itself and leaves this empty).
    QStringList cities;
    QString keyword;                // trimmed by start()
    bool dropNoContact = false;     // "不要没有联系方式的数据"
    bool dropLandlineOnly = false;  // "不要座机"
    QString proxyPageUrl;           // address of the proxy-list page (callers trim it)
    bool runLog = false;            // run-log lines are reported (the heartbeat too)
};

class CrawlSession : public QObject, public CrawlConsole {
    Q_OBJECT
public:
    static constexpr int TickMs = 1000;

    // `storeAddress`: the store file (dwz.db) or a postgresql:// URL (openStore in
    // records/rowstore.h; a malformed URL throws StoreAddressError). Nothing is opened
    // until openStore().
    explicit CrawlSession(const QString& storeAddress, QObject* parent = nullptr);
    ~CrawlSession() override;

    // What the session calls out to. `env.console` is ignored (the session is the
    // console); browser, fetcher and proxy must be set before start(). `systemProxy`
    // (may be null) is reset by the stop sequence and at the end of the session when a
    // crawl changed it.
    void wire(const CrawlEnv& env, SystemProxy* systemProxy);

    // Start-up of the store: creates missing tables, loads the oldest 5000 stored rows
    // into the grid and sets the success counter to the rows stored. False (after a
    // storeError) when the store fails.
    // countLater (a store file only; the desktop window): the rows are counted on a
    // thread of their own and the counter is set when the count arrives (countChanged;
    // a count failure is a storeError then), from a snapshot taken here: rows accepted
    // meanwhile add to it, a clearData() meanwhile makes it void. Until then the
    // counter counts only the rows accepted since.
    bool openStore(bool countLater = false);
    // A count of openStore(true) is still on its way.
    bool counting() const { return countPending_; }

    void setSettings(const CrawlSettings& settings);
    const CrawlSettings& settings() const { return settings_; }

    enum class StartResult {
        Started,
        NoCity,     // the city queue is absent or empty
        NoKeyword,  // the keyword is empty or blank
        Running,    // a crawl is running already
        BadCity,    // the first entry has no "@" (removed; the crawl stopped again)
        NoScriptLibrary,  // libs/jqlite missing, unreadable or empty (startRefusal())
    };
    // The start sequence: keyword, checks, cookies cleared, per-crawl reset, the timer,
    // the first city and its page.
    StartResult start();
    // Why the last start was refused for a reason the user must fix outside the program
    // (shown on the status line and in the run log); empty after a start that ran.
    QString startRefusal() const { return startRefusal_; }

    // Continues a kept crawl (crawlkeeper.h): its keyword and filter choices replace the
    // settings' (the other settings stay); the city in progress is walked again from its
    // first page, then the kept queue; the kept unfinished paths are queued again with
    // their own city and keyword, and the finished ones go into the done list, so they
    // are never fetched again. Otherwise the start sequence of start().
    StartResult resume(const KeptCrawl& kept);

    // The stop sequence: timer off, blank page, per-crawl reset, the user's proxy
    // settings reset. Fetches already running still deliver their rows.
    void stop();

    // One tick of the crawl (the timer calls it). A tick that arrives while one is still
    // running, or while a proxy switch is under way, is skipped (switchgate.h).
    void tick();

    // The per-crawl reset: detail queue and lists emptied, step and stamps back to start.
    void clearOrInit();

    // Navigates the crawler browser's main frame to "about:blank".
    void closeBrowserWindow();

    // Empties the grid, the counter and the store. Refused (false) while collecting.
    bool clearData();

    // A page text with embedded merchant data, taken as a row of the current crawl.
    void processFromHtml(const QString& src);

    bool collecting() const { return collecting_; }

    // The run report of the crawl running or last run, with its counts as they grow.
    RunReportCollector& report() { return *report_; }
    // The proxy in use, failures since the last switch, switches in this crawl.
    ProxyHealth& proxyHealth() { return *proxyHealth_; }
    // Where the crawl is kept for resume(): by default tables in the store's file
    // (SqliteCrawlKeeper). setKeeper() puts another in its place (before a crawl starts).
    CrawlKeeper& keeper() { return *keeper_; }
    void setKeeper(std::unique_ptr<CrawlKeeper> keeper);
    ResumeRecorder& resumeRecorder() { return *recorder_; }
    qint64 successCount() const { return pipeline_.count(); }
    ResultGrid& grid() { return grid_; }
    RowStore& store() { return *store_; }
    // The store's address as given (the dwz.db path or a postgresql:// URL).
    const QString& storeAddress() const { return storeAddress_; }
    // The waiting rows of a server store (flush them with a back-off); null for a file.
    BufferedStore* bufferedStore() { return buffered_; }
    QTimer& timer() { return timer_; }

    // CrawlConsole.
    void log(const QString& str) override;
    void logSys(const QString& str) override;
    void logSysReg(const QString& str) override;
    bool syslogEnabled() const override;
    void setStatusLine(const QString& text) override;
    void setStatusLine2(const QString& text) override;
    void stopCollecting() override;
    QString proxyPageUrl() const override;
    void addRowToTable(const QString& title, const QString& pMobile, const QString& address, const QString& zone,
                       const QString& industry, const QString& url) override;
    void cityTaken() override;

signals:
    // After the per-crawl reset (and, for resume(), with the kept paths already in the
    // detail queue and the done list), before the first city starts.
    void crawlStarted(const QString& keyword, bool resumed);
    // `ranOut`: the last city was handed over (the crawl walked every city); false when
    // it was stopped (stop(), the stop button, Ctrl-C, a time limit).
    void crawlStopped(bool ranOut);
    // Every city taken from the queue starts once and ends once: at the hand-over to
    // the next city, or when the crawl stops.
    void cityStarted(const QString& code, const QString& name, const QString& keyword);
    void cityEnded(const QString& code, const QString& name, qu::CityEnd end);
    void statusLine(const QString& text);   // first status line: city and keyword, "已完成"
    void statusLine2(const QString& text);  // second status line: proxy and intake notices
    void runLogLine(const QString& text);   // only while settings().runLog
    // A row the store inserted; `count` is the success counter after it.
    void rowAccepted(const qu::MerchantRecord& record, qint64 count);
    // A row that was not counted (a store failure is a storeError instead).
    // `city` and `keyword`: those of the crawl the row's detail link was gathered for.
    void rowDropped(qu::RowDrop reason, const QString& title, const QString& city, const QString& keyword);
    // The success counter changed other than by an accepted row (start-up, clear).
    void countChanged(qint64 count);
    // `city` and `keyword`: of the row the store failed to take (empty for other failures).
    void storeError(const QString& message, const QString& city, const QString& keyword);

private:
    struct City {
        QString code;
        QString name;
    };
    StartResult startWith(const KeptCrawl* kept);
    void stopWith(bool ranOut);
    void beginCity();
    void endCity(CityEnd end);
    void resetUserProxy();

    CrawlSettings settings_;
    QString startRefusal_;
    CrawlEnv env_;
    SystemProxy* systemProxy_ = nullptr;
    ResultGrid grid_;
    QString storeAddress_;
    BufferedStore* buffered_ = nullptr;  // store_ when it is a server store (set while store_ is made)
    std::unique_ptr<RowStore> store_;
    RowPipeline pipeline_;
    std::unique_ptr<SwitchGate> gate_;
    std::unique_ptr<TOBJMeituan> machine_;
    QTimer timer_;
    std::optional<City> city_;  // the city being crawled
    std::optional<CityEnd> handOverReason_;  // told by the watchdog for the coming hand-over
    std::unique_ptr<RunReportCollector> report_;
    std::unique_ptr<ProxyHealth> proxyHealth_;
    std::unique_ptr<CrawlKeeper> keeper_;      // outlives the recorder that writes to it
    std::unique_ptr<ResumeRecorder> recorder_;
    bool collecting_ = false;
    bool inTick_ = false;
    // The rows counted later (openStore(true)): the thread's way back, and which count is
    // still wanted.
    struct CountReply;
    std::shared_ptr<CountReply> countReply_;
    quint64 countGeneration_ = 0;
    bool countPending_ = false;
    void countArrived(quint64 generation, qint64 rows, const QString& error);
};

} // namespace qu
