#pragma once
// The city picker: shows the local city page (<cwd>/libs/cty through the `local`
// scheme) in a browser of its own on the shared profile. The user marks cities on the
// page; "确定" collects the marked anchors (a.selected, attribute "url" = city code,
// text = name) through app.selectCity into CityQueue ("code@name") and the main
// window's cityMemo (names joined by ","); "清空" unmarks them and empties both.
//
// The cities arrive as bridge messages after confirmation has returned and the window
// is hidden, in document order. Closing only hides the window; the page and its marks
// stay for the program's lifetime.
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QWebEngineView;

namespace qu {

class BridgePage;
class CrawlConsole;

class TForm7 : public QWidget {
    Q_OBJECT
public:
    TForm7(QPlainTextEdit* cityMemo, CrawlConsole* console, QWidget* parent = nullptr);
    ~TForm7() override;

    void FormCreate();
    void confrimClick();
    void clearSelectClick();
    bool Chromium1ProcessMessageReceived(const QString& name, const QStringList& args);
    void Chromium1LoadEnd();

    QWebEngineView* Chromium1 = nullptr;
    QPushButton* confrim = nullptr;
    QPushButton* clearSelect = nullptr;
    BridgePage* page() const { return page_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;  // FormCloseQuery: allowed; closing hides

private:
    void layoutChildren();
    void log(const QString& text);

    QPlainTextEdit* cityMemo_;
    CrawlConsole* console_;
    BridgePage* page_ = nullptr;
};

} // namespace qu
