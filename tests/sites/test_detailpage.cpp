// The shape of the site's detail pages: both page forms, the text of a page the crawler
// browser shows, and the signs of a page that is not a detail page.
#include "sites/crawledsite.h"

#include <gtest/gtest.h>

using namespace qu;

namespace {

TEST(DetailExtraction, BothFormsFirstMatchDecoded)
{
    struct Case {
        const char* name;
        QString body;
        QString title, addr, phone;
    };
    const QString page = QStringLiteral(
        "<html><div class=\"x\"><h1 class=\"seller-name\">张记 &amp; 面馆 &#39;老店&#x27; &quot;&#24215;&quot;</h1>\n"
        "<div class=\"item\"><span>地址：</span><i></i><span>朝阳路&nbsp;8 号 &lt;东门&gt;</span></div>\n"
        "<div class=\"item\"><span>电话：</span><b>x</b><span>010-8888 13900001111</span></div>\n"
        "<h1 class=\"seller-name\">second</h1></html>");
    const QString data = QStringLiteral(
        "<script>window.x={\"poiId\":1,\"name\":\"李家\\u996d \\ud842\\udfb7\",\"avgScore\":4.5,"
        "\"address\":\"海淀 \\\"南\\\" 路\\\\2\",\"phone\":\"13700002222\\/010-1\",\"name\":\"later\",\"avgScore\":1}</script>");
    // As real pages carry it on one line: the city's "name" comes first and is no
    // merchant name; "address" is the last key of its object.
    const QString oneLine = QStringLiteral(
        "<script>window.AppData={\"cityInfo\":{\"id\":2,\"name\":\"厦门\"},\"poiInfo\":{\"poiId\":7,"
        "\"name\":\"店\\\",\\\"avgScore\\\"\",\"avgScore\":4.1,\"phone\":\"0592-1234567\",\"address\":\"思明路1号\"},"
        "\"comments\":{\"total\":12,\"tags\":[\"环境好\",\"服务热情\"]}};</script>");
    const Case cases[] = {
        {"page form", page, QStringLiteral("张记 & 面馆 '老店' \"店\""), QStringLiteral("朝阳路 8 号 <东门>"),
         QStringLiteral("010-8888 13900001111")},
        {"embedded form", data, QStringLiteral("李家饭 𠮷"), QStringLiteral("海淀 \"南\" 路\\2"),
         QStringLiteral("13700002222/010-1")},
        {"embedded form on one line", oneLine, QStringLiteral("店\",\"avgScore\""), QStringLiteral("思明路1号"),
         QStringLiteral("0592-1234567")},
        // "seller-name" anywhere selects the page form even when the heading differs.
        {"marker without heading", data + QStringLiteral("<p class=\"seller-name\">n</p>"), {}, {}, {}},
        // "." does not cross a line break: label and value on different lines.
        {"value on next line",
         QStringLiteral("<h1 class=\"seller-name\">A</h1><div class=\"item\"><span>地址：</span>\n<span>v</span>"),
         QStringLiteral("A"), {}, {}},
        {"nothing", QStringLiteral("<html>plain</html>"), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedMerchant r = parseDetailPage(c.body);
        EXPECT_EQ(r.name, c.title);
        EXPECT_EQ(r.address, c.addr);
        EXPECT_EQ(r.phone, c.phone);
    }
}

TEST(ParseMerchantJson, Fields)
{
    EXPECT_FALSE(parseMerchantJson(QString(29, QLatin1Char('x'))).has_value());

    auto none = parseMerchantJson(QString(30, QLatin1Char('x')));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->name.isEmpty() && none->phone.isEmpty() && none->address.isEmpty());

    const QString page = QStringLiteral(
        "  <script>window._appState = {\"id\":7,\"name\":\"Shop \\u5e97\",\"avgScore\":4.1,"
        "\"address\":\"Road \\\"1\\\"\",\"phone\":\"010-1\\/13812345678\",\"open\":true};</script>\n");
    const auto p = parseMerchantJson(page);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->name, QStringLiteral("Shop 店"));  // JSON escapes decoded
    EXPECT_EQ(p->address, QStringLiteral("Road \"1\""));
    EXPECT_EQ(p->phone, QStringLiteral("010-1/13812345678"));

    // No name before "avgScore": the other fields still come back.
    const auto q = parseMerchantJson(QStringLiteral("{\"name\":\"X\",\"score\":1,\"phone\":\"13812345678\",\"k\":0}"));
    ASSERT_TRUE(q.has_value());
    EXPECT_TRUE(q->name.isEmpty());
    EXPECT_EQ(q->phone, QStringLiteral("13812345678"));
}

TEST(BlockedPage, NoticeOrNextToNoText)
{
    const QString filler(200, QLatin1Char(' '));
    EXPECT_TRUE(isBlockedPage(QStringLiteral("<html><body>") + filler + QStringLiteral("页面暂时无法访问</body></html>")));
    EXPECT_TRUE(isBlockedPage(QString(59, QLatin1Char('x'))));
    EXPECT_FALSE(isBlockedPage(QString(60, QLatin1Char('x'))));
    EXPECT_FALSE(isBlockedPage(QStringLiteral("<h1 class=\"seller-name\">A</h1>") + filler));
}

} // namespace
