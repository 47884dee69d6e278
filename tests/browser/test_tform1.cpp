// The crawler browser window: load-end step counting and page preparation, message
// dispatch, dialogs, certificate errors, cookie clearing shared with the picker.
#include "browser/bridgepage.h"
#include "browser/tform1.h"
#include "browser/tform7.h"
#include "browsertestutil.h"
#include "crawler/crawlstate.h"
#include "sites/crawledsite.h"
#include "fakeconsole.h"
#include "stepprint.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <httplib.h>
#include <gtest/gtest.h>
#include <functional>

using qu::crawlState;
using qu::Step;
using qu::stepCode;
using qu::stepFromCode;
using qu::TForm1;
using namespace qu::test;

namespace {

// Crawl source text. In the load-end table, a non-empty source marks the "while crawling" rows,
// where the library is expected on the page.
const QString kMeituan = QStringLiteral("美团");

// The form is a member, so it is built, and its first about:blank load starts, before SetUp runs.
// SetUp waits for that load to finish before resetting crawl state, so the first load end cannot
// move a test's step.
class TForm1Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Puts the library into the work directory, where load ends read it.
        installJqlite(workDir());
        QSignalSpy firstLoad(form.page(), &QWebEnginePage::loadFinished);
        ASSERT_TRUE(firstLoad.wait(20000)) << "about:blank never finished loading";
        crawlState().resetForTests();
        console.logLines.clear();
        server.setPage("/plain", "<!DOCTYPE html><html><body>plain</body></html>");
        server.setPage("/framed", "<!DOCTYPE html><html><body><iframe src=\"/plain\"></iframe>"
                                  "<iframe src=\"/plain?2\"></iframe></body></html>");
    }
    void TearDown() override { crawlState().resetForTests(); }

    // Loads a page and waits for the main frame's load end and `frames` sub-frame ends.
    void loadPage(const QString& path, int frames)
    {
        // The spy is created before the load starts so no sub-frame report is missed.
        QSignalSpy subs(form.page(), &qu::BridgePage::subFrameLoadFinished);
        ASSERT_TRUE(loadAndWait(form.page(), server.url(path)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return subs.size() >= frames; }, 10000));
        QTest::qWait(50);  // room for a wrong extra load end to show
        // Checking the exact count after the pause catches a duplicate or extra report.
        EXPECT_EQ(subs.size(), frames);
    }

    // Declared before the form, so the console is built before the form that logs to it and
    // destroyed after it.
    FakeConsole console;
    TForm1 form{&console};
    PageServer server;
};

TEST_F(TForm1Test, IsAHiddenButRunningBrowserOfTheSharedProfile)
{
    EXPECT_TRUE(form.exists());
    // Both the window and its browser are 1117x642, and the browser fills the window.
    EXPECT_EQ(form.size(), QSize(1117, 642));
    EXPECT_EQ(form.Chromium1->size(), QSize(1117, 642));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.testAttribute(Qt::WA_DontShowOnScreen));
    // A visible view is not throttled: requestAnimationFrame runs.
    loadPage("/plain", 0);
    // Sets a flag from a requestAnimationFrame callback. The flag only turns true if frames are
    // actually produced.
    form.executeJavaScript("window.rafRan = false; requestAnimationFrame(function () { window.rafRan = true; });");
    EXPECT_TRUE(QTest::qWaitFor([&] { return runJs(form.page(), "window.rafRan").toBool(); }, 5000));
    EXPECT_EQ(form.currentUrl(), server.url("/plain"));
}

TEST_F(TForm1Test, LoadEndsCountStepsAndPrepareThePage)
{
    // The fields are: the crawl source, the starting step code, the page to load, its number of
    // sub-frames, the step code after all load ends, and whether `$` should exist afterwards.
    struct Case {
        const char* what;
        QString source;
        qint32 start;
        const char* path;
        int frames;
        qint32 expected;
        bool library;
    };
    // Traces: -2 on /framed gets three load ends (the main frame and two sub-frames): -1, 0, 1. -1
    // on /plain gets one: 0. 2 becomes 10 only when a crawl source is set. 1, 10 and 13 are never
    // changed.
    const Case cases[] = {
        {"restart: main frame and two sub-frames count -2 up to 1", "", -2, "/framed", 2, 1, false},
        {"the same while crawling, with the library", kMeituan, -2, "/framed", 2, 1, true},
        {"one frame counts one step", "", -1, "/plain", 0, 0, false},
        {"step 2 stays 2 before any crawl start", "", 2, "/plain", 0, 2, false},
        {"step 2 becomes 10 while crawling", kMeituan, 2, "/plain", 0, 10, true},
        {"10 is left alone", kMeituan, 10, "/framed", 2, 10, true},
        {"1 is left alone", "", 1, "/framed", 2, 1, false},
        {"13 is left alone", kMeituan, 13, "/plain", 0, 13, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        crawlState().CrawlSource = c.source;
        crawlState().CurrentStep = stepFromCode(c.start);
        loadPage(c.path, c.frames);
        EXPECT_EQ(stepCode(crawlState().CurrentStep), c.expected);
        EXPECT_EQ(runJs(form.page(), "typeof $").toString(), c.library ? "function" : "undefined");
        // On every load end, alert is replaced by an empty function, so page alerts cannot block.
        // The check compares the function's source text.
        EXPECT_EQ(runJs(form.page(), "String(window.alert)").toString(), "function(e){}");
    }
    // The crawler's scripts use the injected `$` on the page.
    EXPECT_EQ(runJs(form.page(), "$('body').text()").toString(), "plain");
    // No case, with or without the library, may log anything.
    EXPECT_TRUE(console.logLines.isEmpty()) << console.logLines.join('\n').toStdString();
}

// The address the crawl reads is that of the page on screen (the committed one), never
// that of a page still on its way, whether the program or the page started the
// navigation. Once a slow page's first bytes are in, it is the page on screen.
TEST_F(TForm1Test, CurrentAddressIsTheCommittedPageNotThePendingOne)
{
    // A second server: /slow answers after 1.5 s, and /stream sends its head at once and the rest
    // 1.5 s later.
    httplib::Server slow;
    slow.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content("<!DOCTYPE html><html><body>slow</body></html>", "text/html");
    });
    slow.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
        // The provider is first called with offset 0 and writes only the head. The next call
        // sleeps, writes the tail and ends the response.
        res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                const std::string head = "<!DOCTYPE html><html><body>part";
                return sink.write(head.data(), head.size());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            sink.write("</body></html>", 14);
            sink.done();
            return true;
        });
    });
    const int port = slow.bind_to_any_port("127.0.0.1");
    std::thread loop([&] { slow.listen_after_bind(); });
    // Polls until the server listens, so the first navigation cannot fail with a refused
    // connection.
    while (!slow.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QString slowUrl = QStringLiteral("http://127.0.0.1:%1/slow").arg(port);
    const QString streamUrl = QStringLiteral("http://127.0.0.1:%1/stream").arg(port);
    QSignalSpy loaded(form.page(), &QWebEnginePage::loadFinished);

    struct Case {
        const char* what;
        std::function<void()> navigate;
        QString whilePending;
        QString afterLoad;
    };
    // `whilePending` is the address expected 600 ms after navigation starts. For /slow nothing has
    // arrived, so the address is still /plain. For /stream the head is in, so the new page counts
    // as committed.
    const Case cases[] = {
        {"program loads a slow page", [&] { form.loadUrl(slowUrl); }, server.url("/plain"), slowUrl},
        {"page navigates itself", [&] { form.executeJavaScript(QStringLiteral("location.href = '%1'").arg(slowUrl)); },
         server.url("/plain"), slowUrl},
        {"first bytes in, the rest late", [&] { form.loadUrl(streamUrl); }, streamUrl, streamUrl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loadPage("/plain", 0);
        loaded.clear();
        c.navigate();
        // 600 ms is well under the 1.5 s delay, so the load is still pending when the address is
        // read.
        QTest::qWait(600);
        EXPECT_TRUE(loaded.isEmpty());
        EXPECT_EQ(form.currentUrl(), c.whilePending);
        ASSERT_TRUE(loaded.wait(10000));
        EXPECT_EQ(form.currentUrl(), c.afterLoad);
    }

    // Stopped and joined before `slow` leaves scope, because the listening thread uses it.
    slow.stop();
    loop.join();
}

TEST_F(TForm1Test, MissingLibraryStopsThatLoadEndAndIsLogged)
{
    // Deletes the library and confirms there is no copy at the root of the work directory either,
    // so the read must fail.
    QFile::remove(workDir() + "/libs/jqlite");
    ASSERT_FALSE(QFile::exists(workDir() + "/jqlite"));
    crawlState().CrawlSource = kMeituan;
    crawlState().CurrentStep = Step::SearchSubmitted;
    loadPage("/plain", 0);
    // The step moved from SearchSubmitted to ResultsLoaded even though reading the library failed
    // afterwards.
    EXPECT_EQ(crawlState().CurrentStep, Step::ResultsLoaded);  // set before the library is read
    crawlState().CurrentStep = Step::CityLoading;
    loadPage("/plain", 0);
    // From CityLoading the step stays put, and alert is not replaced. The failed library read ends
    // the rest of that load end.
    EXPECT_EQ(crawlState().CurrentStep, Step::CityLoading);
    EXPECT_NE(runJs(form.page(), "String(window.alert)").toString(), "function(e){}");
    // One log line for each of the two load ends.
    ASSERT_EQ(console.logLines.size(), 2);
    EXPECT_TRUE(console.logLines[0].startsWith("Chromium1LoadEnd:")) << console.logLines[0].toStdString();
}

TEST_F(TForm1Test, DispatchOfMessages)
{
    qu::site().SiteHost = QStringLiteral("www.example.localhost");
    struct Case {
        const char* what;
        QString name;
        QStringList args;
        bool handled;
        qint32 step;    // CurrentStep afterwards (starts at 4)
        QString logged; // expected log line, empty: none
    };
    // Prefix of every error line the dispatcher logs.
    const QString bad = QStringLiteral("Chromium1ProcessMessageReceived:");
    // Every value in the int32 range is accepted. Values outside it, fractions, empty text and a
    // lone sign each log "'text' is not a valid integer value". A missing argument logs "argument
    // index out of bounds (0)". In all these cases the step is unchanged. Unhandled names log
    // nothing, and setDataRow returns true but changes no state.
    const Case cases[] = {
        {"updateStep 11", "updateStep", {"11"}, true, 11, ""},
        {"updateStep -2", "updateStep", {"-2"}, true, -2, ""},
        {"updateStep lowest", "updateStep", {"-2147483648"}, true, INT32_MIN, ""},
        {"updateStep highest", "updateStep", {"2147483647"}, true, INT32_MAX, ""},
        {"updateStep not a number", "updateStep", {"abc"}, false, 4, bad + "'abc' is not a valid integer value"},
        {"updateStep too large", "updateStep", {"2147483648"}, false, 4, bad + "'2147483648' is not a valid integer value"},
        {"updateStep too small", "updateStep", {"-2147483649"}, false, 4, bad + "'-2147483649' is not a valid integer value"},
        {"updateStep empty", "updateStep", {""}, false, 4, bad + "'' is not a valid integer value"},
        {"updateStep fraction", "updateStep", {"1.5"}, false, 4, bad + "'1.5' is not a valid integer value"},
        {"updateStep sign only", "updateStep", {"-"}, false, 4, bad + "'-' is not a valid integer value"},
        {"updateStep without argument", "updateStep", {}, false, 4, bad + "argument index out of bounds (0)"},
        {"name is case-sensitive", "UpdateStep", {"5"}, false, 4, ""},
        {"setDataRow is read only", "setDataRow", {"t", "p", "a", "u"}, true, 4, ""},
        {"checkPageEnd not handled", "checkPageEnd", {"x"}, false, 4, ""},
        {"selectCity not handled", "selectCity", {"bj", "北京"}, false, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        crawlState().resetForTests();
        crawlState().CurrentStep = Step::NextPage;
        console.logLines.clear();
        EXPECT_EQ(form.Chromium1ProcessMessageReceived(c.name, c.args), c.handled);
        EXPECT_EQ(stepCode(crawlState().CurrentStep), c.step);
        EXPECT_EQ(console.logLines, c.logged.isEmpty() ? QStringList{} : QStringList{c.logged});
        // No message in the table may create either queue.
        EXPECT_FALSE(crawlState().DetailQueue.has_value());
        EXPECT_FALSE(crawlState().CityQueue.has_value());
    }

    // setListId goes through link intake.
    crawlState().resetForTests();
    // The trimmed detail link is queued and returns true. The bare home-page link returns false.
    EXPECT_TRUE(form.Chromium1ProcessMessageReceived("setListId", {" https://www.example.localhost/shop/1 "}));
    EXPECT_FALSE(form.Chromium1ProcessMessageReceived("setListId", {"https://www.example.localhost/"}));
    ASSERT_TRUE(crawlState().DetailQueue.has_value());
    EXPECT_EQ(qu::detailPaths(*crawlState().DetailQueue), QStringList{"shop/1"});
}

TEST_F(TForm1Test, SiteScriptsReachTheDispatchAndDialogsNeverBlock)
{
    qu::site().SiteHost = QStringLiteral("www.example.localhost");
    // Dialogs raised while the page parses, before any alert override.
    server.setPage("/dialogs", R"(<!DOCTYPE html><html><body><script>
var a = alert("a"); var c = confirm("c"); var p = prompt("p", "default");
app.setListId("https://www.example.localhost/shop/" + String(a) + "/" + String(c) + "/" + String(p));
app.updateStep("7");
</script></body></html>)");
    // The step the page starts from before its own updateStep call.
    crawlState().CurrentStep = Step::CityReady;
    loadPage("/dialogs", 0);
    // Polled because bridge messages arrive asynchronously after the load.
    ASSERT_TRUE(QTest::qWaitFor([] { return stepCode(crawlState().CurrentStep) == 7; }, 5000));
    ASSERT_TRUE(crawlState().DetailQueue.has_value());
    // The path shows what the dialogs returned: alert gave undefined, confirm false and prompt
    // null. They were answered without a user, and the script went on to call the bridge.
    EXPECT_EQ(qu::detailPaths(*crawlState().DetailQueue), QStringList{"shop/undefined/false/null"});

    // Developer controls: "浏览" alerts around an updateStep("11"); "step1:=100" sets 13.
    form.Button1Click();
    // Button1Click acts through the page, so its step arrives later and is polled for.
    // Button2Click below sets its step at once.
    EXPECT_TRUE(QTest::qWaitFor([] { return crawlState().CurrentStep == Step::ChooseFilterTag; }, 5000));
    form.Button2Click();
    EXPECT_EQ(crawlState().CurrentStep, Step::SubTagsUsedUp);
    form.Button3Click();
    // Button3Click is only checked for leaving the page able to run scripts.
    EXPECT_EQ(runJs(form.page(), "1 + 1").toInt(), 2);  // page still responsive
}

TEST_F(TForm1Test, SelfSignedCertificatePageLoadsLikeAnyOther)
{
    QString cert, key;
    // The self-signed certificate and key are created in the work directory when the test runs.
    ASSERT_TRUE(makeSelfSignedCert(workDir(), &cert, &key));
    PageServer tls(cert, key);
    tls.setPage("/secure", "<!DOCTYPE html><html><body><script>app.updateStep('-1')</script></body></html>");
    crawlState().CurrentStep = Step::ExpandedGroup;
    ASSERT_TRUE(loadAndWait(form.page(), tls.url("/secure")));
    // The page's own script ran (-1), then its load end counted one step.
    EXPECT_TRUE(QTest::qWaitFor([] { return crawlState().CurrentStep == Step::CityLoadedTwice; }, 5000))
        << stepCode(crawlState().CurrentStep);
    // The address is the https page, so the certificate error neither stopped nor redirected the
    // load.
    EXPECT_EQ(form.currentUrl(), tls.url("/secure"));
}

TEST_F(TForm1Test, ClearCookiesEmptiesBothBrowsers)
{
    QPlainTextEdit memo;
    qu::TForm7 picker(&memo, &console);
    server.setPage("/c", "<!DOCTYPE html><html><body>c</body></html>");
    // Two host names give each browser its own cookie, so each clear can be checked separately.
    ASSERT_TRUE(loadAndWait(form.page(), server.url("/c", "crawler.localhost")));
    ASSERT_TRUE(loadAndWait(picker.page(), server.url("/c", "picker.localhost")));
    runJs(form.page(), "document.cookie = 'k1=v1; max-age=3600'");
    runJs(picker.page(), "document.cookie = 'k2=v2; max-age=3600'");
    ASSERT_EQ(runJs(form.page(), "document.cookie").toString(), "k1=v1");
    ASSERT_EQ(runJs(picker.page(), "document.cookie").toString(), "k2=v2");

    form.clearCookies();
    // Polled because clearing can finish after clearCookies returns. Each try reloads both pages
    // before reading their cookies.
    const auto cookiesGone = [&] {
        return loadAndWait(form.page(), server.url("/c", "crawler.localhost"))
            && loadAndWait(picker.page(), server.url("/c", "picker.localhost"))
            && runJs(form.page(), "document.cookie").toString().isEmpty()
            && runJs(picker.page(), "document.cookie").toString().isEmpty();
    };
    EXPECT_TRUE(QTest::qWaitFor(cookiesGone, 10000));
}

} // namespace
