#pragma once
// The user's proxy settings that the crawler browser follows. The proxy pool switches
// the browser's outgoing address through this layer; the stop sequence and the exit
// reset it with (empty, empty, "1", false). Main thread only.
#include <QString>
#include <functional>

namespace qu {

class SystemProxy {
public:
    virtual ~SystemProxy() = default;
    // Applies host:port (enable true) or turns the proxy off (enable false). `bypass`
    // is the bypass list ("1" from every caller). True when the settings were written;
    // callers do not act on the result.
    virtual bool setSystemProxy(const QString& host, const QString& port, const QString& bypass, bool enable) = 0;
    // Runs `then` once the last change has reached the crawler browser (its next
    // navigation goes the new way): at once when it has, else later on the main thread.
    virtual void whenApplied(std::function<void()> then) { then(); }
};

} // namespace qu
