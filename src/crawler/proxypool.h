#pragma once
// The proxy pool: on request, takes the next proxy endpoint and applies it either to
// the detail fetches (the endpoint every new fetch uses, kept across crawls) or to the
// crawler browser (through the user's proxy settings, SystemProxy).
//
// Endpoints come from the proxy list page (the console's proxy page address, fetched
// afresh at every switch; only its first usable line is ever applied) or, without a
// page, from ProxyList as loaded from proxy.txt at start-up, consumed line by line.
// A line is "host:port"; anything that does not split into exactly two pieces at ":" is
// consumed and skipped. A page that mentions "过期" or "续费" is an expiry notice and is
// not used.
//
// Switches of both targets share one limit: none within 5000 ms of the last successful
// switch (a LastProxySwitchTick of 0 means "never switched", so the first switch is
// never refused). Failed attempts do not move the limit.
//
// Timing: nothing here blocks the main thread. With a proxy page, switchProxy() starts
// the page request on a thread of its own and returns; the page is read and the
// endpoint applied on the main thread when the request ends (at most pageTimeoutMs).
// A browser switch then lasts until the crawler browser has picked up the new proxy
// (SystemProxy::whenApplied). While a switch is under way (switching()), every further
// switch is refused, as one within the 5000 ms limit is; whenSwitched() runs its
// callbacks when it ends. Without a page, a detail switch ends within the call.
// Main thread only.
#include "crawler/ports.h"

#include <QObject>
#include <memory>
#include <vector>

namespace qu {

class SystemProxy;

class ProxyPool : public ProxySwitcher {
public:
    static constexpr int SwitchIntervalMs = 5000;

    // console: logs, status line 2 and the proxy page address; systemProxy: the
    // browser target. Both must outlive the pool.
    ProxyPool(CrawlConsole* console, SystemProxy* systemProxy, int pageTimeoutMs = 10000);

    ~ProxyPool() override;

    void switchProxy(bool toBrowser) override;
    bool switching() const override { return switching_; }
    void whenSwitched(std::function<void()> then) override;

    struct PageRequest;

private:
    // The switch once the page is read (its text, or a failure line); true when it went on
    // to apply an endpoint.
    void pageRead(bool toBrowser, bool ok, const QString& body, const QString& error);
    void applyNext(bool toBrowser);
    void endSwitch();

    CrawlConsole* console_;
    SystemProxy* systemProxy_;
    int pageTimeoutMs_;
    bool switching_ = false;
    std::vector<std::function<void()>> waiters_;
    QObject context_;                       // receives the page request's end
    std::shared_ptr<PageRequest> request_;  // the one under way, if any
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // callbacks' check that the pool lives
};

// The lines of a text as the pool counts them: split at CR LF, LF or CR; a line break
// at the very end does not start another line, and an empty text has no lines.
QStringList proxyLines(const QString& text);

} // namespace qu
