#include "tform1.h"

#include "bridgepage.h"
#include "crawler/crawlevents.h"
#include "crawler/crawlstate.h"
#include "crawler/linkintake.h"
#include "sites/crawledsite.h"
#include "util/textutil.h"
#include "webenginesetup.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <stdexcept>

namespace qu {

TForm1::TForm1(CrawlConsole* console, QWidget* parent)
    : QWidget(parent)
    , console_(console)
{
    setAttribute(Qt::WA_DontShowOnScreen);
    resize(1117, 642);

    Chromium1 = new QWebEngineView(this);
    page_ = new BridgePage(Chromium1);
    page_->setClaimDialogs(true);
    Chromium1->setPage(page_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Chromium1);

    // Developer test controls, over the page.
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(8, 8, 400, 24);
    Button1 = new QPushButton(QStringLiteral("浏览"), this);
    Button1->setGeometry(416, 8, 80, 24);
    Button2 = new QPushButton(QStringLiteral("step1:=100"), this);
    Button2->setGeometry(504, 8, 80, 24);
    Button3 = new QPushButton(QStringLiteral("百度"), this);
    Button3->setGeometry(592, 8, 80, 24);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    for (QWidget* w : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2),
                       static_cast<QWidget*>(Button3)})
        w->raise();

    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { Chromium1LoadEnd(true); });
    connect(page_, &BridgePage::subFrameLoadFinished, this, [this](const QString&) { Chromium1LoadEnd(false); });
    connect(page_, &BridgePage::processMessage, this,
            [this](const QString& name, const QStringList& args) { Chromium1ProcessMessageReceived(name, args); });

    Chromium1->load(QUrl(QStringLiteral("about:blank")));
    show();  // never on screen (WA_DontShowOnScreen), but not throttled
    exists_ = true;
}

TForm1::~TForm1() = default;

QString TForm1::currentUrl() const
{
    // The page on screen: the history's current entry is the last committed navigation
    // (the crawl never goes back or forward, where it would be the pending one). A page
    // still on its way never counts, so a late load end cannot make the crawl take the
    // previous page for the one it asked for.
    const QWebEngineHistoryItem item = page_->history()->currentItem();
    return item.isValid() ? item.url().toString() : page_->url().toString();
}

void TForm1::loadUrl(const QString& url)
{
    Chromium1->load(QUrl(url));
}

void TForm1::executeJavaScript(const QString& script)
{
    page_->runJavaScript(script, QWebEngineScript::MainWorld);
}

void TForm1::clearCookies()
{
    browserProfile()->cookieStore()->deleteAllCookies();
}

// Runs for the main frame (loadFinished, after all its sub-frames) and for each
// sub-frame (reported through the bridge), whatever the address or HTTP status.
//
// Where this differs from running both scripts in the frame that finished loading:
// Qt 6.4 runs scripts in the main frame only, so for a sub-frame the library and the
// alert override are not run (the library is still read, so a missing library stops
// the handling the same way for every frame). The crawl does not depend on sub-frames:
// its scripts all run in the main frame, which gets both scripts at its own load end;
// dialogs of any frame are claimed by the page anyway. Sub-frame load ends still count
// CurrentStep up and turn SearchSubmitted into ResultsLoaded, which is what the crawl reads.
void TForm1::Chromium1LoadEnd(bool mainFrame)
{
    CrawlState& state = crawlState();
    if (mainFrame) {
        ++state.MainFrameLoadEnds;
        state.LastLoadEndUrl = currentUrl();
    }
    if (state.CrawlSource == SourceTag) {
        if (state.CurrentStep == Step::SearchSubmitted) {
            state.CurrentStep = Step::ResultsLoaded;
            emit crawlEvents().resultPageLoaded();
        }
        QString library;
        try {
            library = loadScriptFile();
        } catch (const ScriptFileError& e) {
            log(QStringLiteral("Chromium1LoadEnd:") + QString::fromUtf8(e.what()));
            return;
        }
        if (mainFrame)
            executeJavaScript(library);
    }
    if (state.CurrentStep < Step::CityReady)
        state.CurrentStep = stepFromCode(stepCode(state.CurrentStep) + 1);
    if (mainFrame)
        executeJavaScript(QStringLiteral("window.alert=function(e){}"));
}

bool TForm1::Chromium1ProcessMessageReceived(const QString& name, const QStringList& args)
{
    try {
        const auto arg = [&](int index) -> const QString& {
            if (index >= args.size())
                throw std::runtime_error(QStringLiteral("argument index out of bounds (%1)").arg(index).toStdString());
            return args[index];
        };
        if (name == QLatin1String("updateStep")) {
            const Step before = crawlState().CurrentStep;
            const Step after = parseStepCode(arg(0));
            crawlState().CurrentStep = after;
            // The collect scripts report the next-page step right after reporting the
            // page's links.
            if ((before == Step::CollectLinks && after == Step::NextPage) ||
                (before == Step::CollectLinksInTag && after == Step::NextPageInTag))
                emit crawlEvents().listPageCollected();
            return true;
        }
        if (name == QLatin1String("setDataRow")) {
            // Rows come from the detail fetcher; the four texts are read and not used.
            for (int i = 0; i < 4; ++i)
                (void)arg(i);
            return true;
        }
        if (name == QLatin1String("setListId"))
            return takeDetailLink(arg(0));
    } catch (const std::exception& e) {
        log(QStringLiteral("Chromium1ProcessMessageReceived:") + QString::fromUtf8(e.what()));
    }
    return false;
}

void TForm1::Button1Click()
{
    executeJavaScript(QStringLiteral("alert(\"111\");app.updateStep(\"11\");alert(\"222\");"));
}

void TForm1::Button2Click()
{
    crawlState().CurrentStep = Step::SubTagsUsedUp;
}

void TForm1::Button3Click()
{
    executeJavaScript(QStringLiteral("alert(\"useragent setup done\");"));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    event->accept();
}

void TForm1::log(const QString& text)
{
    if (console_)
        console_->log(text);
}

} // namespace qu
