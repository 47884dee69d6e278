#pragma once
// Keeping an unfinished crawl so that it can continue after the program was killed, the
// machine rebooted or the user stopped it: the keyword and filter choices, the city queue
// and the city in progress, and every detail path the crawl gathered, each with its city
// and keyword and whether it is finished (will not be fetched again).
//
// CrawlKeeper is the storage behind it: SqliteCrawlKeeper keeps it in dwz.db (tables of
// its own beside the store's); another process-wide store can implement the same five
// calls. ResumeRecorder (resumerecorder.h) feeds a keeper from a crawl session's events;
// CrawlSession::resume() starts a crawl from what load() returns.
//
// Continuing walks the city in progress again from its first result page; the paths kept
// as finished are put into the done list first, so they are pruned unfetched, and the
// unfinished ones are queued again. Rows the store already holds are not stored twice
// anyway (the store's duplicate rules).
#include "crawler/crawlstate.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace qu {

struct KeptCrawl {
    QString keyword;
    bool dropNoContact = false;
    bool dropLandlineOnly = false;
    QString cityInProgress;   // "code@name" of the city being walked; empty before the first city
    QStringList cityQueue;    // "code@name" of the cities not yet started, in order
    DetailList unfinished;    // gathered, not finished, in gathering order
    QStringList finished;     // gathered and finished: never fetched again in this crawl
    QDateTime started;        // when the crawl started (first run)

    // The cities a continued crawl walks: the city in progress again, then the queue.
    QStringList citiesToWalk() const;
    // "北京、上海 等 5 个城市" style names of citiesToWalk(), for the question to the user.
    QString cityNames(int atMost = 5) const;
};

// What changed since the last update, in the order it happened within each list.
struct KeptChanges {
    std::optional<QString> cityInProgress;
    std::optional<QStringList> cityQueue;
    DetailList gathered;   // new paths (a path already kept keeps its first city and keyword)
    QStringList finished;  // paths now finished (gathered in this or an earlier update)
    bool empty() const { return !cityInProgress && !cityQueue && gathered.isEmpty() && finished.isEmpty(); }
};

class CrawlKeeper {
public:
    virtual ~CrawlKeeper() = default;
    // The kept crawl, or nothing when none is kept. Throws on a storage failure.
    virtual std::optional<KeptCrawl> load() = 0;
    // Keeps `crawl`, replacing whatever was kept.
    virtual void begin(const KeptCrawl& crawl) = 0;
    // Applies changes to the kept crawl (nothing when none is kept). One transaction:
    // all of it or none.
    virtual void update(const KeptChanges& changes) = 0;
    // Forgets the kept crawl (it finished, or the user declined to continue it).
    virtual void discard() = 0;
};

// Keeps nothing: load() finds no crawl.
class NoCrawlKeeper : public CrawlKeeper {
public:
    std::optional<KeptCrawl> load() override { return std::nullopt; }
    void begin(const KeptCrawl&) override {}
    void update(const KeptChanges&) override {}
    void discard() override {}
};

} // namespace qu
