// The main window's part in resume and the run report: the question at start-up when an
// unfinished crawl is kept, the report tab during and after a crawl (incomplete cities in
// red, saving as CSV), and the proxy-health line.
#include "console/reportview.h"
#include "console/tform2.h"
#include "crawler/crawlevents.h"
#include "crawler/crawlstate.h"
#include "crawler/linkintake.h"
#include "fakes.h"
#include "session/crawlsession.h"
#include "session/sqlitecrawlkeeper.h"
#include "sites/crawledsite.h"
#include "testenv.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <gtest/gtest.h>

using namespace qu;

namespace {

struct WindowFixture : ::testing::Test {
    test::RecordingNotifier notifier;
    test::FakeBrowser browser;
    std::unique_ptr<TForm2> form;
    QString storePath = QDir(test::workDir()).absoluteFilePath(QStringLiteral("dwz.db"));

    void SetUp() override
    {
        crawlState().resetForTests();
        site() = Site{};
        site().SiteDomain = QStringLiteral("localhost:9");
        site().SiteHost = QStringLiteral("www.localhost:9");
        QFile::remove(storePath);
    }
    void TearDown() override
    {
        form.reset();
        crawlState().resetForTests();
        site() = Site{};
    }
    void makeForm()
    {
        TForm2::Options options;
        options.notifier = &notifier;
        options.storePath = storePath;
        options.updateCheck = false;
        options.terminate = [] { ADD_FAILURE() << "unexpected termination"; };
        form = std::make_unique<TForm2>(options);
        TForm2::Wiring wiring;
        wiring.env.browser = &browser;
        form->wire(wiring);
    }
    void keep()
    {
        SqliteCrawlKeeper keeper(storePath);
        KeptCrawl k;
        k.keyword = QStringLiteral("火锅");
        k.dropLandlineOnly = true;
        k.cityInProgress = QStringLiteral("sh@上海");
        k.cityQueue = {QStringLiteral("xm@厦门")};
        k.unfinished = {DetailEntry{QStringLiteral("deal/7"), QStringLiteral("上海"), QStringLiteral("火锅")}};
        k.finished = {QStringLiteral("deal/1")};
        keeper.begin(k);
    }
};

TEST_F(WindowFixture, StartUpOffersToContinueAKeptCrawl)
{
    keep();
    makeForm();
    notifier.answer = true;
    form->show();  // the question comes once the window is on screen
    QCoreApplication::processEvents();
    ASSERT_EQ(notifier.messages.size(), 1);
    const QString question = notifier.messages.first();
    EXPECT_TRUE(question.startsWith(QStringLiteral("继续上次未完成的采集？"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("城市：上海、厦门"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("关键词：火锅"))) << question.toStdString();

    EXPECT_TRUE(form->collecting());
    EXPECT_EQ(form->keywordEdit->text(), QStringLiteral("火锅"));
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_FALSE(form->CheckBox2->isChecked());
    EXPECT_EQ(form->cityMemo->toPlainText(), QStringLiteral("上海,厦门"));
    EXPECT_EQ(browser.loads.last(), QStringLiteral("http://sh.localhost:9/"));
    EXPECT_EQ(detailPaths(*crawlState().DetailQueue), QStringList{QStringLiteral("deal/7")});
    EXPECT_EQ(*crawlState().DetailDoneList, QStringList{QStringLiteral("deal/1")});
    EXPECT_TRUE(form->session().settings().dropLandlineOnly);
    form->stopBtnClick();
}

TEST_F(WindowFixture, DecliningForgetsTheKeptCrawl)
{
    keep();
    makeForm();
    notifier.answer = false;
    form->offerResume();
    EXPECT_EQ(notifier.messages.size(), 1);
    EXPECT_FALSE(form->collecting());
    EXPECT_FALSE(SqliteCrawlKeeper(storePath).load().has_value());
    // Nothing kept: nothing asked.
    form->offerResume();
    EXPECT_EQ(notifier.messages.size(), 1);
}

TEST_F(WindowFixture, ReportTabShowsIncompleteCitiesAndSavesCsv)
{
    makeForm();
    RunReportView* view = form->reportView;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(form->PageControl1->tabText(form->PageControl1->indexOf(view)), QStringLiteral("采集报告"));
    crawlState().CityQueue = QStringList{QStringLiteral("bj@北京"), QStringLiteral("sh@上海")};
    form->keywordEdit->setText(QStringLiteral("火锅"));
    form->caijiClick();
    ASSERT_TRUE(form->collecting());
    emit crawlEvents().resultPageLoaded();
    ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/deal/1")));
    view->refresh();  // during the crawl
    QAbstractItemModel* model = view->table->model();
    ASSERT_EQ(model->rowCount(), 2);  // 北京 and the total
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("北京 (bj)"));
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("采集中：1 条链接未采集"));
    EXPECT_FALSE(model->index(0, 0).data(Qt::ForegroundRole).isValid());  // running: not red yet
    EXPECT_TRUE(view->summary->text().contains(QStringLiteral("采集中")));

    form->stopBtnClick();  // the report redraws at once when the crawl ends
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("不完整：已停止；1 条链接未采集"));
    EXPECT_TRUE(model->index(0, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(view->summary->text().contains(QStringLiteral("1 个城市不完整")));

    const QString csv = QDir(test::workDir()).absoluteFilePath(QStringLiteral("report.csv"));
    QFile::remove(csv);
    ASSERT_TRUE(view->saveCsv(csv));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n北京 (bj),不完整：已停止；1 条链接未采集,已停止,"))) << text.toStdString();
    EXPECT_FALSE(view->saveCsv(QDir(test::workDir()).absoluteFilePath(QStringLiteral("no/such/folder/r.csv"))));
    ASSERT_FALSE(notifier.messages.isEmpty());
    EXPECT_TRUE(notifier.messages.last().startsWith(QStringLiteral("无法保存报告")));
}

TEST_F(WindowFixture, StatusAreaShowsTheProxyHealth)
{
    makeForm();
    EXPECT_EQ(form->proxyLabel->text(), QStringLiteral("代理：直连 · 切换后失败 0 次 · 本次切换 0 次"));
    crawlState().CityQueue = QStringList{QStringLiteral("bj@北京")};
    form->keywordEdit->setText(QStringLiteral("火锅"));
    form->caijiClick();
    const DetailEntry e{QStringLiteral("deal/1"), QStringLiteral("北京"), QStringLiteral("火锅")};
    crawlEvents().reportFetch(e, FetchOutcome::Blocked);
    crawlEvents().reportFetch(e, FetchOutcome::Timeout);
    EXPECT_EQ(form->proxyLabel->text(), QStringLiteral("代理：直连 · 切换后失败 2 次 · 本次切换 0 次"));
    emit crawlEvents().proxySwitched(false, QStringLiteral("192.0.2.1:80"));
    emit crawlEvents().proxySwitched(true, QStringLiteral("192.0.2.1:80"));
    EXPECT_EQ(form->proxyLabel->text(), QStringLiteral("代理：192.0.2.1:80 · 切换后失败 0 次 · 本次切换 2 次"));
    form->stopBtnClick();
}

} // namespace
