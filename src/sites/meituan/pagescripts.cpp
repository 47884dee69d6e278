/*
 * Builds each crawl step's JavaScript as one string: fixed jQuery selectors around an escaped
 * keyword or a decimal tag index, with reportStep(...) text spliced in wherever the script tells
 * the step machine what comes next. Most builders pass their statements through isolated(), which
 * wraps them in a function that is called at once. filterTagAfterItsList is not wrapped; it embeds
 * the already wrapped filterTag script in its else branch. jsStringContent is the only way caller
 * text enters a script.
 */
#include "pagescripts.h"

#include "crawler/steps.h"

namespace qu::scripts {

// Walks the text one UTF-16 unit at a time, appending either the unit or its escape; the extra 8
// only presizes for a few escapes. Example: a"b</x becomes a\"b<\/x.
QString jsStringContent(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        // "<" is copied as is. When a "/" follows, "\/" is appended and i skips the slash, so "</"
        // comes out as "<\/", which JavaScript reads back as "</".
        case u'<':
            out += c;
            if (i + 1 < text.size() && text.at(i + 1) == u'/') {
                out += QLatin1String("\\/");
                ++i;
            }
            break;
        default:
            if (u < 0x20) {
                out += QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    return out;
}

namespace {

// Runs the script's statements inside a function of their own: its variables (xlen, tag,
// ylen, nxt, child) stay local, so a page's own globals of those names neither break the
// script (a page's `let tag` makes a later global `var tag` a SyntaxError) nor get
// overwritten by it. `app` and `$` are still the page's globals.
QString isolated(const QString& statements)
{
    // The line break before "})();" keeps the closing from being swallowed when the last statement
    // ends in a // comment.
    return QStringLiteral("(function(){") + statements + QStringLiteral("\n})();");
}

} // namespace

QString search(const QString& keyword)
{
    // The error check comes first, so nothing is typed on the error page. When neither the error
    // word nor the search box is present, nothing is reported and the script runs again.
    return isolated(QStringLiteral(R"JS(if($("p.error-word").length>0){)JS")
         + reportStep(Step::SiteErrorPage)
         + QStringLiteral("}")
         + QStringLiteral(R"JS(else if($("input.header-search-input").length>0){)JS")
         + QStringLiteral(R"JS($("input.header-search-input").val(")JS")
         + jsStringContent(keyword)
         + QStringLiteral(R"JS("); $("button.header-search-btn").click(); )JS")
         + reportStep(Step::SearchSubmitted)
         + QStringLiteral(";}"));
}

QString resultSize()
{
    // Compares the last numbered pagination item's text with the string "32". When there are no
    // pagination items, .text() is empty, so the script goes straight to CollectLinks.
    return isolated(QStringLiteral(R"JS(if($("p.error-word").length>0){)JS")
         + reportStep(Step::SiteErrorPage)
         + QStringLiteral(";}else")
         + QStringLiteral(R"JS( if($("li.pagination-item.num-item").last().text()=="32"){ )JS")
         + reportStep(Step::ChooseFilterTag)
         + QStringLiteral("; }else{ ")
         + reportStep(Step::CollectLinks)
         + QStringLiteral("; }"));
}

QString mapRemoval()
{
    // Each removal is guarded by a length check, so a page without that element does not fail on a
    // null parentNode. Redeclaring `var child` within one function is allowed.
    return isolated(QStringLiteral(R"JS(if($("#mini-map").length>0){var child=document.getElementById("mini-map"); child.parentNode.removeChild(child);})JS")
         + QStringLiteral(R"JS( if($("#map").length>0){var child=document.getElementById("map"); child.parentNode.removeChild(child);})JS"));
}

QString filterTag(int filterTagIndex)
{
    const QString n = QString::number(filterTagIndex);
    // Trace with n=2: when the second filter bar (eq(1)) has 5 tags, "2<xlen" holds, so tag [2] is
    // clicked and its class, read after the click, picks CollectLinksInTag or ChoosePopoverTag.
    // With only 2 tags, ExpandedGroup is reported.
    return isolated(QStringLiteral(R"JS( var xlen=$("div.filter-component").eq(1).find("a.tag").length;)JS")
         + QStringLiteral("if(xlen==0){")
         + reportStep(Step::CityFinished)
         + QStringLiteral(";}else if(")
         + n
         + QStringLiteral("<xlen){ ")
         + QStringLiteral(R"JS(var tag=$("div.filter-component").eq(1).find("a.tag")[)JS")
         + n
         + QStringLiteral(R"JS(]; tag.click();if($(tag).hasClass("tag-empty")){ )JS")
         + reportStep(Step::CollectLinksInTag)
         + QStringLiteral("; }else{ ")
         + reportStep(Step::ChoosePopoverTag)
         + QStringLiteral(R"JS(;}    } else{ )JS")
         + reportStep(Step::ExpandedGroup)
         + QStringLiteral("; } "));
}

QString filterTagAfterItsList(int filterTagIndex)
{
    const QString n = QString::number(filterTagIndex);
    // The `done &&` guard covers an index with no tag; that case falls through to filterTag, whose
    // xlen checks decide.
    return QStringLiteral(R"JS(var done=$("div.filter-component").eq(1).find("a.tag")[)JS")
         + n
         + QStringLiteral(R"JS(]; if(done && $(done).hasClass("tag-empty")){ )JS")
         + reportStep(Step::NextFilterTag)
         + QStringLiteral("; }else{")
         + filterTag(filterTagIndex)
         + QStringLiteral("}");
}

QString popoverTag(int subTagIndex)
{
    const QString m = QString::number(subTagIndex);
    // Only tag-empty sub-tags in the popover's expanded group are counted, so subTagIndex numbers
    // those alone. With 3 of them, index 3 reports SubTagsUsedUp.
    return isolated(QStringLiteral(R"JS(var ylen=$("div.popover-content div.tag-group.tag-group-expend a.tag.tag-empty").length;)JS")
         + QStringLiteral(" if(")
         + m
         + QStringLiteral(R"JS(<ylen){ $("div.popover-content div.tag-group.tag-group-expend a.tag.tag-empty")[)JS")
         + m
         + QStringLiteral("].click(); ")
         + reportStep(Step::CollectLinksInTag)
         + QStringLiteral("; }else{ ")
         + reportStep(Step::SubTagsUsedUp)
         + QStringLiteral("; }"));
}

QString expandedGroupTag(int subTagIndex)
{
    const QString m = QString::number(subTagIndex);
    // Unlike popoverTag, the selector is not limited to the popover, and a click leads back to the
    // untagged CollectLinks loop.
    return isolated(QStringLiteral(R"JS(var ylen=$("div.tag-group.tag-group-expend a.tag.tag-empty").length;)JS")
         + QStringLiteral(" if(")
         + m
         + QStringLiteral(R"JS(<ylen){ $("div.tag-group.tag-group-expend a.tag.tag-empty")[)JS")
         + m
         + QStringLiteral("].click(); ")
         + reportStep(Step::CollectLinks)
         + QStringLiteral("; }else{ ")
         + reportStep(Step::SubTagsUsedUp)
         + QStringLiteral("; }"));
}

QString collectLinks()
{
    // app.setListId is called once per title link. NextPage is reported even when no link matched.
    return isolated(QStringLiteral(R"JS($("a.link.item-title").each( function(){  app.setListId(this.href); });   )JS")
         + reportStep(Step::NextPage)
         + QStringLiteral(";"));
}

QString collectLinksInTag()
{
    // Same links as collectLinks; only the reported step differs, which keeps the in-tag loop
    // apart.
    return isolated(QStringLiteral(R"JS($("a.link.item-title").each( function(){  app.setListId(this.href); });   )JS")
         + reportStep(Step::NextPageInTag)
         + QStringLiteral(";"));
}

QString nextPage()
{
    // The arrow counts only when it has a non-empty href; a missing arrow, or one without href,
    // ends the city.
    return isolated(QStringLiteral(R"JS(var nxt=$("a.right-arrow.iconfont.icon-btn_right")[0];)JS")
         + QStringLiteral(R"JS( if(nxt && nxt.href){ nxt.click(); )JS")
         + reportStep(Step::CollectLinks)
         + QStringLiteral("; }else{")
         + reportStep(Step::CityFinished)
         + QStringLiteral(";} ;"));
}

QString nextPageInTag()
{
    // After a tag's last page the machine goes back to ChooseFilterTag for the next tag rather
    // than ending the city.
    return isolated(QStringLiteral(R"JS(var nxt=$("a.right-arrow.iconfont.icon-btn_right")[0];)JS")
         + QStringLiteral(R"JS( if(nxt && nxt.href){ nxt.click(); )JS")
         + reportStep(Step::CollectLinksInTag)
         + QStringLiteral("; }else{")
         + reportStep(Step::ChooseFilterTag)
         + QStringLiteral(";} ;"));
}

} // namespace qu::scripts
