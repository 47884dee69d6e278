#include "proxypool.h"

#include "crawler/crawlevents.h"
#include "crawler/crawlstate.h"
#include "crawler/httpclient.h"
#include "crawler/systemproxy.h"
#include "util/textutil.h"
#include "util/tickclock.h"

#include <QMetaObject>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace qu {

QStringList proxyLines(const QString& text)
{
    // A plain scan, no regular expression: QRegularExpression refuses a text with a lone
    // surrogate (a list saved as UTF-16, cut in the middle of a pair), which would turn
    // the whole list into one unusable line.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

// The page request's state shared with its thread; outlives the pool while the thread
// runs.
struct ProxyPool::PageRequest {
    std::mutex m;
    QObject* receiver = nullptr;  // the pool's context; null once the pool is gone (guarded by m)
    std::atomic<bool> cancel{false};
};

ProxyPool::ProxyPool(CrawlConsole* console, SystemProxy* systemProxy, int pageTimeoutMs)
    : console_(console), systemProxy_(systemProxy), pageTimeoutMs_(pageTimeoutMs)
{
}

ProxyPool::~ProxyPool()
{
    if (request_) {
        std::lock_guard<std::mutex> g(request_->m);
        request_->receiver = nullptr;
        request_->cancel = true;
    }
}

void ProxyPool::whenSwitched(std::function<void()> then)
{
    if (!switching_) {
        then();
        return;
    }
    waiters_.push_back(std::move(then));
}

void ProxyPool::endSwitch()
{
    switching_ = false;
    request_.reset();
    std::vector<std::function<void()>> waiters;
    waiters.swap(waiters_);
    for (const auto& w : waiters) {
        w();
        if (switching_) {
            // A waiter started the next switch: the rest wait for that one.
            for (auto& rest : waiters)
                if (rest)
                    waiters_.push_back(std::move(rest));
            break;
        }
    }
}

void ProxyPool::switchProxy(bool toBrowser)
{
    CrawlState& st = crawlState();
    if (switching_)
        return;
    const QString address = trimText(console_->proxyPageUrl());
    if (address.isEmpty() && (!st.ProxyList || st.ProxyList->isEmpty()))
        return;
    if (st.LastProxySwitchTick != 0 && ticksSince(st.LastProxySwitchTick) < SwitchIntervalMs)
        return;
    console_->logSys(QStringLiteral("尝试查找IP2"));

    if (address.isEmpty()) {
        switching_ = true;
        applyNext(toBrowser);
        return;
    }

    const QString fetching = QStringLiteral("正在从设置的网页获取IP");
    console_->setStatusLine2(fetching);
    console_->logSys(fetching);
    console_->log(fetching);

    HttpRequest req;
    req.url = address;
    req.totalTimeoutMs = pageTimeoutMs_;
    req.connectTimeoutMs = pageTimeoutMs_;
    req.stallTimeoutMs = pageTimeoutMs_;
    auto request = std::make_shared<PageRequest>();
    request->receiver = &context_;
    req.cancel = &request->cancel;
    switching_ = true;
    request_ = request;
    try {
        std::thread([request, req, toBrowser, this] {
            const HttpResponse r = httpGet(req);
            const QString body = r.ok ? decodeBody(r) : QString();
            std::lock_guard<std::mutex> g(request->m);
            // Posted while holding the lock: the pool clears the receiver under the same
            // lock before it goes, and Qt drops the calls of a deleted receiver.
            if (request->receiver)
                QMetaObject::invokeMethod(
                    request->receiver, [this, toBrowser, r, body] { pageRead(toBrowser, r.ok, body, r.error); },
                    Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error& e) {
        request_.reset();
        pageRead(toBrowser, false, QString(), QString::fromUtf8(e.what()));
    }
}

void ProxyPool::pageRead(bool toBrowser, bool ok, const QString& body, const QString& error)
{
    CrawlState& st = crawlState();
    if (!ok) {
        const QString line = QStringLiteral("网址无法获取到IP:") + error;
        console_->logSysReg(line);
        console_->log(line);
    }
    if (body.contains(QStringLiteral("过期")) || body.contains(QStringLiteral("续费"))) {
        const QString expired = QStringLiteral("IP过期需要续费");
        console_->logSys(expired);
        console_->setStatusLine2(expired);
        endSwitch();
        return;
    }
    st.ProxyList = proxyLines(body);
    applyNext(toBrowser);
}

void ProxyPool::applyNext(bool toBrowser)
{
    CrawlState& st = crawlState();
    if (st.ProxyList && !st.ProxyList->isEmpty()) {
        console_->logSys(QStringLiteral("获取到") + QString::number(st.ProxyList->size()) + QStringLiteral("个IP"));
        const QString line = st.ProxyList->takeFirst();
        const QStringList pieces = splitText(line, QStringLiteral(":"));
        if (pieces.size() != 2) {
            endSwitch();
            return;
        }
        st.LastProxySwitchTick = tickNow();
        const QString host = trimText(pieces.at(0));
        const QString port = trimText(pieces.at(1));
        const QString endpoint = host + QStringLiteral(":") + port;
        if (toBrowser) {
            st.SystemProxyEngaged = true;
            if (systemProxy_)
                systemProxy_->setSystemProxy(host, port, QStringLiteral("1"), true);
            console_->log(QStringLiteral("ChangeProxy to ") + endpoint);
            const QString text = QStringLiteral("切换IP到 ") + endpoint;
            console_->setStatusLine2(text);
            console_->logSys(text);
            emit crawlEvents().proxySwitched(toBrowser, endpoint);
            // The switch ends once the crawler browser goes the new way.
            if (systemProxy_) {
                systemProxy_->whenApplied([this, alive = std::weak_ptr<int>(alive_)] {
                    if (!alive.expired())
                        endSwitch();
                });
                return;
            }
        } else {
            st.setHttpProxy(host, port);
            const QString text = QStringLiteral("切换到IP ") + endpoint;
            console_->setStatusLine2(text);
            console_->logSys(text);
            emit crawlEvents().proxySwitched(toBrowser, endpoint);
        }
        endSwitch();
        return;
    }

    const QString none = QStringLiteral("没有获取到IP");
    console_->setStatusLine2(none);
    console_->logSysReg(none);
    console_->log(none);
    endSwitch();
}

} // namespace qu
