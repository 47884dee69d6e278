#include "crawlsession.h"

#include "crawler/crawlstate.h"
#include "crawler/stepmachine.h"
#include "crawler/systemproxy.h"
#include "records/bufferedstore.h"
#include "records/intake.h"
#include "records/store.h"
#include "session/switchgate.h"
#include "session/proxyhealth.h"
#include "session/resumerecorder.h"
#include "session/runreportcollector.h"
#include "session/sqlitecrawlkeeper.h"
#include "sites/crawledsite.h"
#include "util/textutil.h"
#include "util/tickclock.h"

#include <QMetaObject>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace qu {

namespace {

QString cityLine(const CrawlState& s)
{
    return QStringLiteral("正在采集 ") + s.CrawlCityName + QLatin1Char(' ') + s.CrawlKeyword;
}

QString errorText(const std::exception& e)
{
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

} // namespace

namespace {

std::unique_ptr<RowStore> sessionStore(const QString& address, BufferedStore*& buffered)
{
    std::unique_ptr<RowStore> store = openStore(address);
    if (!isServerStoreUrl(address))
        return store;
    auto wrapped = std::make_unique<BufferedStore>(std::move(store));
    buffered = wrapped.get();
    return wrapped;
}

} // namespace

// The way back of a count made on another thread; the session clears the receiver
// (under the lock) before it goes, so nothing is posted to a deleted session.
struct CrawlSession::CountReply {
    std::mutex m;
    CrawlSession* receiver = nullptr;  // guarded by m
};

CrawlSession::CrawlSession(const QString& storeAddress, QObject* parent)
    : QObject(parent), storeAddress_(storeAddress), store_(sessionStore(storeAddress, buffered_)),
      pipeline_(grid_, *store_)
{
    timer_.setInterval(TickMs);
    connect(&timer_, &QTimer::timeout, this, &CrawlSession::tick);
    // The watchdog tells why it hands over just before it does; the hand-over then ends
    // the city (cityTaken) or, after the last city, the crawl (stopCollecting).
    connect(&crawlEvents(), &CrawlEvents::cityHandOver, this, [this](CityEnd reason) {
        if (collecting_)
            handOverReason_ = reason;
    });
    // Observers of the session's own making, connected first so that they have counted
    // an event before any other observer hears of it.
    report_ = std::make_unique<RunReportCollector>(*this);
    proxyHealth_ = std::make_unique<ProxyHealth>(*this);
    // A server store's crawls are the job queue's (records/jobqueue.h): nothing kept here.
    if (isServerStoreUrl(storeAddress))
        keeper_ = std::make_unique<NoCrawlKeeper>();
    else
        keeper_ = std::make_unique<SqliteCrawlKeeper>(storeAddress);
    recorder_ = std::make_unique<ResumeRecorder>(*this, *keeper_);
}

void CrawlSession::setKeeper(std::unique_ptr<CrawlKeeper> keeper)
{
    recorder_.reset();
    keeper_ = std::move(keeper);
    recorder_ = std::make_unique<ResumeRecorder>(*this, *keeper_);
}

CrawlSession::~CrawlSession()
{
    if (countReply_) {
        std::lock_guard<std::mutex> g(countReply_->m);
        countReply_->receiver = nullptr;
    }
    timer_.stop();
    machine_.reset();
    if (gate_)
        gate_->drop();
    // Leave the user's proxy settings as they were before the crawl.
    resetUserProxy();
}

void CrawlSession::wire(const CrawlEnv& env, SystemProxy* systemProxy)
{
    machine_.reset();
    // The crawl's calls to the browser and its fetch starts wait for a proxy switch under way.
    gate_ = std::make_unique<SwitchGate>(env.browser, env.fetcher, env.proxy);
    env_ = env;
    env_.console = this;
    if (env.browser)
        env_.browser = gate_.get();
    if (env.fetcher)
        env_.fetcher = gate_.get();
    systemProxy_ = systemProxy;
    if (env_.browser && env_.fetcher && env_.proxy)
        machine_ = std::make_unique<TOBJMeituan>(env_);
}

bool CrawlSession::openStore(bool countLater)
{
    std::function<qint64()> count;
    try {
        store_->initDB();
        const ResultGrid::BulkChange reload(grid_);  // the window's grid lays itself out once
        if (auto* file = dynamic_cast<DBconn*>(store_.get())) {
            file->recoverData(0, ResultGrid::MaxRowCount, grid_);
            if (countLater)
                count = file->countAsOfNow();
        } else {
            for (const MerchantRecord& r : store_->readRows(0, ResultGrid::MaxRowCount))
                grid_.appendRow(r.title, r.mobile, r.phone, r.address, r.city, r.keyword, r.url);
        }
        if (!count)
            pipeline_.setCount(store_->getTotalCountDitudata());
    } catch (const std::exception& e) {
        emit storeError(errorText(e), QString(), QString());
        return false;
    }
    if (!count) {
        emit countChanged(pipeline_.count());
        return true;
    }
    pipeline_.setCount(0);
    const quint64 generation = ++countGeneration_;
    countPending_ = true;
    if (!countReply_) {
        countReply_ = std::make_shared<CountReply>();
        countReply_->receiver = this;
    }
    auto reply = countReply_;
    try {
        std::thread([reply, count, generation] {
            qint64 rows = 0;
            QString error;
            try {
                rows = count();
            } catch (const std::exception& e) {
                error = errorText(e);
            }
            std::lock_guard<std::mutex> g(reply->m);
            if (reply->receiver)
                QMetaObject::invokeMethod(
                    reply->receiver,
                    [receiver = reply->receiver, generation, rows, error] { receiver->countArrived(generation, rows, error); },
                    Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: counted here.
        qint64 rows = 0;
        QString error;
        try {
            rows = count();
        } catch (const std::exception& e) {
            error = errorText(e);
        }
        countArrived(generation, rows, error);
    }
    return true;
}

void CrawlSession::countArrived(quint64 generation, qint64 rows, const QString& error)
{
    if (generation != countGeneration_)
        return;  // the store was emptied since
    countPending_ = false;
    if (!error.isEmpty()) {
        emit storeError(error, QString(), QString());
        return;
    }
    pipeline_.setCount(rows + pipeline_.count());
    emit countChanged(pipeline_.count());
}

void CrawlSession::setSettings(const CrawlSettings& settings)
{
    settings_ = settings;
    if (!settings_.cities.isEmpty())
        crawlState().CityQueue = settings_.cities;
}

CrawlSession::StartResult CrawlSession::start() { return startWith(nullptr); }

CrawlSession::StartResult CrawlSession::resume(const KeptCrawl& kept)
{
    if (collecting_)
        return StartResult::Running;
    settings_.keyword = kept.keyword;
    settings_.dropNoContact = kept.dropNoContact;
    settings_.dropLandlineOnly = kept.dropLandlineOnly;
    crawlState().CityQueue = kept.citiesToWalk();
    return startWith(&kept);
}

CrawlSession::StartResult CrawlSession::startWith(const KeptCrawl* kept)
{
    // A running crawl keeps the keyword it started with.
    if (collecting_)
        return StartResult::Running;
    CrawlState& s = crawlState();
    s.CrawlKeyword = trimKeyword(settings_.keyword);
    if (!s.CityQueue || s.CityQueue->isEmpty())
        return StartResult::NoCity;
    if (s.CrawlKeyword.isEmpty())
        return StartResult::NoKeyword;
    // The crawler browser prepares every page with the script library; without it no
    // step ever moves and the watchdog would reload forever.
    startRefusal_ = scriptLibraryProblem();
    if (!startRefusal_.isEmpty()) {
        emit statusLine(startRefusal_);
        logSys(startRefusal_);
        return StartResult::NoScriptLibrary;
    }

    CrawlBrowser* browser = env_.browser;
    if (browser)
        browser->clearCookies();
    collecting_ = true;
    handOverReason_.reset();
    clearOrInit();
    if (kept) {
        s.DetailQueue = kept->unfinished;
        s.DetailDoneList = kept->finished;
        // The city in progress is walked again: its kept paths are queued already and
        // need not join the queue a second time when the walk reports them again.
        QStringList seen;
        const QString inProgress = kept->cityInProgress.section(QLatin1Char('@'), 1);
        for (const DetailEntry& e : kept->unfinished)
            if (e.city == inProgress && e.keyword == s.CrawlKeyword)
                seen << e.path;
        s.DetailSeenList = seen;
    }
    emit crawlStarted(s.CrawlKeyword, kept != nullptr);
    if (browser && browser->exists())
        s.CrawlSource = SourceTag;  // the crawler browser prepares pages of this source
    timer_.start();
    try {
        takeNextCity();
    } catch (const CityEntryError&) {
        // The picker and the batch mode only produce code@name entries.
        stopWith(false);
        return StartResult::BadCity;
    }
    beginCity();
    emit statusLine(cityLine(s));
    logSys(QStringLiteral("正在打开") + s.CrawlCityUrl);
    if (browser)
        browser->loadUrl(s.CrawlCityUrl);
    return StartResult::Started;
}

void CrawlSession::stop() { stopWith(false); }

void CrawlSession::stopWith(bool ranOut)
{
    timer_.stop();
    const bool wasCollecting = collecting_;
    collecting_ = false;
    emit statusLine(QStringLiteral("已完成"));
    emit statusLine2(QString());
    if (gate_)
        gate_->drop();
    closeBrowserWindow();
    clearOrInit();
    resetUserProxy();
    endCity(ranOut && handOverReason_ ? *handOverReason_ : CityEnd::Stopped);
    handOverReason_.reset();
    if (wasCollecting)
        emit crawlStopped(ranOut);
}

void CrawlSession::tick()
{
    // A tick that comes while a proxy switch is under way is skipped: the crawl goes on
    // once it has ended, as when the switch held the main thread.
    if (!machine_ || inTick_ || gate_->switching())
        return;
    inTick_ = true;
    machine_->process();
    inTick_ = false;
}

void CrawlSession::clearOrInit()
{
    CrawlState& s = crawlState();
    if (s.DetailQueue)
        s.DetailQueue->clear();
    if (s.DetailSeenList)
        s.DetailSeenList->clear();
    if (s.DetailDoneList)
        s.DetailDoneList->clear();
    else
        s.DetailDoneList.emplace();
    s.CurrentStep = Step::CityLoading;
    s.LastProgressTick = 0;
    s.LastFetchTick = 0;
}

void CrawlSession::closeBrowserWindow()
{
    if (env_.browser)
        env_.browser->loadUrl(QStringLiteral("about:blank"));
}

bool CrawlSession::clearData()
{
    if (collecting_)
        return false;
    grid_.empty();
    pipeline_.setCount(0);
    ++countGeneration_;  // a count still on its way counted the rows now gone
    countPending_ = false;
    emit countChanged(0);
    try {
        store_->clearData();
    } catch (const std::exception& e) {
        emit storeError(errorText(e), QString(), QString());
    }
    return true;
}

void CrawlSession::processFromHtml(const QString& src)
{
    const auto parsed = parseMerchantJson(src);
    if (!parsed)
        return;
    log(QStringLiteral("processFromHtml setDataRow:") + parsed->name + QStringLiteral(" ") + parsed->phone +
        QStringLiteral(" ") + parsed->address);
    if (!parsed->name.isEmpty())
        addRowToTable(parsed->name, parsed->phone, parsed->address, crawlState().CrawlCityName,
                      crawlState().CrawlKeyword, QString());
}

void CrawlSession::beginCity()
{
    const CrawlState& s = crawlState();
    city_ = City{s.CrawlCityCode, s.CrawlCityName};
    emit cityStarted(s.CrawlCityCode, s.CrawlCityName, s.CrawlKeyword);
}

void CrawlSession::endCity(CityEnd end)
{
    if (!city_)
        return;
    const City ended = *city_;
    city_.reset();
    emit cityEnded(ended.code, ended.name, end);
}

void CrawlSession::resetUserProxy()
{
    // The flag itself stays set: a later stop resets the settings again.
    if (crawlState().SystemProxyEngaged && systemProxy_)
        systemProxy_->setSystemProxy(QString(), QString(), QStringLiteral("1"), false);
}

// ---------------------------------------------------------------------------------------
// CrawlConsole

void CrawlSession::log(const QString&) {}
void CrawlSession::logSysReg(const QString&) {}

void CrawlSession::logSys(const QString& str)
{
    if (settings_.runLog)
        emit runLogLine(str);
}

bool CrawlSession::syslogEnabled() const { return settings_.runLog; }
void CrawlSession::setStatusLine(const QString& text) { emit statusLine(text); }
void CrawlSession::setStatusLine2(const QString& text) { emit statusLine2(text); }
void CrawlSession::stopCollecting() { stopWith(true); }
QString CrawlSession::proxyPageUrl() const { return settings_.proxyPageUrl; }

void CrawlSession::addRowToTable(const QString& title, const QString& pMobile, const QString& address,
                                 const QString& zone, const QString& industry, const QString& url)
{
    // Liveness stamp for the crawl watchdog, whatever becomes of the row.
    crawlState().LastProgressTick = tickNow();
    IntakeControls filters;
    filters.dropNoContact = settings_.dropNoContact;
    filters.dropLandlineOnly = settings_.dropLandlineOnly;
    const RowResult r = pipeline_.take(IntakeFields{title, pMobile, address, zone, industry, url}, filters);
    if (r.statusLine2)
        emit statusLine2(*r.statusLine2);
    if (!r.storeError.isEmpty())
        emit storeError(r.storeError, zone, industry);
    if (r.stored)
        emit rowAccepted(r.record, pipeline_.count());
    else if (r.drop)
        emit rowDropped(*r.drop, r.shown ? r.record.title : trimText(title), zone, industry);
}

void CrawlSession::cityTaken()
{
    endCity(handOverReason_.value_or(CityEnd::Finished));
    handOverReason_.reset();
    beginCity();
}

} // namespace qu
