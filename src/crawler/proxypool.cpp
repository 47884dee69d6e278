#include "proxypool.h"

#include "crawler/crawlstate.h"
#include "crawler/httpclient.h"
#include "crawler/systemproxy.h"
#include "util/textutil.h"
#include "util/tickclock.h"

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

ProxyPool::ProxyPool(CrawlConsole* console, SystemProxy* systemProxy, int pageTimeoutMs)
    : console_(console), systemProxy_(systemProxy), pageTimeoutMs_(pageTimeoutMs)
{
}

void ProxyPool::switchProxy(bool toBrowser)
{
    CrawlState& st = crawlState();
    const QString address = trimText(console_->proxyPageUrl());
    if (address.isEmpty() && (!st.ProxyList || st.ProxyList->isEmpty()))
        return;
    if (st.LastProxySwitchTick != 0 && ticksSince(st.LastProxySwitchTick) < SwitchIntervalMs)
        return;
    console_->logSys(QStringLiteral("尝试查找IP2"));

    if (!address.isEmpty()) {
        const QString fetching = QStringLiteral("正在从设置的网页获取IP");
        console_->setStatusLine2(fetching);
        console_->logSys(fetching);
        console_->log(fetching);

        HttpRequest req;
        req.url = address;
        req.totalTimeoutMs = pageTimeoutMs_;
        req.connectTimeoutMs = pageTimeoutMs_;
        req.stallTimeoutMs = pageTimeoutMs_;
        const HttpResponse r = httpGet(req);
        QString body;
        if (r.ok) {
            body = decodeBody(r);
        } else {
            const QString line = QStringLiteral("网址无法获取到IP:") + r.error;
            console_->logSysReg(line);
            console_->log(line);
        }
        if (body.contains(QStringLiteral("过期")) || body.contains(QStringLiteral("续费"))) {
            const QString expired = QStringLiteral("IP过期需要续费");
            console_->logSys(expired);
            console_->setStatusLine2(expired);
            return;
        }
        st.ProxyList = proxyLines(body);
    }

    if (st.ProxyList && !st.ProxyList->isEmpty()) {
        console_->logSys(QStringLiteral("获取到") + QString::number(st.ProxyList->size()) + QStringLiteral("个IP"));
        const QString line = st.ProxyList->takeFirst();
        const QStringList pieces = splitText(line, QStringLiteral(":"));
        if (pieces.size() != 2)
            return;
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
        } else {
            st.setHttpProxy(host, port);
            const QString text = QStringLiteral("切换到IP ") + endpoint;
            console_->setStatusLine2(text);
            console_->logSys(text);
        }
        return;
    }

    const QString none = QStringLiteral("没有获取到IP");
    console_->setStatusLine2(none);
    console_->logSysReg(none);
    console_->log(none);
}

} // namespace qu
