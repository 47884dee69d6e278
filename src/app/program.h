#pragma once
// The program's windows and services, created in the order the program needs them and
// torn down in reverse: main window, hidden crawler browser, (skin: applied to the whole
// application), city picker, export wizard; the detail-fetch hub and the proxy pool.
// Used by the desktop program and the batch mode alike.
#include <QString>
#include <functional>
#include <memory>

class QWebEnginePage;

namespace qu {

class CrawlSession;
class FetchHub;
class Notifier;
class ProxyPool;
class TexportForm;
class TForm1;
class TForm2;
class TForm7;
class UserProxySettings;

class Program {
public:
    // `notifier` must outlive the program; `withPicker` false leaves the picker and the
    // export wizard out (batch mode).
    // `storePath` empty: dwz.db beside the executable. `userProxyPath` empty: the
    // per-user default.
    Program(Notifier* notifier, bool withWindowsForUser, const QString& storePath = QString(),
            const QString& userProxyPath = QString());
    ~Program();

    TForm2& main() { return *form2_; }
    CrawlSession& session() { return *session_; }
    TForm1& crawler() { return *form1_; }
    FetchHub& fetches() { return *hub_; }

    // Calls `failed` once when the crawler browser's page process ends other than normally:
    // it could not be started (`starting`: before the browser's first page finished
    // loading), it crashed or it was killed. Nothing can be crawled without it.
    void watchBrowser(std::function<void(const QString& message, bool starting)> failed);

    // Ends the fetches (bounded wait), then the windows. Safe to call twice.
    void shutdown();

private:
    std::unique_ptr<UserProxySettings> userProxy_;
    std::unique_ptr<QWebEnginePage> proxyRefreshPage_;
    std::unique_ptr<CrawlSession> session_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<ProxyPool> pool_;
    std::unique_ptr<FetchHub> hub_;
    std::unique_ptr<TForm7> form7_;
    std::unique_ptr<TexportForm> exportForm_;
};

// Runs the batch mode; returns the exit status.
struct BatchOptions;
int runBatch(const BatchOptions& options);

} // namespace qu
