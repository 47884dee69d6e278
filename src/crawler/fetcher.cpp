#include "fetcher.h"

#include "crawler/crawlstate.h"
#include "crawler/httpclient.h"
#include "sites/crawledsite.h"

#include <QMetaObject>
#include <QStringDecoder>
#include <QThread>
#include <QSet>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace qu {

// Shared by the hub and its workers; outlives the hub while a worker holds it.
struct FetchHub::Core {
    std::mutex m;
    std::condition_variable cv;     // a hand-over ran, a fetch or a worker ended
    std::condition_variable jobCv;  // a fetch waits for a worker, or the hub closed
    QObject* receiver = nullptr;  // the hub; null once shut down (guarded by m)
    bool closed = false;          // guarded by m
    int running = 0;              // accepted and not ended, waiting ones included (guarded by m)
    int threads = 0;              // worker threads alive (guarded by m)
    int busy = 0;                 // workers running a fetch (guarded by m)
    std::deque<DetailEntry> waiting;  // accepted, no worker yet (guarded by m)
    QSet<QString> active;             // paths of the accepted fetches not ended (guarded by m)
    std::atomic<bool> abort{false};
    CrawlEnv env;                 // main thread only
};

namespace {

// Posts the hand-over to the main thread and waits until it ran there or the hub shut
// down. The result is delivered at most once.
void handOver(const std::shared_ptr<FetchHub::Core>& core, const FetchResult& result, const QString& message)
{
    struct Ticket {
        bool done = false;  // guarded by core->m
    };
    auto ticket = std::make_shared<Ticket>();
    std::unique_lock<std::mutex> lock(core->m);
    if (core->closed)
        return;
    // Posted while holding the lock: shutdown() clears the receiver under the same lock
    // before the hub can be destroyed, and Qt drops events of a deleted receiver.
    QMetaObject::invokeMethod(
        core->receiver,
        [core, ticket, result, message] {
            {
                std::lock_guard<std::mutex> g(core->m);
                if (core->closed)
                    return;
            }
            handOverFetch(core->env, result, message);
            {
                std::lock_guard<std::mutex> g(core->m);
                ticket->done = true;
            }
            core->cv.notify_all();
        },
        Qt::QueuedConnection);
    core->cv.wait(lock, [&] { return ticket->done || core->closed; });
}

// The page as text. The site's pages are UTF-8 whatever their label says (a label can be
// wrong: a page labelled GBK that is UTF-8 reads as UTF-8). UTF-16 alone is taken at its
// word, by label or byte-order mark: read as UTF-8 it would have a NUL after every
// letter and yield nothing. Invalid sequences of either read as U+FFFD; lone UTF-16
// surrogates stay in the text and become U+FFFD in what the patterns take out of it.
QString pageText(const HttpResponse& r)
{
    const QByteArray type = r.contentType.toLower();
    const bool utf16Label = type.contains("charset=utf-16") || type.contains("charset=\"utf-16");
    const bool utf16Mark = r.body.startsWith("\xFF\xFE") || r.body.startsWith("\xFE\xFF");
    if (utf16Label)
        return decodeBody(r);
    if (utf16Mark)
        return QStringDecoder(QStringDecoder::Utf16).decode(r.body);
    return QString::fromUtf8(r.body);
}

} // namespace

QList<CookiePair> cookiePairs(const QString& cookieText)
{
    QList<CookiePair> out;
    for (const QString& piece : cookieText.split(QLatin1Char(';'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QByteArray name = piece.left(eq).trimmed().toUtf8();
        if (!name.isEmpty())
            out.append({name, piece.mid(eq + 1).trimmed().toUtf8()});
    }
    return out;
}

QString renewedCookie(const QList<CookiePair>& sent, const QList<CookiePair>& jar)
{
    const auto valueIn = [&jar](const QByteArray& name) -> const QByteArray* {
        for (const CookiePair& c : jar)
            if (c.first == name)
                return &c.second;
        return nullptr;
    };
    QStringList pairs;
    QSet<QByteArray> names;
    for (const CookiePair& c : sent) {
        const QByteArray* v = valueIn(c.first);
        if (v && !names.contains(c.first)) {
            pairs << QString::fromUtf8(c.first + '=' + *v);
            names.insert(c.first);
        }
    }
    for (const CookiePair& c : jar) {
        if (!names.contains(c.first)) {
            pairs << QString::fromUtf8(c.first + '=' + c.second);
            names.insert(c.first);
        }
    }
    return pairs.join(QStringLiteral("; "));
}

// ---------------------------------------------------------------------------------

FetchHub::FetchHub(CrawlEnv env, QObject* parent)
    : QObject(parent), env_(env), core_(std::make_shared<Core>())
{
    core_->receiver = this;
    core_->env = env;
}

FetchHub::~FetchHub() { shutdown(); }

namespace {

// A worker thread: takes waiting fetches one after the other; ends when none has come
// for a while, or when the hub closes.
void workerLoop(const std::shared_ptr<FetchHub::Core>& core)
{
    std::unique_lock<std::mutex> lock(core->m);
    for (;;) {
        if (core->waiting.empty() && !core->closed) {
            // Kept a little past its last fetch: at five starts a tick a worker is
            // usually asked again within a second.
            core->jobCv.wait_for(lock, std::chrono::milliseconds(FetchHub::WorkerIdleMs),
                                 [&] { return !core->waiting.empty() || core->closed; });
        }
        if (core->closed || core->waiting.empty())
            break;
        const DetailEntry entry = core->waiting.front();
        core->waiting.pop_front();
        ++core->busy;
        lock.unlock();
        {
            FetchMeituanThread worker(core, entry);
            worker.Execute();
        }
        lock.lock();
        core->active.remove(entry.path);
        --core->busy;
        --core->running;
        core->cv.notify_all();
    }
    --core->threads;
    core->cv.notify_all();
}

} // namespace

void FetchHub::startFetch(const DetailEntry& entry)
{
    std::unique_lock<std::mutex> lock(core_->m);
    if (core_->closed)
        return;
    // running = fetches on a worker + waiting ones (some of which a worker is about to take).
    // A path is fetched once at a time. The crawl's passes over its queue come round to a
    // path again while a slow fetch of it still runs; a second request would only cost
    // the site's patience (its answer is the same) and a slot of the pool.
    if (core_->active.contains(entry.path)) {
        lock.unlock();
        if (env_.console)
            env_.console->log(QStringLiteral("already being fetched: ") + entry.path);
        return;
    }
    if (core_->running >= MaxTransfers + MaxWaiting) {
        lock.unlock();
        if (env_.console)
            env_.console->log(QStringLiteral("fetches all busy, later: ") + entry.path);
        return;
    }
    core_->waiting.push_back(entry);
    core_->active.insert(entry.path);
    ++core_->running;
    // Every worker not running a fetch takes one waiting; start another only when the
    // waiting ones outnumber them.
    const int free = core_->threads - core_->busy;
    if (free >= static_cast<int>(core_->waiting.size()) || core_->threads >= MaxTransfers) {
        core_->jobCv.notify_one();
        return;
    }
    ++core_->threads;
    try {
        std::thread([core = core_] { workerLoop(core); }).detach();
    } catch (const std::system_error&) {
        // No thread available: a running worker takes it later; with none, it is given
        // back (the path stays queued and is dispatched again on a later pass).
        --core_->threads;
        if (core_->threads == 0) {
            core_->waiting.pop_back();
            core_->active.remove(entry.path);
            --core_->running;
            return;
        }
    }
    core_->jobCv.notify_one();
    return;
}

bool FetchHub::shutdown(int waitMs)
{
    std::unique_lock<std::mutex> lock(core_->m);
    core_->closed = true;
    core_->receiver = nullptr;
    core_->abort = true;
    core_->running -= static_cast<int>(core_->waiting.size());
    for (const DetailEntry& dropped : core_->waiting)
        core_->active.remove(dropped.path);
    core_->waiting.clear();
    core_->cv.notify_all();
    core_->jobCv.notify_all();
    return core_->cv.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [this] { return core_->running == 0 && core_->threads == 0; });
}

int FetchHub::running() const
{
    std::lock_guard<std::mutex> lock(core_->m);
    return core_->running;
}

int FetchHub::transfers() const
{
    std::lock_guard<std::mutex> lock(core_->m);
    return core_->busy;
}

int FetchHub::workers() const
{
    std::lock_guard<std::mutex> lock(core_->m);
    return core_->threads;
}

// ---------------------------------------------------------------------------------

FetchMeituanThread::FetchMeituanThread(std::shared_ptr<FetchHub::Core> core, const DetailEntry& entry)
    : murl(entry.path), mcity(entry.city), mkeyword(entry.keyword), core_(std::move(core))
{
}

void FetchMeituanThread::Execute()
{
    if (core_->abort)
        return;
    bool deliver = true;
    try {
        deliver = fetchAndParse();
    } catch (const std::exception& e) {
        msg = QString::fromUtf8(e.what());
        if (msg.isEmpty())
            msg = QStringLiteral("Unknown error");
        outcome = FetchOutcome::NetworkError;
    }
    if (core_->abort)
        return;
    if (murl != site().SiteHomeUrl()) {
        // Posted under the hub's lock, like the hand-over: the workers' posts to the main
        // thread's event queue go one at a time through a lock ThreadSanitizer sees (Qt's
        // own lock of that queue is invisible to it).
        std::unique_lock<std::mutex> lock(core_->m, std::defer_lock);
        if (QThread::currentThread() != crawlEvents().thread())
            lock.lock();  // (on the events' own thread the signal is emitted at once, unlocked)
        crawlEvents().reportFetch(DetailEntry{murl, mcity, mkeyword}, outcome);
    }
    if (!deliver)
        return;
    handOver(core_, FetchResult{murl, mtitle, maddr, mphone, mcity, mkeyword, unusable}, msg);
}

bool FetchMeituanThread::fetchAndParse()
{
    const Site& s = site();
    const bool home = murl == s.SiteHomeUrl();

    HttpRequest req;
    req.url = home ? murl : s.detailFetchUrl(murl);
    req.cancel = &core_->abort;
    req.stallTimeoutMs = 6000;     // the read time-out
    req.connectTimeoutMs = 10000;
    // The whole fetch, however the bytes arrive: a server that sends a byte now and then
    // never trips the read time-out but must not hold a worker for good.
    req.totalTimeoutMs = 30000;
    req.maxRedirects = 10;
    // A detail page is well under 1 MiB; a longer answer is not one, and reading on would
    // only cost memory (the body, then its text, per running fetch).
    req.maxBodyBytes = 8 * 1024 * 1024;

    const CrawlState::Endpoint proxy = crawlState().httpProxy();
    if (!proxy.host.isEmpty()) {
        bool ok = false;
        const int port = proxy.port.toInt(&ok);
        if (!ok || port < 0 || port > 65535) {
            msg = QStringLiteral("'%1' is not a valid integer value").arg(proxy.port);
            outcome = FetchOutcome::NetworkError;
            return true;
        }
        req.proxyHost = proxy.host;
        req.proxyPort = port;
    }
    req.headers << QByteArray("Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8")
                << QByteArray("Accept-Language: zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7")
                << ("User-Agent: " + randomUserAgent().toUtf8());
    // The shared cookie goes into the fetch's cookie store rather than into a header
    // line, so that it follows redirects to other ports, hosts and schemes of the site
    // (and goes nowhere else).
    const QList<CookiePair> sent = cookiePairs(crawlState().sharedCookie());
    req.cookies = sent;
    req.cookieDomains = s.cookieDomains();

    const HttpResponse r = httpGet(req);
    if (!r.ok) {
        msg = r.error;
        unusable = r.unusable;
        outcome = r.status == 404 ? FetchOutcome::NotFound
                : r.timedOut      ? FetchOutcome::Timeout
                                  : FetchOutcome::NetworkError;
        return true;
    }

    if (r.cookiesSet)
        crawlState().setSharedCookie(renewedCookie(sent, r.cookieJar));

    const QString body = pageText(r);
    if (isBlockedPage(body)) {
        crawlState().CookieRefreshCounter += 2;
        outcome = isShortPage(body) ? FetchOutcome::Short : FetchOutcome::Blocked;
        return false;
    }
    if (home)
        return false;

    const ParsedMerchant parsed = parseDetailPage(body);
    mtitle = parsed.name;
    maddr = parsed.address;
    mphone = parsed.phone;
    outcome = mtitle.isEmpty() ? FetchOutcome::NoName : FetchOutcome::Ok;
    return true;
}

} // namespace qu
