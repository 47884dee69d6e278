// Page scripts: exact texts (each in a function of its own), keyword escaping, and that the search script fills the
// search box with exactly the keyword when a JavaScript engine runs it.
#include "sites/crawledsite.h"

#include <QJSEngine>
#include <QJSValue>
#include <gtest/gtest.h>

using namespace qu;

namespace {

// Checks the crawler's page scripts three ways: their exact generated texts, the escaping
// jsStringContent applies to a keyword, and how the search script behaves when a QJSEngine runs
// it. Each ScriptText pairs a generated script with its expected body. runSearch installs a stub
// `$` and `app` as engine globals, runs a script and returns the `rec` object that recorded the
// value set, the click and the step. The search tests feed it escaped keywords, the error page,
// and a deliberately unescaped keyword to prove the stub notices a broken script.
struct ScriptText {
    const char* name;
    QString actual;
    QString expected;
};

// Whole texts are compared, so any change to a selector, a step code or even spacing in a script
// fails here until the expected string is changed with it.
TEST(CrawlScripts, ExactTexts)
{
    // Step codes are compared only as text; nothing here checks what each code means to the caller
    // of app.updateStep.
    const ScriptText cases[] = {
        {"search", scripts::search(QStringLiteral("火锅")),
         QStringLiteral(R"JS(if($("p.error-word").length>0){app.updateStep("14")}else if($("input.header-search-input").length>0){$("input.header-search-input").val("火锅"); $("button.header-search-btn").click(); app.updateStep("2");})JS")},
        {"result", scripts::resultSize(),
         QStringLiteral(R"JS(if($("p.error-word").length>0){app.updateStep("14");}else if($("li.pagination-item.num-item").last().text()=="32"){ app.updateStep("11"); }else{ app.updateStep("3"); })JS")},
        {"map", scripts::mapRemoval(),
         QStringLiteral(R"JS(if($("#mini-map").length>0){var child=document.getElementById("mini-map"); child.parentNode.removeChild(child);} if($("#map").length>0){var child=document.getElementById("map"); child.parentNode.removeChild(child);})JS")},
        {"filter", scripts::filterTag(2),
         QStringLiteral(R"JS( var xlen=$("div.filter-component").eq(1).find("a.tag").length;if(xlen==0){app.updateStep("16");}else if(2<xlen){ var tag=$("div.filter-component").eq(1).find("a.tag")[2]; tag.click();if($(tag).hasClass("tag-empty")){ app.updateStep("33"); }else{ app.updateStep("12");}    } else{ app.updateStep("5"); } )JS")},
        {"popover", scripts::popoverTag(1),
         QStringLiteral(R"JS(var ylen=$("div.popover-content div.tag-group.tag-group-expend a.tag.tag-empty").length; if(1<ylen){ $("div.popover-content div.tag-group.tag-group-expend a.tag.tag-empty")[1].click(); app.updateStep("33"); }else{ app.updateStep("13"); })JS")},
        {"group", scripts::expandedGroupTag(1),
         QStringLiteral(R"JS(var ylen=$("div.tag-group.tag-group-expend a.tag.tag-empty").length; if(1<ylen){ $("div.tag-group.tag-group-expend a.tag.tag-empty")[1].click(); app.updateStep("3"); }else{ app.updateStep("13"); })JS")},
        {"collect", scripts::collectLinks(),
         QStringLiteral(R"JS($("a.link.item-title").each( function(){  app.setListId(this.href); });   app.updateStep("4");)JS")},
        {"next", scripts::nextPage(),
         QStringLiteral(R"JS(var nxt=$("a.right-arrow.iconfont.icon-btn_right")[0]; if(nxt && nxt.href){ nxt.click(); app.updateStep("3"); }else{app.updateStep("16");} ;)JS")},
        {"collect33", scripts::collectLinksInTag(),
         QStringLiteral(R"JS($("a.link.item-title").each( function(){  app.setListId(this.href); });   app.updateStep("44");)JS")},
        {"next44", scripts::nextPageInTag(),
         QStringLiteral(R"JS(var nxt=$("a.right-arrow.iconfont.icon-btn_right")[0]; if(nxt && nxt.href){ nxt.click(); app.updateStep("33"); }else{app.updateStep("11");} ;)JS")},
    };
    // Each runs in a function of its own, so its variables stay out of the page's globals.
    for (const ScriptText& c : cases)
        EXPECT_EQ(c.actual, QStringLiteral("(function(){") + c.expected + QStringLiteral("\n})();")) << c.name;
}

// The index is written twice in these scripts, once in the bound check and once in the element
// subscript; 13 must give both "13<xlen" and "[13]", so splicing into only one place fails.
TEST(CrawlScripts, IndexesAreSplicedAtBothPlaces)
{
    // A two-digit index also catches a splice that keeps only one character.
    const QString f = scripts::filterTag(13);
    EXPECT_TRUE(f.contains(QStringLiteral("else if(13<xlen){ ")));
    EXPECT_TRUE(f.contains(QStringLiteral(R"JS(find("a.tag")[13]; tag.click())JS")));
    const QString g = scripts::expandedGroupTag(7);
    EXPECT_TRUE(g.contains(QStringLiteral(" if(7<ylen){ ")));
    EXPECT_TRUE(g.contains(QStringLiteral(R"JS(a.tag.tag-empty")[7].click())JS")));
}

// HTML characters such as & ' < > stay as they are, except that "</" gains a backslash, so
// "</script>" cannot close an enclosing script element. Quotes, backslashes, CR, LF, U+2028,
// U+2029 and control characters become JavaScript escapes.
TEST(CrawlScripts, KeywordEscaping)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("火锅"), QStringLiteral("火锅")},
        {QStringLiteral("KTV bar & grill's <b>"), QStringLiteral("KTV bar & grill's <b>")},
        {QStringLiteral(R"(say "hi")"), QStringLiteral(R"(say \"hi\")")},
        {QStringLiteral(R"(a\b\)"), QStringLiteral(R"(a\\b\\)")},
        {QStringLiteral("</script>"), QStringLiteral(R"(<\/script>)")},
        {QStringLiteral("a<</b"), QStringLiteral(R"(a<<\/b)")},
        {QStringLiteral("one\ntwo\r"), QStringLiteral(R"(one\ntwo\r)")},
        {QString(QChar(0x2028)) + QChar(0x2029), QStringLiteral(R"(\u2028\u2029)")},
        {QString(QChar(0x01)), QStringLiteral(R"(\u0001)")},
    };
    // The input is streamed into the failure message so a failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(scripts::jsStringContent(c.in), c.out) << c.in.toStdString();
}

// Runs the search script against a stub page. Returns the engine's record of what
// the script did: {error, val, clicked, step}.
QJSValue runSearch(QJSEngine& js, const QString& script, bool errorPage)
{
    // The stub `$` reads this global when asked for "p.error-word", so the flag decides whether
    // that selector finds one element or none.
    js.globalObject().setProperty(QStringLiteral("errorPage"), errorPage);
    // Only the three selectors the search script uses get a nonzero length; any other selector
    // gets 0. val stores its argument in rec and returns the same object, so chained calls still
    // work, and click only sets rec.clicked.
    const QJSValue setup = js.evaluate(QStringLiteral(R"JS(
        var rec = { val: undefined, clicked: false, step: undefined };
        var app = { updateStep: function (s) { rec.step = s; }, setListId: function () {} };
        function $(sel) {
            var n = 0;
            if (sel === "p.error-word") n = errorPage ? 1 : 0;
            if (sel === "input.header-search-input" || sel === "button.header-search-btn") n = 1;
            return { length: n,
                     val: function (v) { rec.val = v; return this; },
                     click: function () { rec.clicked = true; } };
        }
    )JS"));
    // A setup failure is reported but does not stop the run; the script then meets whatever
    // globals exist.
    EXPECT_FALSE(setup.isError()) << setup.toString().toStdString();
    // evaluate does not throw on a syntax error or an uncaught exception; it returns an error
    // value, which is read below.
    const QJSValue r = js.evaluate(script);
    QJSValue rec = js.globalObject().property(QStringLiteral("rec"));
    // error is the empty string when the script ran cleanly through, which the tests compare
    // against QString().
    rec.setProperty(QStringLiteral("error"), r.isError() ? r.toString() : QString());
    return rec;
}

TEST(CrawlScripts, SearchScriptSubmitsExactlyTheKeyword)
{
    // Quotes, backslashes, a script-closing tag with its own updateStep("99") call, line breaks,
    // line separators and a tab. Any escaping gap would make the script throw, store a different
    // value, or leave a step other than "2".
    const QString keywords[] = {
        QStringLiteral("火锅"),
        QStringLiteral("KTV"),
        QStringLiteral(R"(5" pizza)"),
        QStringLiteral(R"(back\slash\)"),
        QStringLiteral(R"(\")"),
        QStringLiteral(R"(</script><script>app.updateStep("99")</script>)"),
        QStringLiteral("two\nlines\r\nhere"),
        QStringLiteral("sep") + QChar(0x2028) + QStringLiteral("arated") + QChar(0x2029),
        QStringLiteral("tab\there"),
    };
    for (const QString& kw : keywords) {
        // A fresh engine per keyword, so rec and app from one run cannot carry into the next.
        QJSEngine js;
        const QJSValue rec = runSearch(js, scripts::search(kw), false);
        EXPECT_EQ(rec.property(QStringLiteral("error")).toString(), QString()) << kw.toStdString();
        EXPECT_EQ(rec.property(QStringLiteral("val")).toString(), kw) << kw.toStdString();
        EXPECT_TRUE(rec.property(QStringLiteral("clicked")).toBool()) << kw.toStdString();
        EXPECT_EQ(rec.property(QStringLiteral("step")).toString(), QStringLiteral("2")) << kw.toStdString();
    }
}

// With the error element present the script takes its first branch: step "14", no value set and no
// click.
TEST(CrawlScripts, SearchScriptReportsTheErrorPage)
{
    QJSEngine js;
    const QJSValue rec = runSearch(js, scripts::search(QStringLiteral("火锅")), true);
    EXPECT_EQ(rec.property(QStringLiteral("step")).toString(), QStringLiteral("14"));
    EXPECT_TRUE(rec.property(QStringLiteral("val")).isUndefined());
    EXPECT_FALSE(rec.property(QStringLiteral("clicked")).toBool());
}

TEST(CrawlScripts, StubPageDetectsABrokenSearchScript)
{
    // The keyword spliced in raw: the harness above must see the script break.
    QJSEngine js;
    // The template keyword "KW" is replaced afterwards, so the keyword goes in without
    // jsStringContent.
    QString raw = scripts::search(QStringLiteral("KW"));
    // The raw double quote ends the JavaScript string early, so evaluation fails with an error
    // before updateStep can run, leaving step undefined.
    raw.replace(QStringLiteral("KW"), QStringLiteral(R"(5" pizza)"));
    const QJSValue rec = runSearch(js, raw, false);
    EXPECT_NE(rec.property(QStringLiteral("error")).toString(), QString());
    EXPECT_TRUE(rec.property(QStringLiteral("step")).isUndefined());
}

// These scripts call methods the stub `$` in runSearch does not have (last, text, eq, find, each),
// so they are only checked for syntax.
TEST(CrawlScripts, AllScriptsCompile)
{
    const QString all[] = {scripts::resultSize(),        scripts::mapRemoval(),    scripts::filterTag(2),
                           scripts::popoverTag(1),       scripts::expandedGroupTag(1), scripts::collectLinks(),
                           scripts::collectLinksInTag(), scripts::nextPage(),      scripts::nextPageInTag()};
    // One engine serves all of them because the wrapped functions are never called and declare
    // nothing global.
    QJSEngine js;
    for (const QString& s : all) {
        // Wrapped in a function that is never called: compiled, not run.
        const QJSValue r = js.evaluate(QStringLiteral("(function(){") + s + QStringLiteral("\n})"));
        EXPECT_FALSE(r.isError()) << r.toString().toStdString() << "\n" << s.toStdString();
    }
}

} // namespace
