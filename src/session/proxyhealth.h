#pragma once
// The proxy's health as the status area shows it: the endpoint in use (or 直连) for the
// detail fetches and for the browser, the failed detail fetches since the last switch,
// and the switches since the crawl started. Fed by the crawl core's events; a failure is
// any detail fetch that did not bring a page with a merchant name (errors, time-outs,
// 404, blocked and short pages, pages without a name).
//
// changed() after every change; switched() at every switch (the batch mode prints a line).
// Main thread.
#include "crawler/crawlevents.h"

#include <QObject>
#include <QString>

namespace qu {

class CrawlSession;

class ProxyHealth : public QObject {
    Q_OBJECT
public:
    explicit ProxyHealth(CrawlSession& session, QObject* parent = nullptr);

    QString detailEndpoint() const { return detail_; }    // "" = direct
    QString browserEndpoint() const { return browser_; }  // "" = direct
    int failuresSinceSwitch() const { return failures_; }
    int switches() const { return switches_; }

    // "代理：直连 · 切换后失败 0 次 · 本次切换 0 次"; the browser's endpoint is named too
    // when it is not the detail fetches'.
    QString text() const;

signals:
    void changed(const QString& text);
    // `failuresBefore`: failed fetches between the previous switch and this one.
    void switched(bool toBrowser, const QString& endpoint, int failuresBefore, int switches);

private:
    QString detail_;
    QString browser_;
    int failures_ = 0;
    int switches_ = 0;
};

} // namespace qu
