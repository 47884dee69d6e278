#pragma once
// Handler of the `local` scheme: serves files of the local disk and an HTML listing for
// a folder. Files without an extension are served as HTML (the city page `cty`), except
// the script library `jqlite`, which is served as JavaScript.
#include <QWebEngineUrlSchemeHandler>

namespace qu {

class TFileScheme : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

} // namespace qu
