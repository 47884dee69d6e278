// The city page libs/cty in a real Qt WebEngine page, served through the `local`
// scheme from a copy in the test's working directory with jqlite beside it: the anchor
// list the picker reads, marking by click, the filter, and the picker's two scripts.
//
// Set QUILLON_CITYPAGE_SCREENSHOT=<file.png> to also save a picture of the page at the
// picker's size.
#include "browser/bridgepage.h"
#include "browser/webenginesetup.h"
#include "testenv.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kPickerWidth = 1314;
constexpr int kPickerHeight = 974;

// The scripts the picker runs on its "确定" and "清空" buttons, verbatim.
const char* const kConfirmScript =
    R"js($("a.selected").each(function(){app.selectCity($(this).attr("url"),$(this).text())});)js";
const char* const kClearScript = R"js($("a.selected").each(function(){$(this).removeClass("selected");}))js";

QString installedPage()
{
    const QString dir = qu::test::workDir();
    qu::test::installJqlite(dir);
    const QString target = dir + QStringLiteral("/libs/cty");
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(QUILLON_SOURCE_DIR "/libs/cty"), target))
        return {};
    return target;
}

QVariant runJs(QWebEnginePage& page, const QString& script)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    page.runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    EXPECT_TRUE(done) << "script did not finish: " << script.toStdString();
    return result;
}

// Results that are arrays or objects come back through JSON so they compare as text.
QJsonValue runJsJson(QWebEnginePage& page, const QString& expression)
{
    const QString text = runJs(page, QStringLiteral("JSON.stringify(%1)").arg(expression)).toString();
    return QJsonDocument::fromJson(QStringLiteral("{\"v\":%1}").arg(text).toUtf8()).object().value("v");
}

class CityPage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QString path = installedPage();
        ASSERT_FALSE(path.isEmpty());
        view = new QWebEngineView;
        view->setPage(new qu::BridgePage(view));
        view->resize(kPickerWidth, kPickerHeight);
        view->show();
        QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
        view->page()->load(qu::localFileUrl(path));
        ASSERT_TRUE(loaded.wait(30000));
        ASSERT_TRUE(loaded.first().first().toBool());
    }
    static void TearDownTestSuite()
    {
        delete view;
        view = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(view, nullptr);
        // Each test starts unfiltered with nothing marked.
        js(QString::fromUtf8(kClearScript));
        setFilter(QString());
    }

    QWebEnginePage& page() { return *view->page(); }
    QVariant js(const QString& s) { return runJs(page(), s); }
    QJsonValue json(const QString& s) { return runJsJson(page(), s); }

    void setFilter(const QString& text)
    {
        js(QStringLiteral("(function(f,v){f.value=v;f.dispatchEvent(new Event('input'));})"
                          "(document.getElementById('filter'),%1)")
               .arg(QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
    }
    void click(const QString& selector)
    {
        js(QStringLiteral("document.querySelector(%1).click()").arg(jsString(selector)));
    }
    static QString jsString(const QString& s)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }
    QStringList visibleNames()
    {
        QStringList out;
        const QJsonArray a = json(QStringLiteral(
            "Array.from(document.querySelectorAll('a[url]')).filter(a=>a.offsetParent!==null).map(a=>a.textContent)")).toArray();
        for (const auto& v : a)
            out << v.toString();
        return out;
    }
    QStringList selectedCodes()
    {
        QStringList out;
        const QJsonArray a = json(QStringLiteral("$('a.selected').map(function(){return $(this).attr('url');}).get()")).toArray();
        for (const auto& v : a)
            out << v.toString();
        return out;
    }

    static QWebEngineView* view;
};
QWebEngineView* CityPage::view = nullptr;

TEST_F(CityPage, EveryAnchorIsOneCityWithAUniqueCodeAndAPlainName)
{
    ASSERT_EQ(js(QStringLiteral("typeof $")).toString(), QStringLiteral("function")) << "jqlite did not load";
    // All <a> elements, so that nothing but cities can ever be reported.
    const QJsonArray anchors = json(QStringLiteral(
        "Array.from(document.getElementsByTagName('a')).map(a=>({url:a.getAttribute('url'),text:$(a).text(),"
        "children:a.children.length,py:a.getAttribute('data-py'),jp:a.getAttribute('data-jp'),"
        "group:a.closest('.group')&&a.closest('.group').id}))")).toArray();
    std::cout << "cities on the page: " << anchors.size() << std::endl;
    EXPECT_GE(anchors.size(), 650);

    const QRegularExpression codeForm(QStringLiteral("^[a-z]+$"));
    const QRegularExpression hanOnly(QStringLiteral("^\\p{Han}+$"));
    QSet<QString> codes, names;
    for (const auto& v : anchors) {
        const QJsonObject a = v.toObject();
        const QString code = a.value("url").toString();
        const QString name = a.value("text").toString();
        SCOPED_TRACE((code + QLatin1Char('@') + name).toStdString());
        EXPECT_TRUE(codeForm.match(code).hasMatch());
        EXPECT_TRUE(hanOnly.match(name).hasMatch()) << "the text must be exactly the city name";
        EXPECT_EQ(a.value("children").toInt(), 0);
        EXPECT_FALSE(codes.contains(code)) << "duplicate code";
        EXPECT_FALSE(names.contains(name)) << "duplicate city";
        codes.insert(code);
        names.insert(name);
        // Each city sits under the letter its pinyin starts with; initials follow the pinyin.
        const QString py = a.value("py").toString();
        const QString jp = a.value("jp").toString();
        ASSERT_FALSE(py.isEmpty());
        EXPECT_EQ(a.value("group").toString(), QStringLiteral("g-") + py.left(1).toUpper());
        EXPECT_EQ(jp.size(), name.size()) << "one initial per character";
        EXPECT_TRUE(py.startsWith(jp.left(1)));
    }

    const std::pair<const char*, const char*> known[] = {
        {"bj", "北京"}, {"sh", "上海"}, {"gz", "广州"}, {"sz", "深圳"}, {"cd", "成都"}, {"hz", "杭州"},
        {"wh", "武汉"}, {"xa", "西安"}, {"nj", "南京"}, {"tj", "天津"}, {"cq", "重庆"},
        {"xiamen", nullptr}, {"chongqing", nullptr}, {"lvliang", "吕梁"}, {"luan", "六安"}, {"bengbu", "蚌埠"},
    };
    for (const auto& [code, name] : known) {
        const QString text = js(QStringLiteral("(function(a){return a?a.textContent:null})(document.querySelector('a[url=\"%1\"]'))")
                                    .arg(QLatin1String(code))).toString();
        if (name) {
            EXPECT_EQ(text, QString::fromUtf8(name)) << code;
        } else {
            EXPECT_TRUE(text.isEmpty()) << code << " belongs to a city with a short code";
        }
    }
}

TEST_F(CityPage, ClickTogglesTheMarkAndPopularButtonsToggleTheSameAnchor)
{
    click(QStringLiteral("a[url=\"cd\"]"));
    EXPECT_EQ(selectedCodes(), QStringList{QStringLiteral("cd")});
    EXPECT_EQ(js(QStringLiteral("document.querySelector('#count b').textContent")).toString(), QStringLiteral("1"));
    // The mark is visible: the marked anchor is drawn differently from an unmarked one.
    EXPECT_NE(js(QStringLiteral("getComputedStyle(document.querySelector('a[url=\"cd\"]')).backgroundColor")).toString(),
              js(QStringLiteral("getComputedStyle(document.querySelector('a[url=\"bj\"]')).backgroundColor")).toString());
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.querySelector('a[url=\"cd\"]'),'::after').content")).toString(),
              QStringLiteral("\" ✓\""));

    // The popular-city button marks the real anchor and shows its state; the anchor
    // stays the only element the picker sees.
    click(QStringLiteral("#hot button[data-url=\"cd\"]"));
    EXPECT_TRUE(selectedCodes().isEmpty());
    click(QStringLiteral("#hot button[data-url=\"bj\"]"));
    EXPECT_EQ(selectedCodes(), QStringList{QStringLiteral("bj")});
    EXPECT_TRUE(js(QStringLiteral("document.querySelector('#hot button[data-url=\"bj\"]').classList.contains('on')")).toBool());
    // The strip of chosen cities unmarks a city as well.
    click(QStringLiteral("#chosen button[data-url=\"bj\"]"));
    EXPECT_TRUE(selectedCodes().isEmpty());
    EXPECT_FALSE(js(QStringLiteral("document.querySelector('#hot button[data-url=\"bj\"]').classList.contains('on')")).toBool());
}

TEST_F(CityPage, FilterFindsCitiesByChineseNamePinyinAndInitials)
{
    struct Case {
        const char* query;
        const char* mustShow;
    };
    const Case cases[] = {
        {"bj", "北京"}, {"BJ", "北京"}, {"beijing", "北京"}, {"Bei Jing", "北京"}, {"北", "北京"}, {"北京", "北京"},
        {"sjz", "石家庄"}, {"xian", "西安"}, {"xi'an", "西安"}, {"lvl", "吕梁"}, {"庄", "石家庄"},
    };
    for (const Case& c : cases) {
        setFilter(QString::fromUtf8(c.query));
        const QStringList shown = visibleNames();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.mustShow))) << c.query;
        EXPECT_LT(shown.size(), 60) << c.query << " filters nothing out";
    }
    setFilter(QStringLiteral("beijing"));
    EXPECT_EQ(visibleNames(), QStringList{QStringLiteral("北京")});
    setFilter(QStringLiteral("北"));
    for (const QString& name : visibleNames())
        EXPECT_TRUE(name.contains(QStringLiteral("北"))) << name.toStdString();

    setFilter(QStringLiteral("zzzzq"));
    EXPECT_TRUE(visibleNames().isEmpty());
    EXPECT_TRUE(js(QStringLiteral("getComputedStyle(document.getElementById('empty')).display!=='none'")).toBool());

    setFilter(QString());
    EXPECT_EQ(visibleNames().size(), js(QStringLiteral("document.querySelectorAll('a[url]').length")).toInt());

    // Enter in the filter box marks the closest match: an exact code or pinyin before
    // shared initials (三河 is sh too), a popular city before others.
    const std::pair<const char*, const char*> enterCases[] = {
        {"sh", "sh"}, {"北", "bj"}, {"xian", "xa"}, {"jiangyin", "jiangyin"}, {"sjz", "sjz"}};
    for (const auto& [query, code] : enterCases) {
        setFilter(QString::fromUtf8(query));
        js(QStringLiteral("document.getElementById('filter').dispatchEvent(new KeyboardEvent('keydown',{key:'Enter'}))"));
        EXPECT_EQ(selectedCodes(), QStringList{QLatin1String(code)}) << query;
        js(QString::fromUtf8(kClearScript));
    }
}

TEST_F(CityPage, PickerScriptsReportMarkedCitiesInPageOrderAndClearThem)
{
    // The picker reports through the real `app` bridge, which page scripts cannot replace.
    QJsonArray calls;
    auto* bridge = static_cast<qu::BridgePage*>(view->page());
    const auto connection = QObject::connect(bridge, &qu::BridgePage::processMessage,
                                             [&calls](const QString& name, const QStringList& args) {
                                                 if (name == QLatin1String("selectCity"))
                                                     calls.append(QJsonArray::fromStringList(args));
                                             });
    click(QStringLiteral("a[url=\"sh\"]"));
    click(QStringLiteral("a[url=\"bj\"]"));
    click(QStringLiteral("a[url=\"yichunjx\"]"));
    // A marked city hidden by the filter is still chosen.
    setFilter(QStringLiteral("guangzhou"));
    click(QStringLiteral("a[url=\"gz\"]"));

    js(QString::fromUtf8(kConfirmScript));
    // Bridge messages arrive on the main thread's event loop after the script returns.
    QTest::qWaitFor([&calls] { return calls.size() >= 4; }, 5000);
    QTest::qWait(100); // room for a stray fifth call to show
    QObject::disconnect(connection);
    const QJsonArray expected{QJsonArray{"bj", "北京"}, QJsonArray{"gz", "广州"}, QJsonArray{"sh", "上海"},
                              QJsonArray{"yichunjx", "宜春"}};
    EXPECT_EQ(calls, expected);

    EXPECT_EQ(js(QStringLiteral("document.querySelector('#count b').textContent")).toString(), QStringLiteral("4"));
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('#hot .on,#chosen button').length")).toInt(), 3 + 4);

    js(QString::fromUtf8(kClearScript));
    EXPECT_TRUE(selectedCodes().isEmpty());
    // The page's own counter and buttons follow the picker's clearing.
    EXPECT_EQ(js(QStringLiteral("document.querySelector('#count b').textContent")).toString(), QStringLiteral("0"));
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('#hot .on,#chosen button').length")).toInt(), 0);
}

TEST_F(CityPage, FitsThePickerWindowAndKeepsTheButtonCornerFree)
{
    EXPECT_LE(js(QStringLiteral("document.documentElement.scrollWidth")).toInt(), kPickerWidth);
    // The picker's "确定" and "清空" buttons lie over the top right corner.
    const QJsonArray corner = json(QStringLiteral(
        "[[innerWidth-280,10],[innerWidth-150,24],[innerWidth-20,40]].map(p=>{var e=document.elementFromPoint(p[0],p[1]);"
        "return e?e.tagName+'#'+e.id:''})")).toArray();
    for (const auto& v : corner)
        EXPECT_EQ(v.toString(), QStringLiteral("HEADER#top"));

    // The letter index scrolls the list to that letter's group.
    click(QStringLiteral("#letters button[data-letter=\"S\"]"));
    EXPECT_GT(js(QStringLiteral("document.getElementById('list').scrollTop")).toInt(), 0);
    EXPECT_NEAR(js(QStringLiteral("document.getElementById('g-S').getBoundingClientRect().top-"
                                  "document.getElementById('list').getBoundingClientRect().top")).toDouble(), 0.0, 2.0);
    js(QStringLiteral("document.getElementById('list').scrollTop=0"));

    // A few marks for the picture; the view repaints some frames after the change.
    for (const char* code : {"bj", "sh", "hz", "cd"})
        click(QStringLiteral("a[url=\"%1\"]").arg(QLatin1String(code)));
    QTest::qWait(1000);
    QImage shot = view->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(kPickerWidth, kPickerHeight));
    const QString out = qEnvironmentVariable("QUILLON_CITYPAGE_SCREENSHOT");
    if (!out.isEmpty()) {
        EXPECT_TRUE(shot.save(out));
    }
}

} // namespace
