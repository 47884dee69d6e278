#pragma once
// What the crawl does while a proxy switch is under way. The switch no longer blocks
// the main thread (its proxy page request runs on a thread, the crawler browser's
// pick-up of the new proxy is a page load), so the crawl itself waits for it: the
// crawl's calls to the crawler browser (navigation, scripts, cookie clearing) and its
// detail fetch starts made during a switch are held and made, in their order, right
// after it ends. So the page the crawl loads after a browser switch, and the detail
// fetches it starts after a detail switch, go the new way, as when the switch blocked.
// Reading the browser (exists, currentUrl) is never held. Main thread only.
#include "crawler/ports.h"

#include <QString>
#include <deque>
#include <functional>
#include <memory>

namespace qu {

class SwitchGate : public CrawlBrowser, public FetchLauncher {
public:
    // The real browser, launcher and pool; any may be null (calls to a null one are
    // dropped, a null pool never holds anything). They must outlive the gate.
    SwitchGate(CrawlBrowser* browser, FetchLauncher* fetcher, ProxySwitcher* proxy);

    // True while a switch is under way.
    bool switching() const;
    // Calls held now.
    int held() const { return static_cast<int>(held_.size()); }
    // Forgets the held calls (the crawl stopped).
    void drop();

    bool exists() const override;
    QString currentUrl() const override;
    void loadUrl(const QString& url) override;
    void executeJavaScript(const QString& script) override;
    void clearCookies() override;
    void startFetch(const DetailEntry& entry) override;

private:
    void call(std::function<void()> action);
    void release();

    CrawlBrowser* browser_;
    FetchLauncher* fetcher_;
    ProxySwitcher* proxy_;
    std::deque<std::function<void()>> held_;
    bool waiting_ = false;    // a release is registered with the pool
    bool releasing_ = false;  // release() runs: calls made meanwhile join its queue
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace qu
