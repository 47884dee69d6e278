#include "fetchbook.h"

#include "crawler/crawlevents.h"
#include "crawler/crawlstate.h"
#include "sites/crawledsite.h"
#include "util/tickclock.h"

#include <exception>
#include <random>

namespace qu {
namespace {

// Failures counted since the last success before the proxy is switched: the 13th
// switches, the 12th does not.
constexpr int MaxFetchFailures = 12;

std::mt19937& generator()
{
    // One generator per thread, seeded once from the system's entropy source.
    thread_local std::mt19937 gen{std::random_device{}()};
    return gen;
}

} // namespace

QString pathPrefix(const QString& path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

void markDetailDone(const QString& path)
{
    auto& done = crawlState().DetailDoneList;
    if (!done)
        done.emplace();
    if (!done->contains(path)) {  // exact, case-sensitive
        done->append(path);
        emit crawlEvents().detailFinished(path);
    }
}

void notePathPrefix(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString prefix = pathPrefix(path);
    QString& good = crawlState().GoodPathPrefixes;
    // An empty prefix is never "contained", so it is appended (a no-op on the text).
    if (good.isEmpty() || prefix.isEmpty() || !good.contains(prefix))
        good += prefix;
}

void fetchFailed(const CrawlEnv& env, const QString& path, const QString& message, bool unusable)
{
    CrawlState& st = crawlState();
    if (!message.isEmpty()) {
        if (env.console)
            env.console->logSysReg(path + QStringLiteral(" 遇到异常:") + message);
        st.FetchesPerTick = 1;
    }
    st.FetchErrorCount += 1;
    if (st.FetchErrorCount > MaxFetchFailures) {
        st.FetchesPerTick = 1;
        if (env.proxy)
            env.proxy->switchProxy(false);
        st.FetchErrorCount = 0;
        st.setSharedCookie(QString());
    }
    if (path.isEmpty())
        return;
    const QString prefix = pathPrefix(path);
    if (unusable || message.contains(QStringLiteral("404 Not Found"))) {
        markDetailDone(path);
    } else if (!st.GoodPathPrefixes.isEmpty() && (prefix.isEmpty() || !st.GoodPathPrefixes.contains(prefix))) {
        markDetailDone(path);
    }
    // Otherwise the path stays queued and is fetched again on a later pass.
}

void deliverResult(const CrawlEnv& env, const FetchResult& result)
{
    if (result.mtitle.isEmpty()) {
        fetchFailed(env, result.murl, QString());
        return;
    }
    notePathPrefix(result.murl);
    markDetailDone(result.murl);
    CrawlState& st = crawlState();
    env.console->addRowToTable(result.mtitle, result.mphone, result.maddr, result.city, result.keyword,
                               site().detailRowUrl(result.murl));
    st.FetchErrorCount = 0;
    st.CookieRefreshCounter = 0;
    st.FetchesPerTick = CrawlState::NormalFetchesPerTick;
    st.LastFetchTick = tickNow();
}

void deliverError(const CrawlEnv& env, const QString& murl, const QString& msg, bool unusable)
{
    fetchFailed(env, murl, msg, unusable);
}

void handOverFetch(const CrawlEnv& env, const FetchResult& result, const QString& errorMessage)
{
    QString msg = errorMessage;
    if (msg.isEmpty()) {
        try {
            deliverResult(env, result);
            return;
        } catch (const std::exception& e) {
            msg = QString::fromUtf8(e.what());
        } catch (...) {
            msg = QStringLiteral("Unknown error");
        }
        if (msg.isEmpty())
            msg = QStringLiteral("Unknown error");  // an empty message would count as "no name"
    }
    try {
        deliverError(env, result.murl, msg, result.unusable);
    } catch (...) {
        // The proxy switch or the trace failed: the bookkeeping is done as far as it got.
    }
}

int randomBetween(int a, int b)
{
    if (b < 1 || b < a)
        return a;
    std::uniform_int_distribution<int> draw(0, b - 1);
    const int r = draw(generator());
    return a + (r % (b - a + 1));
}

QString randomUserAgent()
{
    QString ua = QStringLiteral("Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/");
    ua += QString::number(randomBetween(30, 70));
    std::uniform_int_distribution<int> part(0, 9999);
    for (int i = 0; i < 3; ++i)
        ua += QLatin1Char('.') + QString::number(part(generator()));
    ua += QStringLiteral(" Safari/537.");
    ua += QString::number(randomBetween(1, 36));
    return ua;
}

} // namespace qu
