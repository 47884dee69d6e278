/*
 * Mirrors a running crawl into a CrawlKeeper by listening to the session's and the crawl events'
 * signals. A crawl start flushes what is pending and, unless the crawl was resumed, begins a new
 * kept crawl. City starts and gathered or finished detail paths build up in pending_, and a
 * zero-delay single-shot timer writes them as one update. A stop flushes and discards the kept
 * crawl only when the crawl ran out. Every keeper call goes through guarded, which turns an
 * exception into a false return and reports it once.
 */
#include "resumerecorder.h"

#include "crawler/crawlevents.h"
#include "session/crawlsession.h"

#include <exception>

namespace qu {

ResumeRecorder::ResumeRecorder(CrawlSession& session, CrawlKeeper& keeper, QObject* parent)
    : QObject(parent), session_(session), keeper_(keeper)
{
    // Single shot with no delay: however many changes arrive within one event, the restarted timer
    // fires once, after control returns to the loop.
    flushSoon_.setSingleShot(true);
    flushSoon_.setInterval(0);
    connect(&flushSoon_, &QTimer::timeout, this, &ResumeRecorder::flush);

    connect(&session, &CrawlSession::crawlStarted, this, [this](const QString& keyword, bool resumed) {
        flush();  // what is left of the previous crawl
        if (resumed)
            return;  // the kept crawl is the one that goes on
        // The city queue is read before any city starts, so the kept crawl holds the whole queue;
        // an absent queue is kept as empty.
        const CrawlState& st = crawlState();
        KeptCrawl k;
        k.keyword = keyword;
        k.dropNoContact = session_.settings().dropNoContact;
        k.dropLandlineOnly = session_.settings().dropLandlineOnly;
        k.cityQueue = st.CityQueue.value_or(QStringList{});
        k.started = QDateTime::currentDateTime();
        guarded([&] { keeper_.begin(k); });
    });
    connect(&session, &CrawlSession::cityStarted, this, [this](const QString& code, const QString& name) {
        pending_.cityInProgress = code + QLatin1Char('@') + name;
        pending_.cityQueue = crawlState().CityQueue.value_or(QStringList{});
        flushSoon_.start();
    });
    connect(&session, &CrawlSession::crawlStopped, this, [this](bool ranOut) {
        flush();
        if (ranOut)
            guarded([this] { keeper_.discard(); });
    });
    connect(&crawlEvents(), &CrawlEvents::detailGathered, this, [this](const DetailEntry& entry) {
        pending_.gathered << entry;
        flushSoon_.start();
    });
    connect(&crawlEvents(), &CrawlEvents::detailFinished, this, [this](const QString& path) {
        pending_.finished << path;
        flushSoon_.start();
    });
}

ResumeRecorder::~ResumeRecorder() { flush(); }

void ResumeRecorder::flush()
{
    flushSoon_.stop();
    if (pending_.empty())
        return;
    // Only a successful update empties pending_, so changes that failed are sent again together
    // with later ones.
    if (guarded([this] { keeper_.update(pending_); }))
        pending_ = KeptChanges{};
    // else kept for the next write
}

template <typename Call>
bool ResumeRecorder::guarded(Call call)
{
    try {
        call();
        // A success re-arms the report, so a failure after a good write is reported again.
        failedOnce_ = false;
        return true;
    } catch (const std::exception& e) {
        if (!failedOnce_)
            emit failed(QString::fromUtf8(e.what()));
        failedOnce_ = true;
        return false;
    }
}

} // namespace qu
