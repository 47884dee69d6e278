// Decoding of extracted page texts: JSON string escapes, HTML character references, and
// the JSON string capture used by the detail patterns.
#include "util/pattern.h"
#include "util/textdecode.h"

#include <gtest/gtest.h>

using namespace qu;

namespace {

// One case: a label for failure messages, the encoded input and the expected decoded text.
struct Case {
    const char* what;
    QString in, out;
};

QString u(const char16_t* s) { return QString::fromUtf16(s); }

} // namespace

TEST(TextDecode, JsonStringEscapes)
{
    const Case cases[] = {
        {"no escape", u(u"老王火锅"), u(u"老王火锅")},
        {"quote, backslash, slash", R"(a\"b\\c\/d)", R"(a"b\c/d)"},
        {"control escapes", R"(1\n2\t3\r4\b5\f)", "1\n2\t3\r4\b5\f"},
        {"BMP escapes, either case", R"(\u8001\u738B\u706b\u9505)", u(u"老王火锅")},
        {"surrogate pair", R"(\ud842\udfb7\u91ce\u5bb6)", u(u"𠮷野家")},
        {"lone high surrogate", R"(a\ud842b)", u(u"a\ufffdb")},
        {"lone low surrogate", R"(\udfb7)", u(u"\ufffd")},
        {"high then high", R"(\ud842\ud842\udfb7)", u(u"\ufffd𠮷")},
        {"NUL", R"(a\u0000b)", u(u"a\ufffdb")},
        {"no-break space", R"(a\u00a0b)", "a b"},
        {"unknown escape kept", R"(a\xb\q)", R"(a\xb\q)"},
        {"short \\u kept", R"(\u12)", R"(\u12)"},
        {"bad hex kept", R"(\u12g4)", R"(\u12g4)"},
        {"trailing backslash kept", "a\\", "a\\"},
        {"escaped backslash before u", R"(\\u8001)", R"(\u8001)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeJsonString(c.in), c.out) << c.what;
}

TEST(TextDecode, HtmlCharacterReferences)
{
    // Each reference is decoded only once, so &amp;amp; yields the text &amp;. References without
    // a semicolon, or with unknown names, are kept. Numbers that are zero, a surrogate, beyond
    // U+10FFFF or too large to hold become U+FFFD.
    const Case cases[] = {
        {"none", "a & b", "a & b"},
        {"named", "&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"decimal and hex", "&#39;&#x27;&#X5E97;&#24215;", u(u"''店店")},
        {"beyond the BMP", "&#134071;&#x20BB7;", u(u"𠮷𠮷")},
        {"punctuation names", "&middot;&ldquo;&rdquo;&hellip;", u(u"·“”…")},
        {"no-break space as blank", "a&nbsp;b&#160;c", "a b c"},
        {"decoded once", "&amp;amp; &amp;#39;", "&amp; &#39;"},
        {"without semicolon kept", "&amp &#39 x", "&amp &#39 x"},
        {"unknown name kept", "&bogus; &;", "&bogus; &;"},
        {"numbers naming no character", "&#0;&#xD800;&#x110000;&#99999999999;", u(u"\ufffd\ufffd\ufffd\ufffd")},
        {"bad digits kept", "&#x;&#12a;&#;", "&#x;&#12a;&#;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeHtmlText(c.in), c.out) << c.what;
}

// The capture takes one whole string value: escaped quotes inside, never past its end.
TEST(TextDecode, JsonStringCaptureStopsAtItsOwnQuote)
{
    // jsonStringCapture() sits where the whole string value goes, quotes included. Its group holds
    // the value's raw contents with the escapes left undecoded.
    const Pattern name(QStringLiteral("\"name\":") + jsonStringCapture() + QStringLiteral(",\"avgScore\""));
    const Pattern address(QStringLiteral("\"address\":") + jsonStringCapture());
    // The city's name value is followed by "}" rather than ,"avgScore", so only the poi name fits.
    // In the last case no name value is followed by ,"avgScore", so the group is empty.
    const Case cases[] = {
        {"city name before the merchant", R"({"city":{"name":"北京"},"poi":{"name":"店","avgScore":4})", u(u"店")},
        {"escaped quote and key-like text inside", R"({"name":"A\",\"avgScore\":1","avgScore":2})",
         R"(A\",\"avgScore\":1)"},
        {"escaped backslash at the end", R"({"name":"A\\","avgScore":2})", R"(A\\)"},
        {"no merchant name", R"({"name":"北京"},{"title":"x","avgScore":1})", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name.firstMatch(c.in).group1, c.out) << c.what;

    EXPECT_EQ(address.firstMatch(QStringLiteral(R"({"phone":"1","address":"路1号"},{"k":"v","n":1})")).group1,
              u(u"路1号"));
    EXPECT_EQ(address.firstMatch(QStringLiteral(R"({"address":"路\"1\"号","x":1})")).group1, R"(路\"1\"号)");
    // A long value with many escapes is matched without runaway backtracking.
    const QString longValue = QStringLiteral("\\\"x").repeated(20000);
    EXPECT_EQ(address.firstMatch("{\"address\":\"" + longValue + "\"}").group1, longValue);
    // Without a closing quote the match fails rather than taking the value up to the end of the
    // text.
    EXPECT_FALSE(address.firstMatch("{\"address\":\"" + longValue).matched);
}
