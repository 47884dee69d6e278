// The main window driven as a user would: start and stop, validation messages, the
// clear and export gates, the run log, start-up rules. No browser and no person: a fake
// crawler browser and a recording notifier stand in.
#include "console/settings.h"
#include "console/tform2.h"
#include "crawler/crawlstate.h"
#include "sites/crawledsite.h"
#include "fakes.h"
#include "records/store.h"
#include "records/merchantrecord.h"
#include "session/crawlsession.h"
#include "stepprint.h"
#include "testenv.h"
#include "util/tickclock.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QTableView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qu;

namespace {

// Each test gets a fresh window over an emptied store file and a reset crawl state, with a clock
// that never moves so run-log stamps can be compared as exact text.
struct ConsoleFixture : ::testing::Test {
    test::RecordingNotifier notifier;
    test::FakeBrowser browser;
    std::unique_ptr<TForm2> form;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 3, 7));

    void SetUp() override
    {
        // Crawl state is shared by the whole process, so it is reset first; otherwise a city queue
        // or proxy list from an earlier test would carry over.
        crawlState().resetForTests();
        // The script library is put in place because a start is refused without it, as the
        // missing-library test shows.
        test::installJqlite(test::workDir());
        QDir dir(test::workDir());
        // Deleting the store file before the form is built means every test starts with zero
        // stored rows.
        QFile::remove(dir.absoluteFilePath(QStringLiteral("dwz.db")));
        form = makeForm(900);
    }

    // Builds a window with the recording notifier, the store in the working directory, the given
    // screen height and the fixed clock, with the update check off, then wires the fake browser
    // in; tests that need a second window call it again.
    std::unique_ptr<TForm2> makeForm(int screenHeight)
    {
        TForm2::Options options;
        options.notifier = &notifier;
        options.storePath = QDir(test::workDir()).absoluteFilePath(QStringLiteral("dwz.db"));
        options.screenHeight = screenHeight;
        options.clock = [this] { return now; };
        options.updateCheck = false;
        // Only the archive test expects termination; anywhere else it fails the test.
        options.terminate = [] { ADD_FAILURE() << "unexpected termination"; };
        auto f = std::make_unique<TForm2>(options);
        TForm2::Wiring wiring;
        wiring.env.browser = &browser;
        f->wire(wiring);
        return f;
    }

    // Fills the queue directly, as the city picker would, with entries in code@name form.
    void pickCities(const QStringList& entries) { crawlState().CityQueue = entries; }

};

TEST_F(ConsoleFixture, StartValidatesCityThenKeyword)
{
    form->keywordEdit->setText(QStringLiteral("火锅"));
    form->caijiClick();
    // The city is checked before the keyword: with a keyword typed but no city, only the city
    // message appears and nothing starts.
    ASSERT_EQ(notifier.messages, QStringList{QStringLiteral("请选择城市！")});
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->stopBtn->isEnabled());

    pickCities({QStringLiteral("bj@北京")});
    // Blanks typed by a Chinese input method (U+3000) are as empty as ASCII ones.
    for (const char* blank : {"  \t ", "\u3000\u3000", " \u3000\t"}) {
        notifier.messages.clear();
        form->keywordEdit->setText(QString::fromUtf8(blank));
        form->caijiClick();
        EXPECT_EQ(notifier.messages, QStringList{QStringLiteral("请输入关键词！")}) << blank;
    }
    EXPECT_FALSE(form->Timer1->isActive());
    // A refused start takes nothing from the queue and loads no page.
    EXPECT_EQ(crawlState().CityQueue->size(), 1);
    EXPECT_TRUE(browser.loads.isEmpty());
}

// A start refused for a missing script library: the reason on the status line and in
// the run log, even while the run log is switched off; no message box, nothing starts.
TEST_F(ConsoleFixture, MissingScriptLibraryIsShownOnTheStatusLineAndInTheRunLog)
{
    // SetUp installed the library, so it is deleted again here to make the start fail.
    QFile::remove(QDir(test::workDir()).absoluteFilePath(QStringLiteral("libs/jqlite")));
    pickCities({QStringLiteral("bj@北京")});
    form->keywordEdit->setText(QStringLiteral("火锅"));
    // The run log is tried off and on; the refusal is written to it in both states.
    for (const bool logOn : {false, true}) {
        SCOPED_TRACE(logOn ? "run log on" : "run log off");
        form->SyslogCheckBox->setChecked(logOn);
        form->syslogMemo->clear();
        form->caijiClick();
        EXPECT_TRUE(form->statusLabel->text().startsWith(QStringLiteral("无法开始采集：缺少脚本库 libs/jqlite")))
            << form->statusLabel->text().toStdString();
        const QStringList lines = form->syslogMemo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Exactly one line: the refusal is logged once per start, and the memo was cleared just
        // before.
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().endsWith(form->statusLabel->text()));
        EXPECT_FALSE(form->stopBtn->isEnabled());
        EXPECT_TRUE(browser.loads.isEmpty());
    }
    EXPECT_TRUE(notifier.messages.isEmpty());
}

// The window's side of start and stop (the sequences themselves are the crawl
// session's, tested without a window).
TEST_F(ConsoleFixture, StartStopAndContinueWithNextCity)
{
    // The fake browser only records addresses, so no server has to answer at this domain; the city
    // code becomes the subdomain, as in bj.localhost:9.
    site().SiteDomain = QStringLiteral("localhost:9");
    pickCities({QStringLiteral("bj@北京"), QStringLiteral("sh@上海")});
    // A leading ideographic space and a trailing ASCII space are trimmed, so the crawl keyword is
    // exactly 火锅.
    form->keywordEdit->setText(QString::fromUtf8("\u3000火锅 "));

    form->caijiClick();
    EXPECT_TRUE(notifier.messages.isEmpty());
    EXPECT_EQ(form->caiji->text(), QStringLiteral("正在采集"));
    EXPECT_FALSE(form->caiji->isEnabled());
    EXPECT_TRUE(form->stopBtn->isEnabled());
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 1000);
    EXPECT_EQ(browser.loads, QStringList{QStringLiteral("http://bj.localhost:9/")});
    EXPECT_EQ(crawlState().CrawlKeyword, QStringLiteral("火锅"));
    EXPECT_EQ(form->statusLabel->text(), QStringLiteral("正在采集 北京 火锅"));

    // A second start while collecting changes nothing.
    form->caiji->setEnabled(true);
    // The button is re-enabled above so this click reaches the handler; a load count still at one
    // shows the handler itself refuses a start while collecting.
    form->caijiClick();
    EXPECT_EQ(browser.loads.size(), 1);

    form->stopBtnClick();
    EXPECT_EQ(form->caiji->text(), QStringLiteral("开始采集"));
    EXPECT_TRUE(form->caiji->isEnabled());
    EXPECT_FALSE(form->stopBtn->isEnabled());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->statusLabel->text(), QStringLiteral("已完成"));
    EXPECT_TRUE(form->statusLabel2->text().isEmpty());
    // Stopping sends the browser to a blank page.
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));

    // Each start takes the next city from the queue: the second start loads sh, and the third
    // finds the queue empty and asks for a city.
    form->caijiClick();
    EXPECT_EQ(browser.loads.last(), QStringLiteral("http://sh.localhost:9/"));
    form->stopBtnClick();
    form->caijiClick();
    EXPECT_EQ(notifier.messages.last(), QStringLiteral("请选择城市！"));
    EXPECT_FALSE(form->stopBtn->isEnabled());
    // The site setting is shared, so it goes back to its default for later tests.
    site() = Site{};
}

// The check boxes, the proxy page address and the keyword box are what the crawl reads.
TEST_F(ConsoleFixture, ControlsAreTheSessionsSettings)
{
    // The crawl session reads the controls directly: no save step is needed for these settings to
    // take effect.
    form->CheckBox2->setChecked(true);
    form->ProxyUrlEdit->setText(QStringLiteral("http://127.0.0.1:1/ip.txt"));
    form->SyslogCheckBox->setChecked(true);
    form->keywordEdit->setText(QStringLiteral("火锅"));
    const CrawlSettings& s = form->session().settings();
    EXPECT_TRUE(s.dropNoContact);
    EXPECT_FALSE(s.dropLandlineOnly);
    EXPECT_EQ(s.proxyPageUrl, QStringLiteral("http://127.0.0.1:1/ip.txt"));
    EXPECT_TRUE(s.runLog);
    EXPECT_EQ(s.keyword, QStringLiteral("火锅"));

    // With the no-contact filter on, a row without a phone is dropped: the second status line
    // names the shop and the count stays at zero.
    form->addRowToTable(QStringLiteral("店一"), QString(), QStringLiteral("路1号"), QStringLiteral("北京"),
                        QStringLiteral("火锅"), QStringLiteral("https://h/deal/1"));
    EXPECT_EQ(form->statusLabel2->text(), QStringLiteral("过滤没有联系方式数据：店一"));
    EXPECT_EQ(form->dataCountLabel->text(), QStringLiteral("0"));
}

TEST_F(ConsoleFixture, ClearAndExportGatesWhileCollecting)
{
    form->addRowToTable(QStringLiteral("店一"), QStringLiteral("13800000001"), QStringLiteral("路1号"),
                        QStringLiteral("北京"), QStringLiteral("火锅"), QStringLiteral("https://h/deal/1"));
    ASSERT_EQ(form->dataCountLabel->text(), QStringLiteral("1"));
    ASSERT_EQ(form->dbconn().getTotalCountDitudata(), 1);

    pickCities({QStringLiteral("bj@北京")});
    form->keywordEdit->setText(QStringLiteral("火锅"));
    form->caijiClick();
    // While collecting, clearing does nothing and asks nothing; export is refused with a message
    // instead.
    form->clearBtnClick();
    EXPECT_EQ(form->dataCountLabel->text(), QStringLiteral("1"));
    EXPECT_EQ(form->grid().rowCounter(), 1);
    EXPECT_EQ(form->dbconn().getTotalCountDitudata(), 1);
    EXPECT_TRUE(notifier.messages.isEmpty());
    form->ToExportBtnClick();
    EXPECT_EQ(notifier.messages, QStringList{QStringLiteral("正在采集不能导出数据！")});

    form->stopBtnClick();
    // Clearing deletes every stored row, so it asks first with their number; only yes clears.
    const QString question = QStringLiteral("确定要清空数据吗？将删除已保存的 1 条数据，删除后不能恢复。");
    // The question carries the stored row count, here 1; a no answer leaves grid, label and store
    // unchanged.
    notifier.answer = false;
    form->clearBtnClick();
    EXPECT_EQ(notifier.messages.last(), question);
    EXPECT_EQ(form->dataCountLabel->text(), QStringLiteral("1"));
    EXPECT_EQ(form->dbconn().getTotalCountDitudata(), 1);
    notifier.answer = true;
    form->clearBtnClick();
    EXPECT_EQ(notifier.messages.last(), question);
    EXPECT_EQ(form->dataCountLabel->text(), QStringLiteral("0"));
    EXPECT_EQ(form->grid().rowCounter(), 0);
    // rowCounter counts data rows and drops to zero, while the grid's own row count stays at 2.
    EXPECT_EQ(form->grid().rowCount(), 2);
    EXPECT_EQ(form->dbconn().getTotalCountDitudata(), 0);
    EXPECT_EQ(form->statusLabel->text(), QStringLiteral("  "));
    EXPECT_EQ(form->statusLabel2->text(), QStringLiteral("  "));
}

TEST_F(ConsoleFixture, RunLogStampsLinesKeepsThirtyAndOnlyWhenChecked)
{
    // The run log starts unchecked, so this line is not written.
    form->logSys(QStringLiteral("ignored"));
    EXPECT_TRUE(form->syslogMemo->toPlainText().isEmpty());

    form->SyslogCheckBox->setChecked(true);
    // Thirty-one lines into a log that keeps thirty: the oldest, 1, is dropped, so the first line
    // left is 2.
    for (int i = 1; i <= 31; ++i)
        form->logSys(QString::number(i));
    const QStringList lines = form->syslogMemo->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 30);
    // Each line is stamped with month-day, time and milliseconds, then a colon and the text, all
    // taken from the fixed clock.
    EXPECT_EQ(lines.first(), QStringLiteral("03-01 09:05:03 007:2"));
    EXPECT_EQ(lines.last(), QStringLiteral("03-01 09:05:03 007:31"));

    // An empty message still gets a stamped line.
    form->logSys(QString());
    EXPECT_TRUE(form->syslogMemo->toPlainText().endsWith(QStringLiteral("\n03-01 09:05:03 007:")));

    form->SyslogCheckBox->setChecked(false);
    form->logSys(QStringLiteral("after"));
    EXPECT_FALSE(form->syslogMemo->toPlainText().contains(QStringLiteral("after")));
    // Unchecking the box stops new lines but keeps the thirty already there.
    EXPECT_EQ(form->syslogMemo->document()->blockCount(), 30);
}

TEST_F(ConsoleFixture, ScreenHeightRule)
{
    // 750 is the boundary: a screen of 749 gets a 500-high window, 750 gets 650.
    auto small = makeForm(749);
    EXPECT_EQ(small->height(), 500);
    auto normal = makeForm(750);
    EXPECT_EQ(normal->height(), 650);
    EXPECT_EQ(normal->width(), 1110);
    EXPECT_EQ(normal->windowTitle(), QStringLiteral("Morvel美团商家数据采集 V1.1.0"));
}

// A store path outside the working directory makes the window show a message and request
// termination exactly once; the store file is still created at the given path.
TEST_F(ConsoleFixture, ArchiveCheckWhenTheStoreIsNotInTheWorkingDirectory)
{
    EXPECT_FALSE(form->terminateRequested());
    const QString elsewhere = test::workDir() + QStringLiteral("/exe");
    QDir().mkpath(elsewhere);
    QFile::remove(QDir(test::workDir()).absoluteFilePath(QStringLiteral("dwz.db")));
    TForm2::Options options;
    options.notifier = &notifier;
    options.storePath = elsewhere + QStringLiteral("/dwz.db");
    options.screenHeight = 900;
    options.updateCheck = false;
    int terminations = 0;
    options.terminate = [&terminations] { ++terminations; };
    TForm2 other(options);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(other.terminateRequested());
    EXPECT_EQ(notifier.messages, QStringList{QStringLiteral("不要在压缩包里运行，请正确解压软件到文件夹。")});
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/dwz.db")));
}

TEST_F(ConsoleFixture, ProxyUrlSettingRoundTripAndUnwritableFolder)
{
    // Blanks around the address are trimmed before it is saved, and a new window reads the trimmed
    // value back.
    form->ProxyUrlEdit->setText(QStringLiteral("  http://127.0.0.1:1/ip.txt \t"));
    form->settingsSaveBtnClick();
    EXPECT_TRUE(notifier.errors.isEmpty());
    EXPECT_EQ(AppSettings().proxyUrl(), QStringLiteral("http://127.0.0.1:1/ip.txt"));
    auto again = makeForm(900);
    EXPECT_EQ(again->ProxyUrlEdit->text(), QStringLiteral("http://127.0.0.1:1/ip.txt"));

    // A missing settings folder cannot be written: the error names the file, the edit
    // box keeps its text and stays in effect.
    ASSERT_TRUE(QDir(test::workDir() + QStringLiteral("/app")).removeRecursively());
    // With the settings folder deleted, the save fails and the error names the settings file.
    form->ProxyUrlEdit->setText(QStringLiteral("http://127.0.0.1:2/"));
    form->settingsSaveBtnClick();
    ASSERT_EQ(notifier.errors.size(), 1);
    EXPECT_EQ(notifier.errors.first(),
              QStringLiteral("Unable to write to ") + QDir(test::workDir()).absoluteFilePath(QStringLiteral("app/app.ini")));
    // The failed save does not undo the edit: the window still uses the typed address.
    EXPECT_EQ(form->proxyPageUrl(), QStringLiteral("http://127.0.0.1:2/"));
}

TEST_F(ConsoleFixture, ProxyFileSeedsTheListAtStartUp)
{
    QFile file(QDir(test::workDir()).absoluteFilePath(QStringLiteral("proxy.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A byte order mark, CRLF endings and an empty middle line: the mark and carriage returns go,
    // but the empty line stays as an empty entry.
    file.write("\xEF\xBB\xBF" "192.0.2.1:80\r\n\r\n192.0.2.2:81\r\n");
    file.close();
    auto f = makeForm(900);
    ASSERT_TRUE(crawlState().ProxyList.has_value());
    EXPECT_EQ(*crawlState().ProxyList,
              (QStringList{QStringLiteral("192.0.2.1:80"), QString(), QStringLiteral("192.0.2.2:81")}));
    file.remove();
}

TEST_F(ConsoleFixture, GridModelFollowsAppendsAndResets)
{
    // Qt's model checker reports every change announced out of order as a warning of
    // the category qt.modeltest.
    static int modelWarnings;
    // The handler is a lambda without captures, which is what qInstallMessageHandler accepts, so
    // the counter it bumps has to be static.
    modelWarnings = 0;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString&) {
            // Debug output is ignored; only warnings or worse from the model checker are counted.
            if (type != QtDebugMsg && context.category && QByteArray(context.category) == "qt.modeltest")
                ++modelWarnings;
        });
    QAbstractItemModel* model = form->StringGrid1->model();
    {
        // Warning mode turns each model failure into a log message instead of stopping the test,
        // so failures can be counted.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
        for (int i = 0; i < 3; ++i)
            form->addRowToTable(QStringLiteral("店%1").arg(i), QStringLiteral("1380000000%1").arg(i),
                                QStringLiteral("路"), QStringLiteral("北京"), QStringLiteral("火锅"),
                                QStringLiteral("u%1").arg(i));
        EXPECT_EQ(model->rowCount(), 3);
        EXPECT_EQ(model->data(model->index(2, ResultGrid::ColTitle)).toString(), QStringLiteral("店2"));
        notifier.answer = true;
        form->clearBtnClick();
        EXPECT_EQ(model->rowCount(), 1);
    }
    // The previous handler comes back before the count is checked, so nothing logged later in this
    // process is counted.
    qInstallMessageHandler(previous);
    EXPECT_EQ(modelWarnings, 0);
}

TEST_F(ConsoleFixture, StartUpReloadsTheOldest5000RowsAndCountsAll)
{
    // The window is dropped first, so the rows below go into the store through a separate
    // connection before a new window opens it.
    form.reset();
    {
        DBconn db(QDir(test::workDir()).absoluteFilePath(QStringLiteral("dwz.db")));
        std::vector<MerchantRecord> rows;
        for (int i = 1; i <= 7000; ++i) {
            MerchantRecord r;
            r.title = QStringLiteral("店%1").arg(i);
            // Each number is padded to eight digits: for i = 5000 this gives 13800005000, as
            // checked below.
            r.mobile = QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
            r.address = QStringLiteral("路%1号").arg(i);
            rows.push_back(r);
        }
        ASSERT_EQ(db.addRows(rows), 7000);
    }
    // The new window shows only the oldest 5000 rows, 店1 to 店5000, while the total of 7000 comes
    // from the count.
    form = makeForm(900);
    // The rows are counted on a thread: the window does not wait for it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->session().counting(); }, 10000));
    EXPECT_EQ(form->dataCountLabel->text(), QStringLiteral("7000"));
    ASSERT_EQ(form->grid().rowCounter(), 5000);
    EXPECT_EQ(form->grid().cell(ResultGrid::ColTitle, 1), QStringLiteral("店1"));
    EXPECT_EQ(form->grid().cell(ResultGrid::ColTitle, 5000), QStringLiteral("店5000"));
    EXPECT_EQ(form->grid().cell(ResultGrid::ColMobile, 5000), QStringLiteral("13800005000"));

    // A new row after the reload starts the grid over at row 1 with just that row, while the total
    // and the store both grow to 7001.
    form->addRowToTable(QStringLiteral("新店"), QStringLiteral("13912345678"), QStringLiteral("新路"),
                        QStringLiteral("北京"), QStringLiteral("火锅"), QStringLiteral("https://h/deal/9"));
    EXPECT_EQ(form->grid().rowCounter(), 1);
    EXPECT_EQ(form->grid().cell(ResultGrid::ColNumber, 1), QStringLiteral("1"));
    EXPECT_EQ(form->grid().cell(ResultGrid::ColTitle, 1), QStringLiteral("新店"));
    EXPECT_EQ(form->dataCountLabel->text(), QStringLiteral("7001"));
    EXPECT_EQ(form->dbconn().getTotalCountDitudata(), 7001);
    // The new row is stored after the 7000 earlier ones, so reading one row from offset 7000 finds
    // it.
    const auto stored = form->dbconn().readRows(7000, 1);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].mobile, QStringLiteral("13912345678"));
}

TEST_F(ConsoleFixture, StoreErrorDuringACrawlIsShownOnceAndRowsStay)
{
    pickCities({QStringLiteral("bj@北京")});
    form->keywordEdit->setText(QStringLiteral("火锅"));
    form->caijiClick();
    // The store file turns into something that is not a database.
    const QString path = QDir(test::workDir()).absoluteFilePath(QStringLiteral("dwz.db"));
    QFile::remove(path);
    QFile junk(path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    for (int i = 0; i < 3; ++i)
        form->addRowToTable(QStringLiteral("店%1").arg(i), QStringLiteral("1380000000%1").arg(i), QStringLiteral("路"),
                            QStringLiteral("北京"), QStringLiteral("火锅"), QStringLiteral("u%1").arg(i));
    // Pending events run first, so an error reported through the event loop is counted too.
    QCoreApplication::processEvents();
    // Three failed writes give one error message, not three; the rows stay in the grid and
    // collecting goes on.
    EXPECT_EQ(notifier.errors.size(), 1);
    EXPECT_EQ(form->grid().rowCounter(), 3);
    EXPECT_EQ(form->dataCountLabel->text(), QStringLiteral("0"));  // shown, but not stored
    EXPECT_TRUE(form->collecting());
    form->stopBtnClick();
}

TEST_F(ConsoleFixture, EveryRowHandedOverStampsLiveness)
{
    // The crawl watchdog counts any row handed over as progress, whatever intake makes of it.
    ManualTickClock clock(5000);
    // With this filter on, the row without a phone is dropped with a notice.
    form->CheckBox2->setChecked(true);  // "不要没有联系方式的数据"
    struct Call { QString title, phone; };
    const Call calls[] = {
        {QStringLiteral("Shop"), QStringLiteral("13812345678")},    // accepted
        {QStringLiteral("Shop"), QStringLiteral("13812345678")},    // duplicate
        {QStringLiteral("Shop 2"), QString()},                       // no-contact notice
        {QStringLiteral("Shop 3"), QStringLiteral("暂无")},          // silent drop
        {QString(), QStringLiteral("13900001111")},                 // no title
    };
    for (const Call& c : calls) {
        clock.advance(1234);
        form->addRowToTable(c.title, c.phone, QStringLiteral("Road 1"), QStringLiteral("北京"), QStringLiteral("火锅"),
                            QString());
        EXPECT_EQ(crawlState().LastProgressTick, clock.now()) << c.title.toStdString();
    }
    // Of the five rows only the first is accepted, yet every one stamped the liveness tick.
    EXPECT_EQ(form->grid().rowCounter(), 1);
}

} // namespace
