// A navigation that a newer one interrupts is no load end: the step moves once per
// finished page, not once per started load.
#include "browser/bridgepage.h"
#include "browser/tform1.h"
#include "crawler/crawlstate.h"
#include "fakeconsole.h"
#include "stepprint.h"
#include "testenv.h"

#include <httplib.h>

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace qu;

TEST(LoadEnd, InterruptedLoadDoesNotCount)
{
    httplib::Server server;
    server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content("<html><body>slow</body></html>", "text/html");
    });
    server.Get("/fast", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>fast</body></html>", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&server] { server.listen_after_bind(); });

    test::FakeConsole console;
    TForm1 form(&console);
    QSignalSpy blank(form.page(), &QWebEnginePage::loadFinished);
    ASSERT_TRUE(blank.wait(20000));
    crawlState().resetForTests();

    QSignalSpy finished(form.page(), &QWebEnginePage::loadFinished);
    form.loadUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(port));
    QTest::qWait(300);
    form.loadUrl(QStringLiteral("http://127.0.0.1:%1/fast").arg(port));
    QTest::qWait(2500);  // past the slow answer, so a late load end would have arrived
    EXPECT_TRUE(form.currentUrl().endsWith(QStringLiteral("/fast")));
    EXPECT_GE(finished.count(), 1);
    EXPECT_EQ(crawlState().CurrentStep, Step::CityLoaded);

    server.stop();
    thread.join();
    crawlState().resetForTests();
}
