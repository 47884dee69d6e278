/*
 * Builds every page of the listing site as one string: small raw-string templates with "{{name}}"
 * slots are filled by fill, and each value is first passed through the escaper for the place it
 * lands in (HTML text or attribute, JSON inside a script, URL path segment). page() wraps any body
 * in the shared head and closing tags. The builders take their lists from SiteData (members,
 * pageItems, pageCount) for a Filter and a page number, so the HTML always matches the data.
 * PageContext switches add the error element, frames and the site's own scripts. Nothing here
 * keeps state between calls.
 */
#include "sitepages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace qu::test::site {

// Names are replaced in list order over the whole text built so far. Each search resumes just past
// the value it inserted, so a value holding its own key is not expanded again and the loop ends:
// fill("{{a}}{{a}}", {{"a", "{{a}}"}}) replaces at 0, searches again from 5, replaces there, then
// finds nothing from 10.
std::string fill(const std::string& tmpl, const std::vector<std::pair<std::string, std::string>>& vars)
{
    std::string out = tmpl;
    for (const auto& [name, value] : vars) {
        const std::string key = "{{" + name + "}}";
        for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
            out.replace(at, key.size(), value);
    }
    return out;
}

// Works byte by byte. UTF-8 bytes are all 0x80 or above and never match a case, so multibyte text
// passes through unchanged. Escaping both quote kinds lets the result go into text and into either
// kind of attribute.
std::string htmlEscape(const std::string& s)
{
    std::string out;
    for (const char ch : s) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch;
        }
    }
    return out;
}

std::string jsonEscape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto ch = static_cast<unsigned char>(s[i]);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20 || ch == '<') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", ch);
            out += buf;
        } else if (ch == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80
                   && (static_cast<unsigned char>(s[i + 2]) | 1) == 0xA9) {
            // U+2028 and U+2029 are the three bytes E2 80 A8 / E2 80 A9. The check above accepts
            // both third bytes through (b | 1) == 0xA9 and requires two bytes after the lead.
            // Adding 2 to i skips the two bytes already consumed.
            out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += char(ch);
        }
    }
    return out;
}

namespace {

// Code points of a UTF-8 text (our own texts: well-formed).
std::vector<char32_t> codePoints(const std::string& s)
{
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the count of continuation bytes. The inner loop stops at the end of
        // the string, so a cut-off sequence yields a partial value instead of reading past the
        // end. Example "é" = C3 A9: extra is 1, code starts at 0xC3 & 0x1F = 0x03, then (0x03 <<
        // 6) | (0xA9 & 0x3F) = 0xC0 | 0x29 = 0xE9.
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra && i + size_t(k) < s.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        out.push_back(code);
        i += size_t(extra) + 1;
    }
    return out;
}

} // namespace

std::string jsonEscapeAscii(const std::string& s)
{
    std::string out;
    char buf[16];
    for (const char32_t c : codePoints(s)) {
        if (c == '"' || c == '\\' || c == '/') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == '<' || (c >= 0x80 && c < 0x10000)) {
            // BMP characters at 0x80 and above, control characters and '<' are written as four
            // lower-case hex digits. 0x7F is not escaped and passes through the last branch.
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += buf;
        } else if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", unsigned(0xD800 + (v >> 10)), unsigned(0xDC00 + (v & 0x3FF)));
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

// One decimal reference per code point, not per byte or UTF-16 unit, so U+20BB7 becomes
// "&#134071;". ASCII goes through htmlEscape one character at a time, except the apostrophe, which
// takes the hex form instead of "&#39;".
std::string htmlEscapeNumeric(const std::string& s)
{
    std::string out;
    for (const char32_t c : codePoints(s)) {
        if (c >= 0x80)
            out += "&#" + std::to_string(unsigned(c)) + ";";
        else if (c == '\'')
            out += "&#x27;";
        else
            out += htmlEscape(std::string(1, char(c)));
    }
    return out;
}

// Keeps ASCII letters, digits and the nine marks; every other byte, '/', '+', '%' and the space
// included, becomes %XX. Example: "美" is E7 BE 8E and gives "%E7%BE%8E", as in the city page's
// category links.
std::string urlEncode(const std::string& s)
{
    static const std::string keep = "-_.!~*'()";
    std::string out;
    for (const char c : s) {
        const auto ch = static_cast<unsigned char>(c);
        // The < 0x80 test keeps bytes that the current locale might count as letters out of the
        // kept set.
        if (std::isalnum(ch) && ch < 0x80) {
            out += c;
        } else if (keep.find(c) != std::string::npos) {
            out += c;
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", ch);
            out += buf;
        }
    }
    return out;
}

// Decodes only a '%' followed by two hex digits. A '%' without them, e.g. a trailing "%4", stays
// as it is. Decoded bytes are not checked as UTF-8.
std::string urlDecode(const std::string& s)
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // i + 2 < size ensures both hex characters exist before they are read.
        if (s[i] == '%' && i + 2 < s.size() + 0 && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

namespace {

// Shared document start. {{title}} is its only slot, and page() appends the body and the closing
// tags.
const char* const kHead = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>{{title}}</title>
<style>
body{margin:0;font:14px/1.6 sans-serif;color:#222;background:#f5f5f5}
.header{background:#fff;padding:12px 24px;border-bottom:1px solid #eee}
.header-search-input{width:360px;height:32px}
.tag{display:inline-block;margin:0 6px;color:#333;cursor:pointer}
.tag.active{color:#f60}
.popover{position:absolute;top:160px;left:120px;background:#fff;border:1px solid #ddd;padding:8px}
#map,#mini-map{width:300px;height:120px;background:#dde}
.pagination li{display:inline-block;margin:0 4px}
</style>
</head>
<body>
)";

// {{error}} stands before the header, so the error paragraph comes first in the body. The keyword
// goes into a double-quoted attribute and must therefore arrive HTML-escaped.
const char* const kHeader = R"({{error}}<div class="header">
<a class="logo" href="/">本地生活</a>
<div class="header-search">
<input class="header-search-input" type="text" placeholder="搜索商家或地点" value="{{keyword}}">
<button class="header-search-btn" type="button"><span class="iconfont icon-search">搜索</span></button>
</div>
</div>
)";

// The site's own script: plain DOM. The search button opens the result list on this
// city host; a tag with sub-tags builds its popover when clicked (the popover does not
// exist before), a short moment after the click as a page framework would.
const char* const kSiteScript = R"(<script>
(function () {
  function search() {
    var kw = document.querySelector('input.header-search-input').value;
    location.href = '/s/' + encodeURIComponent(kw) + '/';
  }
  var btn = document.querySelector('button.header-search-btn');
  if (btn) btn.addEventListener('click', search);
  var input = document.querySelector('input.header-search-input');
  if (input) input.addEventListener('keydown', function (e) { if (e.key === 'Enter') search(); });
  document.addEventListener('click', function (e) {
    var tag = e.target.closest && e.target.closest('a.tag[data-sub]');
    if (!tag) return;
    e.preventDefault();
    var subs = JSON.parse(tag.getAttribute('data-sub'));
    setTimeout(function () {
      var old = document.querySelector('div.popover');
      if (old) old.parentNode.removeChild(old);
      var pop = document.createElement('div'); pop.className = 'popover';
      var content = document.createElement('div'); content.className = 'popover-content';
      var group = document.createElement('div'); group.className = 'tag-group tag-group-expend';
      subs.forEach(function (s) {
        var a = document.createElement('a');
        a.className = 'tag tag-empty'; a.href = s.href; a.textContent = s.name;
        group.appendChild(a);
      });
      content.appendChild(group); pop.appendChild(content); document.body.appendChild(pop);
    }, 30);
  });
})();
</script>
)";

// The site's own code keeping a global of its own name `app` (a common name for a page
// framework's root object).
const char* const kSiteApp = R"(<script>
window.app = { name: "site", start: function () { return true; } };
var app = app || {};
app = { name: "site-again" };
</script>
)";

// Hostile: the site's own globals with the names the crawler's scripts use. `tag` and
// `xlen` are lexical, so a later script's `var` of either name is a SyntaxError; `nxt` is
// the site's pager object, which its own next-page handler calls (a script that stores
// something else under that name breaks the site's paging).
const char* const kSiteGlobals = R"(<script>
let tag = { name: "site-tag" };
const xlen = 42;
var nxt = { go: function (a) { location.href = a.getAttribute("href"); } };
document.addEventListener("click", function (e) {
  var a = e.target.closest && e.target.closest("a.right-arrow");
  if (!a || !a.getAttribute("href")) return;
  e.preventDefault();
  nxt.go(a);
});
</script>
)";

// The element tests and the crawler look for by its class "error-word".
const char* const kError = "<p class=\"error-word\">您的操作过于频繁，请稍后再试</p>\n";

// The first frame is same-origin through a relative source. The second lives on the "other."
// sub-domain of {{domain}}, so it is cross-origin to every city host.
const char* const kFrames = R"(<div class="frames">
<iframe class="login-frame" src="/frame/login" width="300" height="80"></iframe>
<iframe class="ad-frame" src="http://other.{{domain}}/frame/ad" width="300" height="80"></iframe>
</div>
)";

// The order of the three filter-component divs matters: readers count them, so bar 0 is the
// districts (the only tag-group-expend in the markup), bar 1 the categories, bar 2 the sorting.
// {{keywordJson}} sits inside a JSON string in a script and needs jsonEscape; {{page}} is a bare
// number.
const char* const kResultsBody = R"(<div class="search-title">“<span class="keyword">{{keyword}}</span>”的搜索结果，共<span class="count">{{total}}</span>家</div>
<div class="filter-section">
<div class="filter-component filter-area"><span class="filter-label">区域</span><div class="tag-group tag-group-expend">{{areaTags}}</div></div>
<div class="filter-component filter-cate"><span class="filter-label">分类</span><div class="tag-group">{{catTags}}</div></div>
<div class="filter-component filter-sort"><span class="filter-label">排序</span><a class="tag sort-tag active">智能排序</a><a class="tag sort-tag">好评优先</a><a class="tag sort-tag">人均最低</a></div>
</div>
<div id="mini-map" class="mini-map"></div>
<div class="common-list">
{{items}}</div>
{{pagination}}<div id="map" class="map-container"></div>
<script>window.__SEARCH__ = {"keyword":"{{keywordJson}}","city":"{{city}}","page":{{page}}};</script>
)";

// Both anchors share the href, but only the second carries "item-title", which is what the
// title-link readers match.
const char* const kItem = R"(<div class="default-card">
<a class="link" href="{{href}}" target="_blank"><div class="default-pic"></div></a>
<div class="default-list-item"><a class="link item-title" href="{{href}}" target="_blank">{{title}}</a></div>
</div>
)";

// {{heading}} is either the h1 carrying "seller-name" or the h2 form built in detailPage. Address
// and phone each sit in the last span of their item.
const char* const kDetailPage = R"(<div class="seller-info-head">
{{heading}}
<div class="score clearfix"><span class="score-num">{{score}}分</span></div>
<div class="details">
<div class="item"><span>营业时间：</span><span>10:00-22:00</span></div>
<div class="item"><span>地址：</span><i class="iconfont icon-address"></i><span>{{address}}</span></div>
<div class="item"><span>电话：</span><i class="iconfont icon-phone"></i><span>{{phone}}</span></div>
</div>
</div>
)";

// Data on two lines. Strings are JSON-escaped values; cityId, id, score and price are bare
// numbers. The city's "name" comes before the merchant's, and "address" is followed by ",", which
// the plain patterns of the tests rely on.
const char* const kDetailEmbedded = R"(<div id="app"></div>
<script>
window.AppData = {"cityInfo":{"id":{{cityId}},"name":"{{city}}"},
"poiInfo":{"poiId":{{id}},"name":"{{name}}","avgScore":{{score}},"avgPrice":{{price}},"address":"{{address}}","phone":"{{phone}}","openTime":"10:00-22:00"}};
</script>
)";

// The site's scripts that run before the page body: its `app` and its other globals.
std::string siteOwnScripts(const PageContext& ctx)
{
    // kSiteApp goes in with either switch, because definesGlobals also covers `app`. The globals
    // script only comes with definesGlobals and always after the app script.
    return std::string(ctx.assignsApp || ctx.definesGlobals ? kSiteApp : "") + (ctx.definesGlobals ? kSiteGlobals : "");
}

// The same data as many pages carry it: one line, "address" last in its object, more
// objects after it.
const char* const kDetailEmbeddedOneLine = R"(<div id="app"></div>
<script>
window.AppData = {"cityInfo":{"id":{{cityId}},"name":"{{city}}"},"poiInfo":{"poiId":{{id}},"name":"{{name}}","avgScore":{{score}},"avgPrice":{{price}},"phone":"{{phone}}","openTime":"10:00-22:00","address":"{{address}}"},"comments":{"total":{{price}},"tags":["环境好","服务热情"]}};
</script>
)";

// Only the title is escaped here. The body is inserted as given, so each caller escapes its own
// pieces.
std::string page(const std::string& title, const std::string& body)
{
    return fill(kHead, {{"title", htmlEscape(title)}}) + body + "</body>\n</html>\n";
}

// With error set, the error paragraph is put in front of the header.
std::string header(const std::string& keyword, bool error)
{
    return fill(kHeader, {{"error", error ? kError : ""}, {"keyword", htmlEscape(keyword)}});
}

// The class is inserted unescaped, so callers pass only fixed class strings. The href and the text
// are escaped.
std::string tagLink(const std::string& cls, const std::string& href, const std::string& text)
{
    return "<a class=\"" + cls + "\" href=\"" + htmlEscape(href) + "\">" + htmlEscape(text) + "</a>";
}

// No list for fewer than two pages (0 or 1 page). Otherwise it shows page 1, the last page and the
// pages within two of the current one, with an ellipsis at each gap.
std::string pagination(const std::string& base, const Filter& f, int page, int pages)
{
    if (pages < 2)
        return "";
    // Page 1 has no "pnN/" segment, and the filter's query always comes last: base "/s/k/", p = 3,
    // cat 2 sub 1 gives "/s/k/pn3/?cat=2&sub=1".
    const auto href = [&](int p) { return base + (p > 1 ? "pn" + std::to_string(p) + "/" : "") + f.query(); };
    std::string out = "<nav class=\"pagination-wrapper\"><ul class=\"pagination clearfix\">\n";
    out += "<li class=\"pagination-item left-btn\"><a class=\"left-arrow iconfont icon-btn_left\""
        + (page > 1 ? " href=\"" + htmlEscape(href(page - 1)) + "\"" : std::string()) + "></a></li>\n";
    int shown = 0;
    for (int p = 1; p <= pages; ++p) {
        if (p != 1 && p != pages && std::abs(p - page) > 2)
            continue;
        // A gap since the last item shown. Example with 32 pages on page 10: 1, ellipsis, 8 to 12,
        // ellipsis, 32.
        if (p > shown + 1)
            out += "<li class=\"pagination-item ellipsis\">...</li>\n";
        // The item's text is the bare number: the crawler compares it with "32".
        out += "<li class=\"pagination-item num-item" + std::string(p == page ? " active" : "")
            + "\"><a href=\"" + htmlEscape(href(p)) + "\">" + std::to_string(p) + "</a></li>\n";
        shown = p;
    }
    // On the last page the right arrow has no href, which is how readers know the list has ended.
    // The left arrow does the same on page 1.
    out += "<li class=\"pagination-item right-btn\"><a class=\"right-arrow iconfont icon-btn_right\""
        + (page < pages ? " href=\"" + htmlEscape(href(page + 1)) + "\"" : std::string()) + "></a></li>\n";
    return out + "</ul></nav>\n";
}

} // namespace

// Search box and button in the header with an empty keyword. The category links carry keywords
// already URL-encoded.
std::string cityPage(const City& c, const PageContext& ctx)
{
    std::string body = header("", ctx.error);
    body += "<div class=\"city-info\">当前城市：<span class=\"current-city\">" + htmlEscape(c.name) + "</span></div>\n";
    body += "<div class=\"category-nav\"><a href=\"/s/%E7%BE%8E%E9%A3%9F/\">美食</a> <a href=\"/s/%E9%85%92%E5%BA%97/\">酒店</a></div>\n";
    if (ctx.frames)
        body += fill(kFrames, {{"domain", ctx.hosts.domain}});
    // The site's own scripts go first, and kSiteScript goes after the body so its querySelector
    // calls find the input and the button when it runs.
    return page(c.name + "生活服务 - 本地生活", siteOwnScripts(ctx) + body + kSiteScript);
}

std::string resultsPage(const SiteData& data, const City& c, const std::string& keyword,
                        const Filter& f, int pageNo, const PageContext& ctx)
{
    std::string body = header(keyword, ctx.error);
    // With the error switch the page keeps only the header with its error element: no bars, no
    // list, no pagination.
    if (!ctx.error) {
        const std::string base = "/s/" + urlEncode(keyword) + "/";
        std::string areaTags;
        for (size_t i = 0; i < c.areas.size(); ++i) {
            // Entry 0 ("全部") has no district filter and links to the bare list; the others filter
            // by their index.
            const Filter af{-1, -1, i == 0 ? -1 : int(i)};
            areaTags += tagLink(std::string("tag tag-empty") + (f.area == int(i) ? " active" : ""), base + af.query(), c.areas[i]);
        }
        std::string catTags;
        const auto& cats = data.categories();
        for (size_t i = 0; i < cats.size(); ++i) {
            const std::string active = f.cat == int(i) ? " active" : "";
            // A tag without sub-tags is a direct link; tag 0 has no category filter.
            if (cats[i].subs.empty()) {
                const Filter cf{i == 0 ? -1 : int(i), -1, -1};
                // The selected tag-empty tag, other than tag 0, loses tag-empty and links to the
                // unfiltered list unless stickyEmptyTags is set.
                if (f.cat == int(i) && i > 0 && !ctx.stickyEmptyTags)
                    catTags += tagLink("tag active", base, cats[i].name);  // clicking turns it off
                else
                    catTags += tagLink("tag tag-empty" + active, base + cf.query(), cats[i].name);
                continue;
            }
            // A tag with sub-tags gets no href. Its data-sub holds a JSON array of {name, href},
            // which kSiteScript turns into the popover on a click.
            std::string subs = "[";
            for (size_t s = 0; s < cats[i].subs.size(); ++s) {
                // Entry 0 keeps sub at -1 and so lists the whole category; entries 1.. filter by
                // their own sub index.
                const Filter sf{int(i), s == 0 ? -1 : int(s), -1};
                subs += std::string(s ? "," : "") + "{\"name\":\"" + jsonEscape(cats[i].subs[s]) + "\",\"href\":\""
                    + jsonEscape(base + sf.query()) + "\"}";
            }
            // The JSON is escaped for its strings first and then, as a whole, for the attribute.
            catTags += "<a class=\"tag" + active + "\" data-sub=\"" + htmlEscape(subs + "]") + "\">"
                + htmlEscape(cats[i].name) + "<i class=\"iconfont icon-arrow-down\"></i></a>";
        }
        std::string items;
        for (const auto& it : data.pageItems(c, f, pageNo, ctx.hosts))
            items += fill(kItem, {{"href", htmlEscape(it.href)}, {"title", htmlEscape(it.title)}});
        // An empty list (a page past the end, or no members) shows the no-result paragraph
        // instead.
        if (items.empty())
            items = "<p class=\"no-result\">没有找到相关商家</p>\n";
        // "total" counts all members of the filtered list, not only the items reachable within
        // kMaxPages pages.
        body += fill(kResultsBody, {{"keyword", htmlEscape(keyword)},
                                    {"total", std::to_string(data.members(c, f).size())},
                                    {"areaTags", areaTags}, {"catTags", catTags}, {"items", items},
                                    {"pagination", pagination(base, f, pageNo, data.pageCount(c, f))},
                                    {"keywordJson", jsonEscape(keyword)}, {"city", c.code},
                                    {"page", std::to_string(pageNo)}});
    }
    return page(keyword + " - " + c.name + "搜索结果", siteOwnScripts(ctx) + body + kSiteScript);
}

// Every variant depends only on the id and the two flags, so a page looks the same on each
// request.
std::string detailPage(const Merchant& m, const City& c, bool noHeading, bool escapeVariety)
{
    // Example id 123: 3 + 123 % 3 = 3 and 123 % 10 = 3, so the score is "3.3".
    const std::string score = std::to_string(3 + m.id % 3) + "." + std::to_string(m.id % 10);
    const bool altEscape = escapeVariety && (m.id / 10) % 2 == 1;
    // With noHeading an embedded merchant falls through to the page form and gets the h2 heading.
    if (m.embedded && !noHeading) {
        const auto esc = altEscape ? jsonEscapeAscii : jsonEscape;
        // 135 / 20 = 6, even, so the two-line form; 145 / 20 = 7, odd, so the one-line form with
        // "address" last.
        const bool oneLine = escapeVariety && (m.id / 20) % 2 == 1;
        return page(m.name, fill(oneLine ? kDetailEmbeddedOneLine : kDetailEmbedded,
                                 {{"cityId", std::to_string(m.city + 1)}, {"city", esc(c.name)},
                                  {"id", std::to_string(m.id)}, {"name", esc(m.name)},
                                  {"score", score}, {"price", std::to_string(20 + m.id % 180)},
                                  {"address", esc(m.address)}, {"phone", esc(m.phone)}}));
    }
    const auto esc = altEscape ? htmlEscapeNumeric : htmlEscape;
    // With noHeading the name sits in an h2 inside "seller-name-wrap", so the text "seller-name"
    // is still on the page but there is no h1.
    const std::string heading = noHeading
        ? "<div class=\"seller-name-wrap\"><h2 class=\"title\">" + esc(m.name) + "</h2></div>"
        : "<h1 class=\"seller-name\">" + esc(m.name) + "</h1>";
    return page(m.name, fill(kDetailPage, {{"heading", heading}, {"score", score},
                                           {"address", esc(m.address)}, {"phone", esc(m.phone)}}));
}

// Each city link points to the city's own sub-domain of the site domain, over http.
std::string homePage(const SiteData& data, const Hosts& h)
{
    std::string body = "<div class=\"city-list\">\n";
    for (const auto& c : data.cities())
        body += "<a href=\"http://" + c.code + "." + h.domain + "/\">" + htmlEscape(c.name) + "</a>\n";
    return page("本地生活 - 吃喝玩乐，尽在身边", body + "</div>\n");
}

std::string framesPage(const Hosts& h)
{
    return page("frames", fill(kFrames, {{"domain", h.domain}}));
}

// A bare document without the shared head; only the name is escaped.
std::string framePage(const std::string& name)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p class=\"frame\">"
        + htmlEscape(name) + "</p></body></html>\n";
}

std::string blockedPage()
{
    return page("提示", "<div class=\"error-page\"><p>页面暂时无法访问</p><p>请稍后再试，或返回首页继续浏览。</p></div>\n");
}

// Its length is what the short-answer checks look for.
std::string shortPage() { return "<html><body></body></html>"; }

std::string notFoundPage()
{
    return page("404", "<div class=\"error-page\"><p>您访问的页面不存在</p></div>\n");
}

// Has neither the search box nor the error element, so a reader can tell it from both a city page
// and the error state.
std::string verifyPage()
{
    return page("安全验证", "<div class=\"verify\"><p>请完成下方验证后继续访问</p><div class=\"slider\"></div></div>\n");
}

std::string gatewayTimeoutPage()
{
    return page("504 Gateway Time-out", "<div class=\"error-page\"><p>504 Gateway Time-out</p></div>\n");
}

} // namespace qu::test::site
