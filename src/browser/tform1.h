#pragma once
// The crawler's browser window. Never shown to the user, yet a real, "shown" view
// (Qt::WA_DontShowOnScreen): a page without a visible view has its timers throttled to
// about once a second and never runs requestAnimationFrame.
//
// At every load end it prepares the page for the crawler's scripts (the jqlite library,
// a silenced alert) and moves CurrentStep on, which is how the crawl controller learns
// that a page finished loading. It receives the `app` bridge's messages of its own
// page. Script dialogs are claimed and never shown; certificate errors are accepted.
// Everything runs on the main thread.
#include "crawler/ports.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class QWebEngineView;

namespace qu {

class BridgePage;

class TForm1 : public QWidget, public CrawlBrowser {
    Q_OBJECT
public:
    explicit TForm1(CrawlConsole* console, QWidget* parent = nullptr);
    ~TForm1() override;

    // CrawlBrowser: the main frame of Chromium1.
    bool exists() const override { return exists_; }
    // The committed page's address, never that of a page still loading.
    QString currentUrl() const override;
    void loadUrl(const QString& url) override;
    void executeJavaScript(const QString& script) override;
    // Deletes every cookie of the shared profile (the picker's too). Asynchronous.
    void clearCookies() override;

    // Load end of a frame of this browser (main frame from loadFinished, sub-frames from
    // the bridge's report).
    void Chromium1LoadEnd(bool mainFrame);
    // Dispatch of one bridge message; returns whether it was handled.
    bool Chromium1ProcessMessageReceived(const QString& name, const QStringList& args);

    // Developer test controls (the window is never shown, so users never reach them).
    void Button1Click();
    void Button2Click();
    void Button3Click();

    QWebEngineView* Chromium1 = nullptr;
    BridgePage* page() const { return page_; }

protected:
    void closeEvent(QCloseEvent* event) override;  // FormCloseQuery: closing is allowed

private:
    void log(const QString& text);

    CrawlConsole* console_;
    BridgePage* page_ = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    bool exists_ = false;
};

} // namespace qu
