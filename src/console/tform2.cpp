#include "tform2.h"

#include "console/resultsmodel.h"
#include "console/settings.h"
#include "console/updatecheck.h"
#include "crawler/crawlstate.h"
#include "crawler/stepmachine.h"
#include "sites/crawledsite.h"
#include "crawler/systemproxy.h"
#include "console/messageboxnotifier.h"
#include "records/intake.h"
#include "records/store.h"
#include "session/rowpipeline.h"
#include "util/textutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace qu {

QString executableDir()
{
    const QString dir = QCoreApplication::applicationDirPath();
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

TForm2::TForm2(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options))
{
    notifier_ = options_.notifier;
    if (!notifier_) {
        ownNotifier_ = std::make_unique<MessageBoxNotifier>();
        notifier_ = ownNotifier_.get();
    }
    if (options_.storePath.isEmpty())
        options_.storePath = QDir(executableDir()).absoluteFilePath(QStringLiteral("dwz.db"));
    settings_ = std::make_unique<AppSettings>();
    dbconn_ = std::make_unique<DBconn>(options_.storePath);
    pipeline_ = std::make_unique<RowPipeline>(grid_, *dbconn_);
    buildUi();
    runLog_ = std::make_unique<RunLog>(syslogMemo, options_.clock);
    int screenHeight = options_.screenHeight;
    if (screenHeight < 0 && QGuiApplication::primaryScreen())
        screenHeight = QGuiApplication::primaryScreen()->size().height();
    FormCreate(screenHeight);
}

TForm2::~TForm2()
{
    // FormDestroy: leave the user's proxy settings as they were before the crawl.
    if (crawlState().SystemProxyEngaged && wiring_.systemProxy)
        wiring_.systemProxy->setSystemProxy(QString(), QString(), QStringLiteral("1"), false);
    // The model observes grid_, a member that dies before the widget's children do.
    if (StringGrid1)
        StringGrid1->setModel(nullptr);
    delete model_;
    model_ = nullptr;
}

void TForm2::wire(const Wiring& wiring)
{
    wiring_ = wiring;
    wiring_.env.console = this;
    tobjMeituan_ = std::make_unique<TOBJMeituan>(wiring_.env);
}

bool TForm2::collecting() const { return stopBtn->isEnabled(); }

// ---------------------------------------------------------------------------------------
// Start-up

void TForm2::FormCreate(int screenHeight)
{
    // 1. Small screens get a shorter window.
    resize(1110, 650);
    if (screenHeight >= 0 && screenHeight < 750)
        resize(width(), 500);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // 2. Caption and contact values (filled in buildContactTab from the settings).
    setWindowTitle(QStringLiteral("Morvel美团商家数据采集 V") + AppVersion);
    // 3. Grid.
    InitDataTable();
    // 4. Placeholders.
    cityMemo->clear();
    syslogMemo->clear();
    // 5. Proxy list from proxy.txt.
    loadProxyFile();
    // 6. Row counter.
    grid_.setRowCounter(0);
    // 7. Settings folder.
    ensureDirectory(QDir::current().absoluteFilePath(QStringLiteral("app")));
    // 8. Proxy-list page address.
    ProxyUrlEdit->setText(settings_->proxyUrl());
    // 9, 10. Store: tables, the oldest 5000 rows, the count of all rows.
    try {
        dbconn_->initDB();
        dbconn_->recoverData(0, 5000, grid_);
        pipeline_->setCount(dbconn_->getTotalCountDitudata());
        dataCountLabel->setText(QString::number(pipeline_->count()));
    } catch (const std::exception& e) {
        reportStoreError(QString::fromStdString(e.what()));
    }
    StringGrid1->clearSelection();
    StringGrid1->setCurrentIndex(QModelIndex());
    // 11. Archive check: a program started from inside an archive viewer runs in a
    // temporary folder that has no store beside it.
    if (!QFile::exists(QDir::current().absoluteFilePath(QStringLiteral("dwz.db")))) {
        notifier_->information(this, QStringLiteral("不要在压缩包里运行，请正确解压软件到文件夹。"));
        terminateRequested_ = true;
        if (options_.terminate)
            options_.terminate();
        else
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

void TForm2::InitDataTable()
{
    ResultGrid::Row headers{};
    const QStringList titles = {QString(), QStringLiteral("编号"), QStringLiteral("标题名称"), QStringLiteral("手机"),
                                QStringLiteral("座机"), QStringLiteral("地址"), QStringLiteral("城市"),
                                QStringLiteral("关键字"), QStringLiteral("来源网址")};
    for (int c = 0; c < ResultGrid::ColumnCount; ++c)
        headers[static_cast<size_t>(c)] = titles[c];
    grid_.setHeaders(headers);
    const int widths[] = {0, 50, 200, 150, 150, 200, 80, 80, 180};
    for (int c = 1; c < ResultGrid::ColumnCount; ++c)
        StringGrid1->setColumnWidth(c, widths[c]);
    StringGrid1->setColumnHidden(0, true);
    StringGrid1->clearSelection();
    StringGrid1->setCurrentIndex(QModelIndex());
}

void TForm2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        if (options_.updateCheck)
            startUpdateCheck();
    }
}

void TForm2::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    emit closed();
}

void TForm2::startUpdateCheck()
{
    const QString host = settings_->value(QStringLiteral("UPDATE"), QStringLiteral("host"), QStringLiteral("localhost"));
    CheckUpdateThread::start(this, host, AppVersion, notifier_);
}

// ---------------------------------------------------------------------------------------
// Collection control

void TForm2::caijiClick()
{
    CrawlState& s = crawlState();
    s.CrawlKeyword = trimText(keywordEdit->text());
    if (!s.CityQueue || s.CityQueue->isEmpty()) {
        notifier_->information(this, QStringLiteral("请选择城市！"));
        return;
    }
    if (s.CrawlKeyword.isEmpty()) {
        notifier_->information(this, QStringLiteral("请输入关键词！"));
        return;
    }
    if (caiji->text() != QStringLiteral("开始采集"))
        return;
    CrawlBrowser* browser = wiring_.env.browser;
    if (browser)
        browser->clearCookies();
    caiji->setText(QStringLiteral("正在采集"));
    stopBtn->setEnabled(true);
    caiji->setEnabled(false);
    clearOrInit();
    s.CurrentStep = Step::CityLoading;
    if (browser && browser->exists())
        s.CrawlSource = SourceTag;
    storeErrorShown_ = false;
    Timer1->start();
    try {
        takeNextCity();
    } catch (const CityEntryError&) {
        // The picker and the batch mode only produce code@name entries.
        stopBtnClick();
        return;
    }
    statusLabel->setText(QStringLiteral("正在采集 ") + s.CrawlCityName + QStringLiteral(" ") + s.CrawlKeyword);
    logSys(QStringLiteral("正在打开") + s.CrawlCityUrl);
    if (browser)
        browser->loadUrl(s.CrawlCityUrl);
}

void TForm2::stopBtnClick()
{
    Timer1->stop();
    stopBtn->setEnabled(false);
    caiji->setEnabled(true);
    caiji->setText(QStringLiteral("开始采集"));
    statusLabel->setText(QStringLiteral("已完成"));
    statusLabel2->clear();
    closeBrowserWindow();
    clearOrInit();
    if (crawlState().SystemProxyEngaged && wiring_.systemProxy)
        wiring_.systemProxy->setSystemProxy(QString(), QString(), QStringLiteral("1"), false);
    emit crawlStopped();
}

void TForm2::Timer1Timer()
{
    // Ticks never overlap: a tick that arrives while one is still running (a local event
    // loop inside it, such as the proxy refresh) is skipped.
    if (!tobjMeituan_ || inTick_)
        return;
    inTick_ = true;
    tobjMeituan_->process();
    inTick_ = false;
}

void TForm2::clearOrInit()
{
    CrawlState& s = crawlState();
    if (s.DetailQueue)
        s.DetailQueue->clear();
    if (s.DetailSeenList)
        s.DetailSeenList->clear();
    if (s.DetailDoneList)
        s.DetailDoneList->clear();
    else
        s.DetailDoneList.emplace();
    s.CurrentStep = Step::CityLoading;
    s.LastProgressTick = 0;
    s.LastFetchTick = 0;
}

void TForm2::closeBrowserWindow()
{
    if (wiring_.env.browser)
        wiring_.env.browser->loadUrl(QStringLiteral("about:blank"));
}

void TForm2::clearBtnClick()
{
    if (collecting())
        return;
    grid_.empty();
    pipeline_->setCount(0);
    dataCountLabel->setText(QStringLiteral("0"));
    StringGrid1->viewport()->update();
    statusLabel->setText(QStringLiteral("  "));
    statusLabel2->setText(QStringLiteral("  "));
    try {
        dbconn_->clearData();
    } catch (const std::exception& e) {
        reportStoreError(QString::fromStdString(e.what()));
    }
}

void TForm2::ToExportBtnClick()
{
    if (collecting()) {
        notifier_->information(this, QStringLiteral("正在采集不能导出数据！"));
        return;
    }
    if (QWidget* wizard = wiring_.exportWizard) {
        wizard->show();
        wizard->raise();
        wizard->activateWindow();
    }
}

void TForm2::MlSkinLabel1Click()
{
    if (QWidget* picker = wiring_.cityPicker) {
        picker->show();
        picker->raise();
        picker->activateWindow();
    }
}

void TForm2::settingsSaveBtnClick()
{
    try {
        settings_->setProxyUrl(ProxyUrlEdit->text());
    } catch (const SettingsError& e) {
        notifier_->error(this, QString::fromStdString(e.what()));
    }
}

// ---------------------------------------------------------------------------------------
// Record intake

void TForm2::addRowToTable(const QString& title, const QString& pMobile, const QString& address, const QString& zone,
                           const QString& industry, const QString& url)
{
    // Liveness stamp for the crawl watchdog, whatever becomes of the row.
    crawlState().LastProgressTick = tickNow();
    IntakeControls controls;
    controls.dropNoContact = CheckBox2->isChecked();
    controls.dropLandlineOnly = CheckBox1->isChecked();
    const RowResult r = pipeline_->take(IntakeFields{title, pMobile, address, zone, industry, url}, controls);
    if (r.statusLine2)
        statusLabel2->setText(*r.statusLine2);
    if (!r.storeError.isEmpty())
        reportStoreError(r.storeError);
    if (!r.stored)
        return;
    dataCountLabel->setText(QString::number(pipeline_->count()));
    if (onRowAccepted)
        onRowAccepted();
}

void TForm2::processFromHtml(const QString& src)
{
    const auto parsed = parseMerchantJson(src);
    if (!parsed)
        return;
    log(QStringLiteral("processFromHtml setDataRow:") + parsed->name + QStringLiteral(" ") + parsed->phone +
        QStringLiteral(" ") + parsed->address);
    if (!parsed->name.isEmpty())
        addRowToTable(parsed->name, parsed->phone, parsed->address, crawlState().CrawlCityName,
                      crawlState().CrawlKeyword, QString());
}

void TForm2::reportStoreError(const QString& message)
{
    // During a crawl the error is shown once; intake goes on and the grid keeps its rows.
    // The box is shown after the current hand-over has returned, so no fetch waits on it.
    if (collecting()) {
        if (storeErrorShown_)
            return;
        storeErrorShown_ = true;
    }
    QTimer::singleShot(0, this, [this, message] { notifier_->error(this, message); });
}

// ---------------------------------------------------------------------------------------
// Console

void TForm2::log(const QString&) {}
void TForm2::logSysReg(const QString&) {}

void TForm2::logSys(const QString& str)
{
    if (SyslogCheckBox->isChecked())
        runLog_->append(str);
}

bool TForm2::syslogEnabled() const { return SyslogCheckBox->isChecked(); }
void TForm2::setStatusLine(const QString& text) { statusLabel->setText(text); }
void TForm2::setStatusLine2(const QString& text) { statusLabel2->setText(text); }
void TForm2::stopCollecting() { stopBtnClick(); }
QString TForm2::proxyPageUrl() const { return ProxyUrlEdit->text(); }

} // namespace qu
