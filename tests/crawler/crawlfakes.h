#pragma once
// Fakes for the crawl core's ports, and a fixture that gives every test a fresh crawl
// state, a site on loopback, a manual clock and a controller wired to the fakes.
#include "fakeconsole.h"
#include "crawler/crawlstate.h"
#include "crawler/stepmachine.h"
#include "crawler/steps.h"
#include "stepprint.h"
#include "crawler/ports.h"
#include "sites/crawledsite.h"
#include "util/tickclock.h"

#include <QList>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qu {
inline void PrintTo(const DetailEntry& e, std::ostream* os)
{
    *os << '{' << e.path.toStdString() << ' ' << e.city.toStdString() << ' ' << e.keyword.toStdString() << '}';
}
} // namespace qu

namespace qu::test {

// Records every call in one ordered list: "load:<url>", "js:<script>", "clear".
// A load also becomes the current address, as a navigation would.
class FakeBrowser : public CrawlBrowser {
public:
    QStringList events;
    QString url = QStringLiteral("about:blank");

    bool exists() const override { return true; }
    QString currentUrl() const override { return url; }
    void loadUrl(const QString& u) override
    {
        events.append(QStringLiteral("load:") + u);
        url = u;
    }
    void executeJavaScript(const QString& script) override { events.append(QStringLiteral("js:") + script); }
    void clearCookies() override { events.append(QStringLiteral("clear")); }
    // A page that finished loading: it becomes the page shown, and the main frame's
    // load end is counted as the crawler window counts it.
    void pageLoaded(const QString& u)
    {
        url = u;
        ++crawlState().MainFrameLoadEnds;
        crawlState().LastLoadEndUrl = u;
    }

    QStringList loads() const { return filtered(QStringLiteral("load:")); }
    QStringList scripts() const { return filtered(QStringLiteral("js:")); }

private:
    QStringList filtered(const QString& prefix) const
    {
        QStringList out;
        for (const QString& e : events)
            if (e.startsWith(prefix))
                out.append(e.mid(prefix.size()));
        return out;
    }
};

// The shared test console records log lines, status lines and stops.
using RecordingConsole = FakeConsole;

// Records the paths of the fetches started, and the entries with their city and keyword.
class FakeFetcher : public FetchLauncher {
public:
    QStringList starts;
    DetailList entries;
    void startFetch(const DetailEntry& entry) override
    {
        starts.append(entry.path);
        entries.append(entry);
    }
};

// Queue entries for paths, with no city and keyword.
inline DetailList entriesFor(const QStringList& paths)
{
    DetailList list;
    for (const QString& p : paths)
        list.append(DetailEntry{p, {}, {}});
    return list;
}

class FakeProxy : public ProxySwitcher {
public:
    QList<bool> calls;  // true: for the browser; false: for detail fetches
    void switchProxy(bool toBrowser) override { calls.append(toBrowser); }
};

// A code no script reports: the tick runs no step handler.
inline constexpr Step kUnnamedStep = stepFromCode(7);

// Site on loopback: city pages http://<code>.localhost:18080/.
inline constexpr char kDomain[] = "localhost:18080";

class CrawlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        crawlState().resetForTests();
        clearRecords();
        console.stopCount = 0;
        console.citiesTaken = 0;
        console.syslog = true;
        console.status.clear();
        site() = Site{};
        site().SiteDomain = QString::fromLatin1(kDomain);
        site().SiteHost = QStringLiteral("www.") + QString::fromLatin1(kDomain);
        st().CrawlKeyword = QStringLiteral("火锅");
        st().CrawlCityCode = QStringLiteral("bj");
        st().CrawlCityName = QStringLiteral("北京");
        st().CrawlCityUrl = cityUrl("bj");
        browser.url = cityUrl("bj");
        ctl = std::make_unique<TOBJMeituan>(CrawlEnv{&browser, &console, &fetcher, &proxy});
    }
    void TearDown() override { ctl.reset(); }

    static CrawlState& st() { return crawlState(); }
    static QString cityUrl(const char* code)
    {
        return QStringLiteral("http://") + QString::fromUtf8(code) + QStringLiteral(".") + QString::fromLatin1(kDomain)
             + QStringLiteral("/");
    }
    // Tick with the step the page reported since the previous tick.
    void tickAt(Step step)
    {
        st().CurrentStep = step;
        ctl->process();
    }
    void clearRecords()
    {
        browser.events.clear();
        console.logLines.clear();
        console.sysLines.clear();
        console.regLines.clear();
        fetcher.starts.clear();
        fetcher.entries.clear();
        proxy.calls.clear();
    }

    ManualTickClock clock{10'000'000};
    FakeBrowser browser;
    RecordingConsole console;
    FakeFetcher fetcher;
    FakeProxy proxy;
    std::unique_ptr<TOBJMeituan> ctl;  // declared last: destroyed before the fakes
};

} // namespace qu::test
