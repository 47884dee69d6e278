// The app bridge against real Qt WebEngine: every method from the main frame and from
// same- and cross-origin frames, text round-trips, argument rules, call order, and pages
// that forge bridge lines or replace console.debug.
#include "browser/bridgepage.h"
#include "browsertestutil.h"

#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

using qu::BridgePage;
using namespace qu::test;

namespace {

// One delivered bridge message: the method name and its string arguments. Equality compares both,
// so QList::contains and EXPECT_EQ can check whole call lists.
struct Call {
    QString name;
    QStringList args;
    bool operator==(const Call& o) const { return name == o.name && args == o.args; }
};

// Lets gtest print a Call as name(args) when a comparison fails. The argument text is cut to 80
// characters because one case sends an argument of over 200 000 characters.
void PrintTo(const Call& c, std::ostream* os) { *os << c.name.toStdString() << "(" << c.args.join(",").left(80).toStdString() << ")"; }

// A bridge page in a real, never-on-screen view, recording what arrives.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The view is kept off the real screen but still shown below, so the page renders and runs
        // like a visible one.
        view.setAttribute(Qt::WA_DontShowOnScreen);
        page = new BridgePage(&view);
        page->setClaimDialogs(true);
        view.setPage(page);
        view.resize(800, 600);
        view.show();
        // Connected before any page loads, so calls made while a page is still parsing are
        // captured. They are appended in arrival order, which makes this list's order the delivery
        // order the tests compare. The page is the context object, so the handler goes away with
        // the page.
        QObject::connect(page, &BridgePage::processMessage, page,
                         [this](const QString& n, const QStringList& a) { calls.append({n, a}); });
        // Collects the URL of every sub-frame load report. The tests compare these, sorted,
        // against the frames a page embeds.
        QObject::connect(page, &BridgePage::subFrameLoadFinished, page, [this](const QString& u) { subFrames.append(u); });
        server.setPage("/blank", "<!DOCTYPE html><html><body>blank</body></html>");
    }

    // Waits until a final checkPageEnd("sentinel") call has arrived, so every earlier
    // call of the page has been delivered (the bridge keeps call order).
    QList<Call> callsUntilSentinel()
    {
        // The sentinel is sent after everything the page has already queued. Because delivery
        // keeps call order, its arrival means every earlier call is already in `calls`.
        runJs(page, QStringLiteral("app.checkPageEnd('sentinel')"));
        const Call sentinel{QStringLiteral("checkPageEnd"), {QStringLiteral("sentinel")}};
        // EXPECT rather than ASSERT, so on a timeout the list is still returned and the caller's
        // comparison shows what did arrive.
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls.contains(sentinel); }, 10000));
        QList<Call> before = calls;
        // removeAll drops every equal entry, so a page that itself sent checkPageEnd('sentinel')
        // would lose those calls from the result too.
        before.removeAll(sentinel);
        return before;
    }

    PageServer server;
    QWebEngineView view;
    BridgePage* page = nullptr;
    QList<Call> calls;
    QStringList subFrames;
};

TEST_F(BridgeTest, EveryMethodRoundTripsAnyTextAndReturnsSuccess)
{
    // Page scripts call during parsing, like the site's own scripts would.
    server.setPage("/all", QStringLiteral(R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
window.rets = [];
rets.push(app.updateStep("-2"));
rets.push(app.setListId("q\"uo'te\\ back\nline\r\ttab \u0000 \u2028 中文 😀"));
rets.push(app.setDataRow("标题", "", "  addr  ", "https://www.example.localhost/shop/1"));
rets.push(app.checkPageEnd("x".repeat(200000) + "end"));
rets.push(app.selectCity("bj", "北京"));
</script></body></html>)"));
    ASSERT_TRUE(loadAndWait(page, server.url("/all")));
    // Only a lower bound is awaited here. The exact list comparison below also catches extra or
    // repeated calls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() >= 5; }, 10000));

    const QString tricky = QStringLiteral("q\"uo'te\\ back\nline\r\ttab ") + QChar(0) + QStringLiteral(" ") + QChar(0x2028)
        + QStringLiteral(" 中文 😀");
    const QList<Call> expected = {
        {"updateStep", {"-2"}},
        {"setListId", {tricky}},
        {"setDataRow", {"标题", "", "  addr  ", "https://www.example.localhost/shop/1"}},
        {"checkPageEnd", {QString(200000, QLatin1Char('x')) + "end"}},
        {"selectCity", {"bj", "北京"}},
    };
    EXPECT_EQ(calls, expected);
    // Each bridge method returns the string "success" to the page. Joining the five saved returns
    // checks that every call returned it.
    EXPECT_EQ(runJs(page, "rets.join('|')").toString(), "success|success|success|success|success");
}

TEST_F(BridgeTest, WrongCallsSendNothingAndReturnUndefined)
{
    ASSERT_TRUE(loadAndWait(page, server.url("/blank")));
    // Each entry breaks an argument rule: too few or too many arguments, a number, undefined,
    // null, a plain object, a String wrapper object, an array, or a boolean. Non-string values are
    // also placed in the middle of otherwise valid calls.
    const QStringList wrongCalls = {
        "app.updateStep()",
        "app.updateStep('1', '2')",
        "app.updateStep(11)",
        "app.updateStep(undefined)",
        "app.updateStep(null)",
        "app.updateStep({})",
        "app.updateStep(new String('1'))",
        "app.setListId(['x'])",
        "app.setDataRow('a', 'b', 'c')",
        "app.setDataRow('a', 'b', 'c', 4)",
        "app.checkPageEnd(true)",
        "app.selectCity('bj')",
        "app.selectCity(undefined, 'name')",
    };
    for (const QString& call : wrongCalls) {
        SCOPED_TRACE(call.toStdString());
        // Reads the type of the call's return value. "undefined" shows the bridge refused the call
        // instead of answering "success".
        EXPECT_EQ(runJs(page, QStringLiteral("typeof (%1)").arg(call)).toString(), "undefined");
    }
    // The sentinel makes sure any late message from the refused calls would already be in the
    // list, so an empty result is meaningful.
    EXPECT_TRUE(callsUntilSentinel().isEmpty());
}

TEST_F(BridgeTest, ReachesMainFrameAndSameAndCrossOriginFrames)
{
    // The same server reached under another host name, so this frame is cross-origin to the main
    // page.
    const QString cross = server.url("/cross", QStringLiteral("other.localhost"));
    // Four frames: same-origin, cross-origin, one with no src and one with srcdoc. Only the main
    // page, /same and /cross call the bridge.
    server.setPage("/framed", QStringLiteral("<!DOCTYPE html><html><body><iframe src=\"/same\"></iframe>"
                                             "<iframe src=\"%1\"></iframe><iframe></iframe><iframe srcdoc='<p>x</p>'></iframe><script>app.checkPageEnd('main')</script>"
                                             "</body></html>").arg(cross));
    server.setPage("/same", "<!DOCTYPE html><html><body><script>app.setListId('same')</script></body></html>");
    server.setPage("/cross", "<!DOCTYPE html><html><body><script>app.setListId('cross')</script></body></html>");
    ASSERT_TRUE(loadAndWait(page, server.url("/framed")));
    // Waits for the three bridge calls and the four sub-frame reports, which arrive in no fixed
    // order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() >= 3 && subFrames.size() >= 4; }, 10000));


    EXPECT_TRUE(calls.contains(Call{"checkPageEnd", {"main"}}));
    EXPECT_TRUE(calls.contains(Call{"setListId", {"same"}}));
    EXPECT_TRUE(calls.contains(Call{"setListId", {"cross"}}));
    // Exactly three calls: the empty and srcdoc frames send nothing, and no call is delivered
    // twice.
    EXPECT_EQ(calls.size(), 3);
    // One load report per sub-frame, about:blank and srcdoc ones included; the main
    // frame is reported by loadFinished only.
    QTest::qWait(50);
    // Both lists are sorted because frames finish in no fixed order.
    QStringList expected{cross, server.url("/same"), "about:blank", "about:srcdoc"};
    expected.sort();
    subFrames.sort();
    EXPECT_EQ(subFrames, expected);
}

// A page whose own scripts take the name `app` (assignment, var, strict mode, redefine,
// delete, replacing a method), in the main frame and in a frame: the bridge stays.
TEST_F(BridgeTest, PageScriptsCannotReplaceTheBridge)
{
    // Each attempt runs in try/catch and records "name:ErrorName" only when it throws. The
    // sloppy-mode assignments fail silently, while the strict-mode ones throw. The last script
    // tries a plain `var app` declaration.
    const QString takeover = QStringLiteral(R"(<script>
window.fails = [];
function attempt(name, f) { try { f(); } catch (e) { fails.push(name + ":" + e.name); } }
attempt("assign", function () { window.app = { updateStep: function () { return "page"; } }; });
attempt("bare", function () { app = 5; });
attempt("strict", function () { "use strict"; app = 6; });
attempt("define", function () { Object.defineProperty(window, "app", { value: 7 }); });
attempt("delete", function () { "use strict"; delete window.app; });
attempt("method", function () { "use strict"; app.updateStep = function () { return "page"; }; });
</script><script>var app = { site: true };</script>)");
    // After its own takeover attempts, the framed page reports typeof app.setListId through the
    // bridge. Receiving "frame function" shows the frame's bridge survived as well.
    server.setPage("/inner", QStringLiteral("<!DOCTYPE html><html><body>%1<script>app.setListId('frame ' + typeof app.setListId)</script></body></html>").arg(takeover));
    server.setPage("/takeover", QStringLiteral("<!DOCTYPE html><html><body>%1<iframe src=\"/inner\"></iframe></body></html>").arg(takeover));
    ASSERT_TRUE(loadAndWait(page, server.url("/takeover")));
    // The inner frame's load report means its script, and therefore its setListId call, has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return subFrames.size() >= 1; }, 10000));

    // Only strict-mode writes, defineProperty and strict delete throw. This shows `app` cannot be
    // reassigned, redefined or deleted, and its methods cannot be replaced.
    EXPECT_EQ(runJs(page, "fails.join(' ')").toString(),
              "strict:TypeError define:TypeError delete:TypeError method:TypeError");
    EXPECT_EQ(runJs(page, "app.updateStep('11')").toString(), "success");
    // Exactly the frame's call plus this one. Neither the main page's takeover attempts nor its
    // `var app` produced any message.
    EXPECT_EQ(callsUntilSentinel(), (QList<Call>{{"setListId", {"frame function"}}, {"updateStep", {"11"}}}));
}

TEST_F(BridgeTest, ThousandRapidCallsArriveInOrder)
{
    ASSERT_TRUE(loadAndWait(page, server.url("/blank")));
    // All 1000 calls run inside one script, without yielding between them.
    runJs(page, "for (var i = 0; i < 1000; i++) app.setListId(String(i));");
    const QList<Call> got = callsUntilSentinel();
    // Checking the size with ASSERT first keeps the indexing loop below in bounds.
    ASSERT_EQ(got.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(got[i], (Call{"setListId", {QString::number(i)}})) << "at " << i;
}

TEST_F(BridgeTest, ForgedLinesAreIgnoredAndReplacedConsoleNeitherBreaksNorReadsIt)
{
    ASSERT_TRUE(loadAndWait(page, server.url("/blank")));
    // The first three lines imitate bridge traffic on the console; none of them may become a
    // message. The page then replaces console.debug, console.log, JSON.stringify and
    // Function.prototype.bind before calling the bridge.
    const QVariant r = runJs(page, R"(
console.debug('qu-bridge-00000000000000000000000000000000:["updateStep","5"]');
console.debug('["updateStep","5"]');
console.log('qu-bridge-["setListId","x"]');
window.leak = [];
console.debug = function () { leak.push(Array.prototype.slice.call(arguments).join(" ")); };
console.log = console.debug;
JSON.stringify = function () { return "hijacked"; };
Function.prototype.bind = function () { return function () {}; };
var r = app.updateStep("12");
r + ":" + leak.length
)");
    // ":0" means the page's replacement console.debug received nothing, so the call's payload did
    // not pass through it.
    EXPECT_EQ(r.toString(), "success:0");
    // The sentinel call runs after the page broke JSON.stringify and bind: still delivered.
    EXPECT_EQ(callsUntilSentinel(), (QList<Call>{{"updateStep", {"12"}}}));
}

} // namespace
