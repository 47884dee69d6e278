/*
 * Connects a crawl session's signals and the crawl core's events to the matching RunReport calls,
 * all in the constructor, and emits changed() after each one. The report is the only state it
 * holds. When a resumed crawl starts, it also seeds the report from the crawl state: first the
 * paths kept as finished, then the kept detail queue, which is split by whether its city is still
 * in the city queue.
 */
#include "runreportcollector.h"

#include "crawler/crawlstate.h"
#include "session/crawlsession.h"

namespace qu {
namespace {

// City entries have the form "code@name", and section() returns the field after the first '@'. For
// example, "110100@北京" gives "北京", and an entry with no '@' gives an empty string.
QString nameOf(const QString& cityEntry) { return cityEntry.section(QLatin1Char('@'), 1, 1); }

} // namespace

RunReportCollector::RunReportCollector(CrawlSession& session, QObject* parent) : QObject(parent)
{
    CrawlSession* s = &session;
    // Wraps a counting callable in a slot that forwards the signal's arguments to it and only then
    // emits changed(). A listener therefore always sees the report with the event already counted.
    const auto counted = [this](auto&& count) {
        return [this, count](auto&&... args) {
            count(args...);
            emit changed();
        };
    };
    // The session is captured so the filter settings are read at the moment the crawl starts.
    connect(s, &CrawlSession::crawlStarted, this, counted([this, s](const QString& keyword, bool resumed) {
                report_.crawlStarted(keyword, s->settings().dropNoContact, s->settings().dropLandlineOnly, resumed);
                if (!resumed)
                    return;
                // The kept paths are in the queue already; the cities to walk are the
                // queue the first city is about to be taken from.
                const CrawlState& st = crawlState();
                // value_or turns a state field that was never set into an empty list, so a resumed
                // crawl with nothing kept seeds nothing.
                report_.seedFinished(st.DetailDoneList.value_or(QStringList{}));
                QStringList walk;
                for (const QString& c : st.CityQueue.value_or(QStringList{}))
                    walk << nameOf(c);
                report_.carryOver(st.DetailQueue.value_or(DetailList{}), walk);
            }));
    connect(s, &CrawlSession::crawlStopped, this, counted([this](bool) { report_.crawlStopped(); }));
    connect(s, &CrawlSession::cityStarted, this,
            counted([this](const QString& code, const QString& name, const QString& keyword) {
                // The detail endpoint is recorded as "host:port". An empty host stands for a
                // direct connection and is passed as an empty string.
                report_.cityStarted(code, name, keyword, crawlState().httpProxy().host.isEmpty()
                                                             ? QString()
                                                             : crawlState().httpProxy().host + QLatin1Char(':') +
                                                                   crawlState().httpProxy().port);
            }));
    connect(s, &CrawlSession::cityEnded, this,
            counted([this](const QString&, const QString&, CityEnd end) { report_.cityEnded(end); }));
    connect(s, &CrawlSession::rowAccepted, this,
            counted([this](const MerchantRecord& r, qint64) { report_.rowAccepted(r.city, r.keyword); }));
    connect(s, &CrawlSession::rowDropped, this,
            counted([this](RowDrop reason, const QString&, const QString& city, const QString& keyword) {
                report_.rowDropped(city, keyword, reason);
            }));
    connect(s, &CrawlSession::storeError, this,
            counted([this](const QString&, const QString& city, const QString& keyword) {
                // A store error that carries neither a city nor a keyword cannot be attributed to
                // any city row, so it is not counted.
                if (!city.isEmpty() || !keyword.isEmpty())
                    report_.storeError(city, keyword);
            }));

    CrawlEvents* e = &crawlEvents();
    connect(e, &CrawlEvents::resultPageLoaded, this, counted([this] { report_.resultPage(); }));
    connect(e, &CrawlEvents::listPageCollected, this, counted([this] { report_.listPage(); }));
    connect(e, &CrawlEvents::detailGathered, this,
            counted([this](const DetailEntry& entry) { report_.linkGathered(entry); }));
    connect(e, &CrawlEvents::detailFetched, this,
            counted([this](const DetailEntry& entry, FetchOutcome outcome) { report_.fetched(entry, outcome); }));
    connect(e, &CrawlEvents::detailFinished, this, counted([this](const QString& path) { report_.pathFinished(path); }));
    connect(e, &CrawlEvents::cookieRefreshed, this, counted([this] { report_.cookieRefresh(); }));
    connect(e, &CrawlEvents::proxySwitched, this, counted([this](bool toBrowser, const QString& endpoint) {
                report_.proxySwitch(toBrowser, endpoint);
            }));
}

} // namespace qu
