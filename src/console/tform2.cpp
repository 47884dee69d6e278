#include "tform2.h"

#include "console/resultsmodel.h"
#include "console/settings.h"
#include "console/updatecheck.h"
#include "console/messageboxnotifier.h"
#include "session/crawlsession.h"
#include "session/proxyhealth.h"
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
    session_ = options_.session;
    if (!session_) {
        ownSession_ = std::make_unique<CrawlSession>(options_.storePath);
        session_ = ownSession_.get();
    }
    buildUi();
    runLog_ = std::make_unique<RunLog>(syslogMemo, options_.clock);
    observeSession();
    int screenHeight = options_.screenHeight;
    if (screenHeight < 0 && QGuiApplication::primaryScreen())
        screenHeight = QGuiApplication::primaryScreen()->size().height();
    FormCreate(screenHeight);
}

TForm2::~TForm2()
{
    // The model observes the session's grid, which may die before the widget's children
    // do. (The session leaves the user's proxy settings as they were when it ends.)
    if (StringGrid1)
        StringGrid1->setModel(nullptr);
    delete model_;
    model_ = nullptr;
    if (session_)
        session_->disconnect(this);
}

void TForm2::wire(const Wiring& wiring)
{
    wiring_ = wiring;
    wiring_.env.console = session_;
    session_->wire(wiring_.env, wiring_.systemProxy);
}

ResultGrid& TForm2::grid() { return session_->grid(); }
RowStore& TForm2::dbconn() { return session_->store(); }
bool TForm2::collecting() const { return stopBtn->isEnabled(); }

// The session reports, the window shows.
void TForm2::observeSession()
{
    CrawlSession* s = session_;
    Timer1 = &s->timer();
    connect(s, &CrawlSession::crawlStarted, this, [this] {
        caiji->setText(QStringLiteral("正在采集"));
        stopBtn->setEnabled(true);
        caiji->setEnabled(false);
        storeErrorShown_ = false;
    });
    connect(s, &CrawlSession::crawlStopped, this, [this] {
        stopBtn->setEnabled(false);
        caiji->setEnabled(true);
        caiji->setText(QStringLiteral("开始采集"));
        emit crawlStopped();
    });
    connect(s, &CrawlSession::statusLine, statusLabel, &QLabel::setText);
    connect(s, &CrawlSession::statusLine2, statusLabel2, &QLabel::setText);
    connect(s, &CrawlSession::runLogLine, this, &TForm2::logSys);
    connect(s, &CrawlSession::rowAccepted, this,
            [this](const MerchantRecord&, qint64 count) { dataCountLabel->setText(QString::number(count)); });
    connect(s, &CrawlSession::countChanged, this,
            [this](qint64 count) { dataCountLabel->setText(QString::number(count)); });
    connect(s, &CrawlSession::storeError, this, &TForm2::reportStoreError);
    connect(&s->proxyHealth(), &ProxyHealth::changed, proxyLabel, &QLabel::setText);
    proxyLabel->setText(s->proxyHealth().text());
    // The controls are the session's settings.
    for (QCheckBox* box : {CheckBox1, CheckBox2, SyslogCheckBox})
        connect(box, &QCheckBox::toggled, this, &TForm2::pushSettings);
    for (QLineEdit* edit : {keywordEdit, ProxyUrlEdit})
        connect(edit, &QLineEdit::textChanged, this, &TForm2::pushSettings);
    pushSettings();
}

void TForm2::pushSettings()
{
    CrawlSettings s;
    s.keyword = keywordEdit->text();
    s.dropNoContact = CheckBox2->isChecked();
    s.dropLandlineOnly = CheckBox1->isChecked();
    s.proxyPageUrl = ProxyUrlEdit->text();
    s.runLog = SyslogCheckBox->isChecked();
    session_->setSettings(s);
}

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
    grid().setRowCounter(0);
    // 7. Settings folder.
    ensureDirectory(QDir::current().absoluteFilePath(QStringLiteral("app")));
    // 8. Proxy-list page address.
    ProxyUrlEdit->setText(settings_->proxyUrl());
    // 9, 10. Store: tables, the oldest 5000 rows, the count of all rows (counted on a
    // thread: a large store's count need not hold up the window).
    session_->openStore(true);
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
    grid().setHeaders(headers);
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
        // Asked once the window is on screen, so the question has the window as its owner.
        if (!terminateRequested_)
            QTimer::singleShot(0, this, &TForm2::offerResume);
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
    pushSettings();
    switch (session_->start()) {
    case CrawlSession::StartResult::NoCity:
        notifier_->information(this, QStringLiteral("请选择城市！"));
        break;
    case CrawlSession::StartResult::NoKeyword:
        notifier_->information(this, QStringLiteral("请输入关键词！"));
        break;
    case CrawlSession::StartResult::NoScriptLibrary:
        // Shown on the status line; into the run log even while it is switched off,
        // since the user has to act on it.
        if (!SyslogCheckBox->isChecked())
            runLog_->append(session_->startRefusal());
        break;
    default:
        break;
    }
}

void TForm2::stopBtnClick() { session_->stop(); }

void TForm2::offerResume()
{
    std::optional<KeptCrawl> kept;
    try {
        kept = session_->keeper().load();
    } catch (const std::exception& e) {
        notifier_->error(this, QString::fromUtf8(e.what()));
        return;
    }
    if (!kept || collecting())
        return;
    const QString question = QStringLiteral("继续上次未完成的采集？\n\n城市：%1\n关键词：%2\n\n选择“否”将放弃上次的采集进度。")
                                 .arg(kept->cityNames(), kept->keyword);
    if (!notifier_->question(this, question)) {
        try {
            session_->keeper().discard();
        } catch (const std::exception& e) {
            notifier_->error(this, QString::fromUtf8(e.what()));
        }
        return;
    }
    resumeCrawl(*kept);
}

void TForm2::resumeCrawl(const KeptCrawl& kept)
{
    // The controls show the kept choices first: they are the session's settings.
    keywordEdit->setText(kept.keyword);
    CheckBox2->setChecked(kept.dropNoContact);
    CheckBox1->setChecked(kept.dropLandlineOnly);
    QStringList names;
    for (const QString& c : kept.citiesToWalk())
        names << c.section(QLatin1Char('@'), 1, 1);
    cityMemo->setPlainText(names.join(QLatin1Char(',')));
    session_->resume(kept);
}
void TForm2::Timer1Timer() { session_->tick(); }
void TForm2::clearOrInit() { session_->clearOrInit(); }
void TForm2::closeBrowserWindow() { session_->closeBrowserWindow(); }

void TForm2::clearBtnClick()
{
    if (collecting())
        return;
    // Every row ever collected goes, not only the grid's: the user confirms with the
    // number of stored rows in front of them. An empty store needs no question.
    qint64 stored = -1;
    try {
        stored = session_->store().getTotalCountDitudata();
    } catch (const std::exception&) {
        // The store cannot count its rows: ask without a number.
    }
    if (stored != 0) {
        const QString question =
            stored > 0 ? QStringLiteral("确定要清空数据吗？将删除已保存的 %1 条数据，删除后不能恢复。").arg(stored)
                       : QStringLiteral("确定要清空数据吗？将删除全部已保存的数据，删除后不能恢复。");
        if (!notifier_->question(this, question))
            return;
    }
    if (!session_->clearData())
        return;
    StringGrid1->viewport()->update();
    statusLabel->setText(QStringLiteral("  "));
    statusLabel2->setText(QStringLiteral("  "));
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
// Intake and the run log

void TForm2::addRowToTable(const QString& title, const QString& pMobile, const QString& address, const QString& zone,
                           const QString& industry, const QString& url)
{
    session_->addRowToTable(title, pMobile, address, zone, industry, url);
}

void TForm2::processFromHtml(const QString& src) { session_->processFromHtml(src); }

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

void TForm2::logSys(const QString& str)
{
    if (SyslogCheckBox->isChecked())
        runLog_->append(str);
}

QString TForm2::proxyPageUrl() const { return ProxyUrlEdit->text(); }

} // namespace qu
