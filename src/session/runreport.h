#pragma once
// The run report: what one crawl got and what it missed, city by city. It answers "is
// this city complete?" without the user having to add up columns: a city is complete
// only when its walk finished and every detail link it gathered reached an end with a
// row (or a 404). A city handed over by the no-progress rule, stopped, or with links
// never fetched or given up after failures is marked incomplete, and says why.
//
// RunReport is plain data fed by plain calls (RunReportCollector, runreportcollector.h,
// feeds it from the crawl's events); it formats itself as JSON (batch --report), CSV
// (the window's save button) and a text table (the end of a batch run).
//
// Attribution: page counts, cookie refreshes and proxy switches go to the city being
// walked; fetches and rows go to the city their detail link was gathered for (a link
// gathered in one city may be fetched while the next one is walked), found by city name
// and keyword among this report's cities.
//
// Main thread only. Times are local date-times.
#include "crawler/crawlevents.h"
#include "session/rowpipeline.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace qu {

constexpr int kFetchOutcomes = 7;  // values of FetchOutcome
constexpr int kRowDrops = 5;       // values of RowDrop

struct CityReport {
    QString code;
    QString name;
    QString keyword;
    QDateTime started;
    QDateTime ended;             // invalid while the city is walked
    std::optional<CityEnd> end;  // empty while the city is walked

    int resultPages = 0;    // first pages of a result list (each search, each filter tag)
    int listPages = 0;      // result-list pages whose links were collected
    int linksGathered = 0;  // detail paths that joined the queue for this city
    int linksKnown = 0;     // of those, finished earlier in the crawl: not fetched again
    int linksCarried = 0;   // unfinished links a continued crawl took over from the kept one
    std::array<int, kFetchOutcomes> fetches{};  // detail fetches by FetchOutcome
    int rowsAccepted = 0;                       // stored and counted
    std::array<int, kRowDrops> drops{};         // rows not counted, by RowDrop
    int storeErrors = 0;                        // rows the store failed to take
    int cookieRefreshes = 0;
    int proxySwitches = 0;                      // both targets
    QStringList detailProxies;   // endpoints the detail fetches used while the city ran; "" = direct
    QStringList browserProxies;  // likewise for the browser
    int unfinished = 0;  // gathered links that have not reached an end (still queued or never fetched)
    int abandoned = 0;   // links given up after failures (not 404), without a row

    // A row for links a continued crawl took over for a city it does not walk again: only
    // their fetches count here; it has no walk, no pages and no end.
    bool carriedOver = false;

    int fetchesTotal() const;
    int dropsTotal() const;
    bool running() const { return !end.has_value() && !carriedOver; }
    // Ended by a finished walk, and every link ended with a row or a 404.
    bool complete() const;
    // "完整", "采集中", or "不完整：" with the reasons.
    QString verdict() const;
};

class RunReport {
public:
    // A new crawl: forgets everything. `resumed`: it continues a kept crawl.
    void crawlStarted(const QString& keyword, bool dropNoContact, bool dropLandlineOnly, bool resumed,
                      const QDateTime& at = QDateTime::currentDateTime());
    // Ends the city still running (Stopped) and stamps the end of the crawl.
    void crawlStopped(const QDateTime& at = QDateTime::currentDateTime());

    // `detailProxy`: the detail fetches' endpoint now ("" = direct).
    void cityStarted(const QString& code, const QString& name, const QString& keyword, const QString& detailProxy,
                     const QDateTime& at = QDateTime::currentDateTime());
    // A continued crawl (call after crawlStarted): the kept unfinished paths. Those of a
    // city in `walkNames` (the names of the cities this run walks) count for that city
    // when it starts; the others get a carried-over row of their city now.
    void carryOver(const DetailList& unfinished, const QStringList& walkNames);
    // Ends the city being walked, if any.
    void cityEnded(CityEnd end, const QDateTime& at = QDateTime::currentDateTime());

    void resultPage();
    void listPage();
    void cookieRefresh();
    void proxySwitch(bool toBrowser, const QString& endpoint);
    // A path finished earlier in the crawl (also one a continued crawl took over as
    // finished, see seedFinished) counts as already fetched: it is pruned unfetched.
    void linkGathered(const DetailEntry& entry);
    // A continued crawl: the paths it keeps as finished.
    void seedFinished(const QStringList& paths);
    void fetched(const DetailEntry& entry, FetchOutcome outcome);
    void pathFinished(const QString& path);
    void rowAccepted(const QString& city, const QString& keyword);
    void rowDropped(const QString& city, const QString& keyword, RowDrop reason);
    void storeError(const QString& city, const QString& keyword);

    const QList<CityReport>& cities() const { return cities_; }
    // The sum of every city (code and name empty; ended/end from the crawl).
    CityReport totals() const;
    const QString& keyword() const { return keyword_; }
    bool resumed() const { return resumed_; }
    const QDateTime& started() const { return started_; }
    const QDateTime& ended() const { return ended_; }
    bool empty() const { return cities_.isEmpty(); }

    // The report as the README documents it.
    QJsonObject toJson() const;
    // Header and one line per city, the columns of columnTitles(); UTF-8 with a byte-order
    // mark (spreadsheet programs then read the Chinese texts right).
    QByteArray toCsv() const;
    // A table for a terminal: aligned columns (a Chinese character counts two), a line
    // per city and a total line; incomplete cities are marked with "!".
    QString toTable() const;

    // Column titles of the window's table and the CSV, and a city's cells in that order.
    static QStringList columnTitles();
    static QStringList cells(const CityReport& city);

private:
    CityReport* current();
    CityReport* cityFor(const QString& name, const QString& keyword);

    QList<CityReport> cities_;
    int current_ = -1;  // index of the city being walked
    QString keyword_;
    bool dropNoContact_ = false;
    bool dropLandlineOnly_ = false;
    bool resumed_ = false;
    QDateTime started_;
    QDateTime ended_;
    QString browserProxy_;  // the browser's endpoint now ("" = direct)
    QString detailProxy_;   // the detail fetches' endpoint now
    // Gathered paths not yet finished -> the cities that gathered them.
    QHash<QString, QList<int>> open_;
    QHash<QString, FetchOutcome> lastOutcome_;  // of open paths
    DetailList carried_;  // kept paths waiting for their city to start
    QSet<QString> finished_;  // paths finished in this crawl
    void holdOpen(int index, const QString& path);
};

// Machine names used in the JSON report.
QString fetchOutcomeKey(FetchOutcome outcome);
QString rowDropKey(RowDrop drop);
QString cityEndKey(CityEnd end);

} // namespace qu
