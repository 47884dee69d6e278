#pragma once
// Fetch bookkeeping: what the main thread does with the outcome of one detail fetch.
//
// A finished fetch ends in deliverResult (a page was parsed) or deliverError (the fetch
// failed); both run on the main thread while the fetch's worker waits. They decide
// whether the path is finished (DetailDoneList, pruned from the DetailQueue at the next
// tick) or stays queued for another pass, count failures, and after more than 12
// failures since the last success slow the dispatch to one fetch per tick, switch the
// detail-fetch proxy and drop the shared cookie.
//
// Everything here except randomUserAgent/randomBetween is main-thread only and works on
// qu::crawlState(); calls out go through env.console (addRowToTable, logSysReg) and
// env.proxy (switchProxy); both must be set.
#include "crawler/ports.h"

#include <QString>

namespace qu {

// What one fetch found. mtitle empty: no merchant name on the page.
struct FetchResult {
    QString murl;    // DetailQueue path (or SiteHomeUrl, which never gets here)
    QString mtitle;
    QString maddr;
    QString mphone;
    QString city;     // of the crawl the path was collected for (its DetailEntry)
    QString keyword;  // likewise
    // The fetch failed in a way asking again cannot change (a body too large to be a
    // detail page, a redirect loop): the path is finished without a row.
    bool unusable = false;
};

// A parsed page: a row for intake when it has a name, else a failure without message.
// The row goes to console->addRowToTable under the result's own city and keyword (not
// the ones current now), with url "https://" + SiteHost + "/" + murl. An exception thrown by intake propagates
// (after the path may already stand in DetailDoneList); handOverFetch turns it into
// deliverError.
void deliverResult(const CrawlEnv& env, const FetchResult& result);

// A failed fetch: fetchFailed(murl, msg, unusable).
void deliverError(const CrawlEnv& env, const QString& murl, const QString& msg, bool unusable = false);

// The hand-over of one fetch as the worker sees it: deliverError when `errorMessage` is
// not empty, else deliverResult, whose exception (std::exception or any other) comes
// back as deliverError with its message. Never throws.
void handOverFetch(const CrawlEnv& env, const FetchResult& result, const QString& errorMessage);

// Bookkeeping for a fetch that gave no row; `message` is empty for a page without a
// name. 404, an unusable answer (FetchResult::unusable) and unknown path prefixes (once
// some prefix succeeded) finish the path; any other failure leaves it queued for the
// next pass.
void fetchFailed(const CrawlEnv& env, const QString& path, const QString& message, bool unusable = false);

// Records the first path segment of a successful path in GoodPathPrefixes.
void notePathPrefix(const QString& path);

// Appends the path to DetailDoneList (created when absent) unless already there.
void markDetailDone(const QString& path);

// Text before the first "/" of the path; empty when it has none.
QString pathPrefix(const QString& path);

// "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/"
// + randomBetween(30, 70) + three times ("." + 0..9999) + " Safari/537." +
// randomBetween(1, 36). Thread-safe.
QString randomUserAgent();

// a + (r mod (b - a + 1)) with r uniform in 0 .. b-1 (so for (30, 70) the values 30..58
// are twice as likely as the rest). Requires b >= 1 and b >= a. Thread-safe.
int randomBetween(int a, int b);

} // namespace qu
