#pragma once
// The main window: the console of the program. Its collection tab picks cities, takes
// the keyword, starts and stops a crawl, shows the count, two status lines and the
// results grid; the "关于系统" tab holds the proxy-page setting and the run log; then the
// help and contact tabs.
//
// The crawl itself is a CrawlSession (session/crawlsession.h): the handlers forward to
// it, the controls feed its settings, and its events fill the labels, the grid view and
// the run log. Timer1 is the session's tick timer (1000 ms while collecting).
//
// Windows created after this one (crawler browser, picker, export wizard) and the crawl
// services are attached with wire() once they exist.
#include "crawler/ports.h"
#include "records/resultgrid.h"
#include "console/runlog.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;

namespace qu {

class AppSettings;
class CrawlSession;
class RowStore;
class Notifier;
class ResultsModel;
class RunReportView;
struct KeptCrawl;
class SystemProxy;
struct CrawlSettings;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    static inline const QString AppVersion = QStringLiteral("1.1.0");

    struct Options {
        Notifier* notifier = nullptr;  // default: message boxes
        QString storePath;             // default: <folder of the executable>/dwz.db
        int screenHeight = -1;         // default: the primary screen's height
        RunLog::Clock clock;           // local time for the run log (default: now)
        bool updateCheck = true;       // start the update check when first shown
        std::function<void()> terminate; // asks the program to end (default: a queued quit)
        // The crawl this window shows; it must outlive the window. Default: a session of
        // the window's own on storePath.
        CrawlSession* session = nullptr;
    };

    explicit TForm2(Options options, QWidget* parent = nullptr);
    ~TForm2() override;

    // Services and windows created after this one.
    struct Wiring {
        CrawlEnv env;                    // browser, fetcher and proxy pool (console: the session)
        SystemProxy* systemProxy = nullptr;
        QWidget* cityPicker = nullptr;   // shown by the city link, not modal
        QWidget* exportWizard = nullptr; // shown by the export button, not modal
    };
    void wire(const Wiring& wiring);

    // Controls (designer names).
    QTabWidget* PageControl1 = nullptr;
    QTableView* StringGrid1 = nullptr;
    QPlainTextEdit* cityMemo = nullptr;
    QLabel* MlSkinLabel1 = nullptr;
    QLineEdit* keywordEdit = nullptr;
    QPushButton* caiji = nullptr;
    QPushButton* stopBtn = nullptr;
    QPushButton* ToExportBtn = nullptr;
    QPushButton* clearBtn = nullptr;
    QLabel* dataCountLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* statusLabel2 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLineEdit* ProxyUrlEdit = nullptr;
    QPushButton* settingsSaveBtn = nullptr;
    QCheckBox* SyslogCheckBox = nullptr;
    QPlainTextEdit* syslogMemo = nullptr;
    QTimer* Timer1 = nullptr;  // the session's tick timer
    QLabel* proxyLabel = nullptr;          // proxy health under the status lines
    RunReportView* reportView = nullptr;   // the tab "采集报告"

    CrawlSession& session() { return *session_; }
    ResultGrid& grid();
    RowStore& dbconn();
    bool collecting() const;
    // True when start-up found the archive condition and asked the program to end.
    bool terminateRequested() const { return terminateRequested_; }

    // Handlers; the crawl's own steps are the session's.
    void caijiClick();
    void stopBtnClick();
    void Timer1Timer();
    void clearOrInit();
    void closeBrowserWindow();
    void clearBtnClick();
    void ToExportBtnClick();
    void MlSkinLabel1Click();
    void settingsSaveBtnClick();
    void processFromHtml(const QString& src);
    // At start-up (first show): when the store keeps an unfinished crawl, asks
    // "继续上次未完成的采集？" naming its cities and keyword; yes continues it, no forgets it.
    void offerResume();
    // Continues a kept crawl: keyword box, filter boxes and city list show its choices.
    void resumeCrawl(const KeptCrawl& kept);
    // Record intake: the session's row pipeline.
    void addRowToTable(const QString& title, const QString& pMobile, const QString& address, const QString& zone,
                       const QString& industry, const QString& url);

    // The run log: appends a stamped line while SyslogCheckBox is checked.
    void logSys(const QString& str);
    // Text of ProxyUrlEdit as it stands.
    QString proxyPageUrl() const;

signals:
    void crawlStopped();
    // The user closed the main window: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUi();
    QWidget* buildCollectionTab();
    QWidget* buildSettingsTab();
    QWidget* buildHelpTab();
    QWidget* buildContactTab();
    void FormCreate(int screenHeight);
    void InitDataTable();
    void startUpdateCheck();
    void observeSession();
    void pushSettings();
    void reportStoreError(const QString& message);

    Options options_;
    std::unique_ptr<Notifier> ownNotifier_;
    Notifier* notifier_ = nullptr;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<CrawlSession> ownSession_;
    CrawlSession* session_ = nullptr;
    std::unique_ptr<RunLog> runLog_;
    ResultsModel* model_ = nullptr;
    Wiring wiring_;
    bool shownOnce_ = false;
    bool terminateRequested_ = false;
    bool storeErrorShown_ = false;
};

// Folder of the running executable.
QString executableDir();

} // namespace qu
