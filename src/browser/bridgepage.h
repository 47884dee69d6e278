#pragma once
// The page class of both program browsers: receives the `app` bridge's messages and
// the sub-frame load reports (see appbridge.h), claims script dialogs if asked, and
// lets pages with certificate errors load.
//
// Always on the shared profile qu::browserProfile(); constructing one installs the
// bridge on that profile (once).
#include <QWebEnginePage>

namespace qu {

class BridgePage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit BridgePage(QObject* parent = nullptr);

    // When on, alert, confirm and prompt are claimed and never shown: alert returns at
    // once, confirm answers false, prompt answers null (the page never waits for a user).
    void setClaimDialogs(bool claim) { claimDialogs_ = claim; }
    bool claimsDialogs() const { return claimDialogs_; }

signals:
    // One `app` call of a script in any frame of this page, in call order.
    void processMessage(const QString& name, const QStringList& args);
    // The load event of a sub-frame of this page (address of the frame's document).
    void subFrameLoadFinished(const QString& url);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;

private:
    bool claimDialogs_ = false;
};

} // namespace qu
