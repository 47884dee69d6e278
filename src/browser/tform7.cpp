#include "tform7.h"

#include "bridgepage.h"
#include "crawler/crawlstate.h"
#include "crawler/ports.h"
#include "util/textutil.h"
#include "webenginesetup.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace qu {
namespace {

const QSize kClientSize(1314, 974);
// Room left for the window manager's frame when fitting the window to the screen.
const QSize kFrameAllowance(16, 48);

} // namespace

TForm7::TForm7(QPlainTextEdit* cityMemo, CrawlConsole* console, QWidget* parent)
    : QWidget(parent)
    , cityMemo_(cityMemo)
    , console_(console)
{
    setWindowTitle(QStringLiteral("选择城市"));

    Chromium1 = new QWebEngineView(this);
    page_ = new BridgePage(Chromium1);
    Chromium1->setPage(page_);

    confrim = new QPushButton(QStringLiteral("确定"), this);
    clearSelect = new QPushButton(QStringLiteral("清空"), this);
    connect(confrim, &QPushButton::clicked, this, &TForm7::confrimClick);
    connect(clearSelect, &QPushButton::clicked, this, &TForm7::clearSelectClick);

    // 1314 x 974, but never larger than the screen's available area (smaller screens
    // would otherwise hide the buttons and the lower part of the page).
    QSize size = kClientSize;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        size = size.boundedTo(avail.size() - kFrameAllowance).expandedTo(QSize(320, 240));
        move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    resize(size);
    layoutChildren();

    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { Chromium1LoadEnd(); });
    connect(page_, &BridgePage::subFrameLoadFinished, this, [this](const QString&) { Chromium1LoadEnd(); });
    connect(page_, &BridgePage::processMessage, this,
            [this](const QString& name, const QStringList& args) { Chromium1ProcessMessageReceived(name, args); });

    FormCreate();
}

TForm7::~TForm7() = default;

void TForm7::FormCreate()
{
    // Through the `local` scheme: a file:// address of a file without an extension
    // would render as plain text.
    Chromium1->load(localFileUrl(QDir::currentPath() + QStringLiteral("/libs/cty")));
}

void TForm7::confrimClick()
{
    CrawlState& state = crawlState();
    if (!state.CityQueue)
        state.CityQueue.emplace();
    cityMemo_->clear();
    state.CityQueue->clear();
    page_->runJavaScript(
        QStringLiteral("$(\"a.selected\").each(function(){app.selectCity($(this).attr(\"url\"),$(this).text())});"),
        QWebEngineScript::MainWorld);
    hide();
}

void TForm7::clearSelectClick()
{
    page_->runJavaScript(QStringLiteral("$(\"a.selected\").each(function(){$(this).removeClass(\"selected\");})"),
                         QWebEngineScript::MainWorld);
    cityMemo_->clear();
    CrawlState& state = crawlState();
    if (state.CityQueue)
        state.CityQueue->clear();
}

bool TForm7::Chromium1ProcessMessageReceived(const QString& name, const QStringList& args)
{
    log(QStringLiteral("Select city browser got message:") + name);
    if (name != QLatin1String("selectCity"))
        return false;
    QString joined = cityMemo_->toPlainText().split(QLatin1Char('\n')).join(QString());
    const QString code = trimText(args.value(0));
    const QString cityName = trimText(args.value(1));
    if (!code.isEmpty() && !cityName.isEmpty()) {
        CrawlState& state = crawlState();
        if (!state.CityQueue)
            state.CityQueue.emplace();
        state.CityQueue->append(code + QLatin1Char('@') + cityName);
        joined = joined.isEmpty() ? cityName : joined + QLatin1Char(',') + cityName;
        cityMemo_->setPlainText(joined);
    }
    return true;
}

void TForm7::Chromium1LoadEnd()
{
    log(QStringLiteral("Form7 Chromium1LoadEnd"));
}

void TForm7::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

// The page fills the window; the two buttons sit at its top right, over the page.
void TForm7::layoutChildren()
{
    Chromium1->setGeometry(rect());
    confrim->setGeometry(width() - 200, 8, 88, 30);
    clearSelect->setGeometry(width() - 104, 8, 88, 30);
    confrim->raise();
    clearSelect->raise();
}

void TForm7::closeEvent(QCloseEvent* event)
{
    event->accept();  // a top-level window without WA_DeleteOnClose is only hidden
}

void TForm7::log(const QString& text)
{
    if (console_)
        console_->log(text);
}

} // namespace qu
