/*
 * Forwards the crawl's browser and fetch calls to the real objects, queueing them while a proxy
 * switch runs or while earlier calls are still held, and replays them in order once the switcher
 * reports the switch done. waiting_ keeps a single completion callback registered at a time.
 * releasing_ makes calls issued during a replay join the current queue instead of registering
 * another callback. alive_ lets a callback detect that the gate is gone.
 */
#include "switchgate.h"

#include "crawler/crawlstate.h"

namespace qu {

SwitchGate::SwitchGate(CrawlBrowser* browser, FetchLauncher* fetcher, ProxySwitcher* proxy)
    : browser_(browser), fetcher_(fetcher), proxy_(proxy)
{
}

// With a null switcher this is always false, so every call goes straight through.
bool SwitchGate::switching() const { return proxy_ && proxy_->switching(); }

void SwitchGate::drop() { held_.clear(); }

bool SwitchGate::exists() const { return browser_ && browser_->exists(); }

QString SwitchGate::currentUrl() const { return browser_ ? browser_->currentUrl() : QString(); }

void SwitchGate::loadUrl(const QString& url)
{
    if (browser_)
        call([b = browser_, url] { b->loadUrl(url); });
}

void SwitchGate::executeJavaScript(const QString& script)
{
    if (browser_)
        call([b = browser_, script] { b->executeJavaScript(script); });
}

void SwitchGate::clearCookies()
{
    if (browser_)
        call([b = browser_] { b->clearCookies(); });
}

void SwitchGate::startFetch(const DetailEntry& entry)
{
    if (fetcher_)
        call([f = fetcher_, entry] { f->startFetch(entry); });
}

void SwitchGate::call(std::function<void()> action)
{
    // Behind held calls too: the order stays.
    if (!switching() && held_.empty()) {
        action();
        return;
    }
    held_.push_back(std::move(action));
    if (!waiting_ && !releasing_) {
        waiting_ = true;
        // The callback holds only a weak pointer to alive_. If the gate is destroyed before the
        // switch ends, the pointer has expired and release() is never called.
        proxy_->whenSwitched([this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired())
                release();
        });
    }
}

void SwitchGate::release()
{
    waiting_ = false;
    releasing_ = true;
    while (!held_.empty()) {
        if (switching()) {
            // A held call led to another switch (none does today): wait for that one.
            waiting_ = true;
            proxy_->whenSwitched([this, alive = std::weak_ptr<int>(alive_)] {
                if (!alive.expired())
                    release();
            });
            releasing_ = false;
            return;
        }
        // The action is moved out and popped before it runs, so a call it makes back into the gate
        // sees a consistent queue that no longer contains it.
        const std::function<void()> action = std::move(held_.front());
        held_.pop_front();
        action();
    }
    releasing_ = false;
}

} // namespace qu
