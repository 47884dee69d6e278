/*
 * Routes this page's console output. Lines that decode as bridge messages become processMessage or
 * subFrameLoadFinished signals and skip the default console handling; every other line goes to
 * QWebEnginePage's handler. The dialog overrides read claimDialogs_ on each call, so a change to
 * it affects only later dialogs.
 */
#include "bridgepage.h"

#include "appbridge.h"
#include "webenginesetup.h"

#include <QWebEngineCertificateError>

namespace qu {

BridgePage::BridgePage(QObject* parent)
    : QWebEnginePage(browserProfile(), parent)
{
    installAppBridge(browserProfile());
    // Invalid, expired or misnamed certificates load as if valid; this also fires for
    // sub-resources. The error object is a handle: accepting a copy accepts the request.
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
        QWebEngineCertificateError copy = error;
        copy.acceptCertificate();
    });
}

void BridgePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                          int lineNumber, const QString& sourceID)
{
    const auto msg = parseBridgeLine(message);
    if (!msg) {
        // Ordinary console lines, including marker-like text a page prints itself, keep the base
        // class's handling.
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
        return;
    }
    if (msg->kind == BridgeMessage::Kind::SubFrameLoad)
        emit subFrameLoadFinished(msg->args.value(0));
    else
        emit processMessage(msg->name, msg->args);
}

void BridgePage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg)
{
    if (!claimDialogs_)
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool BridgePage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg)
{
    return claimDialogs_ ? false : QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

bool BridgePage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                                  QString* result)
{
    // While claimed, returning false means the prompt counts as cancelled and result is left
    // untouched.
    return claimDialogs_ ? false : QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

} // namespace qu
