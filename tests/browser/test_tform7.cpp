// The city picker on a small city page of our own: confirmation, clearing, intake of
// "selectCity" messages, hiding.
#include "browser/bridgepage.h"
#include "browser/tform7.h"
#include "browsertestutil.h"
#include "crawler/crawlstate.h"
#include "fakeconsole.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

using qu::crawlState;
using qu::TForm7;
using namespace qu::test;

namespace {

// The picker logs one of these lines for every message it receives. drainMessages waits for the
// checkPageEnd one.
const QString kGotSelectCity = QStringLiteral("Select city browser got message:selectCity");
const QString kGotCheckPageEnd = QStringLiteral("Select city browser got message:checkPageEnd");

// One picker for the whole executable: the page and its marks live as long as the
// window, as in the program.
class TForm7Test : public ::testing::Test {
protected:
    // Runs once per executable. It installs the library and the city fixture, then creates the
    // memo, console and picker and waits for the picker's first page load, which must succeed.
    static void SetUpTestSuite()
    {
        installJqlite(workDir());
        // Removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(workDir() + "/libs/cty");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_CITY_FIXTURE), workDir() + "/libs/cty"));
        memo = new QPlainTextEdit;
        memo->setReadOnly(true);
        console = new FakeConsole;
        picker = new TForm7(memo, console);
        QSignalSpy loaded(picker->page(), &QWebEnginePage::loadFinished);
        ASSERT_TRUE(loaded.wait(20000));
        ASSERT_TRUE(loaded.last().at(0).toBool());
    }
    static void TearDownTestSuite()
    {
        // The picker is deleted before the memo and console it was given.
        delete picker;
        delete memo;
        delete console;
    }
    void SetUp() override
    {
        crawlState().resetForTests();
        console->logLines.clear();
        // Marks as the fixture has them.
        runJs(picker->page(), "$('a').removeClass('selected');"
                              "$('a').each(function (i) { if (i !== 1) $(this).addClass('selected'); }); true");
    }

    // Waits until the page has delivered every message sent before now.
    static void drainMessages()
    {
        // Relies on delivery keeping call order. Once the sentinel's log line appears, every
        // earlier message has been handled. SetUp clears the log, so an older sentinel cannot
        // satisfy the wait.
        runJs(picker->page(), "app.checkPageEnd('sentinel')");
        ASSERT_TRUE(QTest::qWaitFor([] { return console->logLines.contains(kGotCheckPageEnd); }, 10000));
    }
    // Counts the anchors that carry the `selected` class.
    static int marked() { return runJs(picker->page(), "$('a.selected').length").toInt(); }

    static inline QPlainTextEdit* memo = nullptr;
    static inline FakeConsole* console = nullptr;
    static inline TForm7* picker = nullptr;
};

TEST_F(TForm7Test, WindowLoadsTheCityPageAndFitsTheScreen)
{
    EXPECT_EQ(picker->windowTitle(), "选择城市");
    EXPECT_EQ(picker->confrim->text(), "确定");
    EXPECT_EQ(picker->clearSelect->text(), "清空");
    EXPECT_EQ(picker->page()->url().scheme(), "local");
    // Counting elements only works if the file was parsed as HTML.
    EXPECT_EQ(runJs(picker->page(), "document.querySelectorAll('a[url]').length").toInt(), 6);  // HTML, not text
    const QSize avail = QGuiApplication::primaryScreen()->availableGeometry().size();
    // The window may not be larger than 1314x974 or the screen's available area, whichever is
    // smaller.
    EXPECT_LE(picker->width(), qMin(1314, avail.width()));
    EXPECT_LE(picker->height(), qMin(974, avail.height()));
    EXPECT_EQ(picker->Chromium1->geometry(), picker->rect());
}

TEST_F(TForm7Test, ConfirmTakesMarkedCitiesInDocumentOrder)
{
    memo->setPlainText("旧城市");
    crawlState().CityQueue = QStringList{"old@旧城市"};
    picker->show();
    picker->confrimClick();
    // Cleared at once; the cities arrive later as messages.
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_TRUE(crawlState().CityQueue->isEmpty());
    EXPECT_TRUE(picker->isHidden());
    drainMessages();

    // bj, sh, blank code, blank name, bj again; the anchor without "url" sends nothing.
    EXPECT_EQ(console->logLines.count(kGotSelectCity), 5);
    EXPECT_EQ(crawlState().CityQueue, (QStringList{"bj@北京", "sh@上海", "bj@北京"}));
    EXPECT_EQ(memo->toPlainText(), "北京,上海,北京");
    EXPECT_EQ(memo->document()->blockCount(), 1);
    EXPECT_EQ(marked(), 6);  // confirming leaves the marks on the page
}

TEST_F(TForm7Test, ConfirmWithNothingMarkedEmptiesQueueAndMemo)
{
    // Unmarks every anchor, so confirming sends no selectCity message.
    runJs(picker->page(), "$('a').removeClass('selected'); true");
    memo->setPlainText("北京");
    crawlState().CityQueue = QStringList{"bj@北京"};
    picker->confrimClick();
    drainMessages();
    // The queue exists but is empty; it is not left unset.
    EXPECT_EQ(crawlState().CityQueue, QStringList{});
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_TRUE(picker->isHidden());
}

TEST_F(TForm7Test, ClearUnmarksAndEmptiesButStaysOpen)
{
    picker->show();
    memo->setPlainText("北京");
    picker->clearSelectClick();
    // Clearing does not create the queue, but it empties one that exists, as the second click
    // below shows.
    EXPECT_FALSE(crawlState().CityQueue.has_value());  // not created by clearing
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([] { return marked() == 0; }, 5000));
    EXPECT_TRUE(picker->isVisible());

    crawlState().CityQueue = QStringList{"bj@北京"};
    picker->clearSelectClick();
    EXPECT_EQ(crawlState().CityQueue, QStringList{});
}

TEST_F(TForm7Test, ClosingOnlyHidesAndKeepsTheMarks)
{
    picker->show();
    ASSERT_EQ(marked(), 6);
    // close() reports success yet only hides the window. The page is not reloaded, so the marks
    // survive.
    EXPECT_TRUE(picker->close());
    EXPECT_TRUE(picker->isHidden());
    picker->show();
    EXPECT_EQ(marked(), 6);
    // Hidden again so later tests on the shared picker start from a hidden window.
    picker->hide();
}

TEST_F(TForm7Test, MessageIntake)
{
    struct Case {
        const char* what;
        QString name;
        QStringList args;
        bool handled;
        QStringList queue;
        QString memoText;
    };
    // Code and name are trimmed and stored as "code@name". The memo's lines are joined with no
    // separator before ",name" is appended, so "a\nb" becomes "ab,杭州". Blank text after trimming
    // counts as handled but adds nothing.
    const Case cases[] = {
        {"a city is appended to the memo's joined lines", "selectCity", {" hz\t", " 杭州 "}, true, {"hz@杭州"}, "ab,杭州"},
        {"blank code adds nothing", "selectCity", {" ", "杭州"}, true, {}, "a\nb"},
        {"blank name adds nothing", "selectCity", {"hz", "\n"}, true, {}, "a\nb"},
        {"other names are only logged", "setListId", {"x"}, false, {}, "a\nb"},
        {"name is case-sensitive", "SelectCity", {"hz", "杭州"}, false, {}, "a\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        crawlState().resetForTests();
        console->logLines.clear();
        memo->setPlainText("a\nb");  // two lines: joined without a separator first
        EXPECT_EQ(picker->Chromium1ProcessMessageReceived(c.name, c.args), c.handled);
        // Every message, handled or not, logs exactly one line naming it.
        EXPECT_EQ(console->logLines, QStringList{"Select city browser got message:" + c.name});
        EXPECT_EQ(crawlState().CityQueue.value_or(QStringList{}), c.queue);
        EXPECT_EQ(memo->toPlainText(), c.memoText);
    }
}

TEST_F(TForm7Test, LoadEndsAreTraced)
{
    // FormCreate reloads the city page from libs/cty under the current directory.
    const QString cty = QDir::currentPath() + "/libs/cty";
    picker->FormCreate();
    EXPECT_TRUE(QTest::qWaitFor([] { return console->logLines.contains("Form7 Chromium1LoadEnd"); }, 10000));
    EXPECT_EQ(picker->page()->url().path(), cty);
}

// The program's own city page: the user's clicks mark cities; confirmation collects them
// in document order (Beijing is listed before Shanghai).
TEST_F(TForm7Test, ProgramCityPageMarksByClickAndConfirms)
{
    const QString cty = workDir() + "/libs/cty";
    QFile::remove(cty);
    // Replaces the fixture with the program's own city page. It is removed first because
    // QFile::copy will not overwrite.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_SOURCE_DIR "/libs/cty"), cty));
    QSignalSpy loaded(picker->page(), &QWebEnginePage::loadFinished);
    picker->FormCreate();
    ASSERT_TRUE(loaded.wait(20000));

    // Shanghai is clicked before Beijing, yet the queue below lists Beijing first, which shows
    // document order rather than click order.
    runJs(picker->page(), "document.querySelector('a[url=\"sh\"]').click();"
                          "document.querySelector('a[url=\"bj\"]').click(); true");
    ASSERT_EQ(marked(), 2);
    picker->confrimClick();
    drainMessages();
    EXPECT_EQ(crawlState().CityQueue, (QStringList{"bj@北京", "sh@上海"}));
    EXPECT_EQ(memo->toPlainText(), "北京,上海");

    picker->clearSelectClick();
    EXPECT_TRUE(QTest::qWaitFor([] { return marked() == 0; }, 5000));

    // Back to the fixture for any test that runs after this one.
    QFile::remove(cty);
    QFile::copy(QStringLiteral(QUILLON_CITY_FIXTURE), cty);
    picker->FormCreate();
    loaded.wait(20000);
}

} // namespace
