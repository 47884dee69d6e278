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
// Timing: the page request blocks the calling (main) thread for at most pageTimeoutMs.
// Main thread only.
#include "crawler/ports.h"

namespace qu {

class SystemProxy;

class ProxyPool : public ProxySwitcher {
public:
    static constexpr int SwitchIntervalMs = 5000;

    // console: logs, status line 2 and the proxy page address; systemProxy: the
    // browser target. Both must outlive the pool.
    ProxyPool(CrawlConsole* console, SystemProxy* systemProxy, int pageTimeoutMs = 10000);

    void switchProxy(bool toBrowser) override;

private:
    CrawlConsole* console_;
    SystemProxy* systemProxy_;
    int pageTimeoutMs_;
};

// The lines of a text as the pool counts them: split at CR LF, LF or CR; a line break
// at the very end does not start another line, and an empty text has no lines.
QStringList proxyLines(const QString& text);

} // namespace qu
