// Text helpers: trimming, splitting, trailing delimiters, ideograph detection, quotes,
// directory creation and loading the page-script library.
#include "testenv.h"
#include "util/textutil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qu;

namespace {

// Builds a QString from a UTF-16 literal so cases can name code points directly.
QString u(const char16_t* s) { return QString::fromUtf16(s); }

// ASSERT_TRUE in a void helper returns only from the helper, so the calling test carries on after
// a failed open.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

} // namespace

TEST(TrimText, RemovesOnlyCodesUpToBlank)
{
    struct Case { QString in; QString out; };
    // Only code points up to U+0020 are stripped from the ends, NUL included. Wider blanks such as
    // U+00A0, U+3000 and U+2028 stay.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral(" \t\r\n"), QString()},
        {QStringLiteral("\x01" "a b\x1f "), QStringLiteral("a b")},
        {QString(QChar(0)) + QStringLiteral("x") + QChar(0), QStringLiteral("x")},
        // No-break space, ideographic space and U+2028 are kept.
        {u(u"\u00a0x\u00a0"), u(u"\u00a0x\u00a0")},
        {u(u"\u3000x\u2028"), u(u"\u3000x\u2028")},
        {QStringLiteral("a"), QStringLiteral("a")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimText(c.in), c.out) << c.in.toStdString();
}

TEST(SplitText, Pieces)
{
    struct Case { QString text; QString sep; QStringList out; };
    // The text is split at every occurrence and empty pieces are kept. An empty separator returns
    // the text whole, and matching is case-sensitive. In "aaa" the first "aa" is used up before
    // another can start, leaving "" and "a".
    const Case cases[] = {
        {QStringLiteral("bj@北京"), QStringLiteral("@"), {QStringLiteral("bj"), QStringLiteral("北京")}},
        {QStringLiteral("10.0.0.1:8080"), QStringLiteral(":"), {QStringLiteral("10.0.0.1"), QStringLiteral("8080")}},
        {QString(), QStringLiteral("@"), {QString()}},
        {QStringLiteral("a@"), QStringLiteral("@"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("a@@b"), QStringLiteral("@"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("a@b"), QString(), {QStringLiteral("a@b")}},
        {QStringLiteral(" a ::b"), QStringLiteral("::"), {QStringLiteral(" a "), QStringLiteral("b")}},
        {QStringLiteral("aXbxc"), QStringLiteral("x"), {QStringLiteral("aXb"), QStringLiteral("c")}},
        {QStringLiteral("aaa"), QStringLiteral("aa"), {QString(), QStringLiteral("a")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitText(c.text, c.sep), c.out) << c.text.toStdString() << " / " << c.sep.toStdString();
}

TEST(TrimTrailingDelimiter, AtMostOneAndOnlyWhenUntrimmed)
{
    struct Case { QString in; QString delims; QString out; };
    // A delimiter is cut only when the text has no blank at either end, as in "a b ;", which keeps
    // its inner blanks. Otherwise the text is only trimmed: " a;" and "a; " both give "a;".
    const Case cases[] = {
        {QStringLiteral("a;"), QStringLiteral(";"), QStringLiteral("a")},
        {QStringLiteral("a;;"), QStringLiteral(";"), QStringLiteral("a;")},
        {QStringLiteral(" a;"), QStringLiteral(";"), QStringLiteral("a;")},
        {QStringLiteral("a; "), QStringLiteral(";"), QStringLiteral("a;")},
        {QStringLiteral(" a "), QStringLiteral(";"), QStringLiteral("a")},
        {QStringLiteral("a"), QStringLiteral(";"), QStringLiteral("a")},
        {QStringLiteral(";"), QStringLiteral(";"), QString()},
        {QString(), QStringLiteral(";"), QString()},
        {QStringLiteral("a,"), QStringLiteral(";"), QStringLiteral("a,")},
        // The cut is as long as the delimiter list, not the delimiter found.
        {QStringLiteral("abc,"), QStringLiteral(";,"), QStringLiteral("ab")},
        {QStringLiteral("a b ;"), QStringLiteral(";"), QStringLiteral("a b ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimTrailingDelimiter(c.in, c.delims), c.out) << '"' << c.in.toStdString() << '"';
}

TEST(ContainsHanChar, RangeAndNulStop)
{
    struct Case { QString text; bool han; };
    // Only U+4E00 to U+9FA5 count. Scanning stops at the first NUL, so an ideograph after it is
    // not seen.
    const Case cases[] = {
        {QStringLiteral("010-1234 5678 abc XYZ"), false},
        {QStringLiteral("电话"), true},
        {QStringLiteral("Tel 电话: 123"), true},
        {QStringLiteral("abc") + QChar(0) + QStringLiteral("电"), false},
        {u(u"\u4dff"), false},
        {u(u"\u9fa6"), false},
        {u(u"\u4e00"), true},
        {u(u"\u9fa5"), true},
        {u(u"\uff1a\u3000"), false},  // full-width colon and ideographic space are not ideographs
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(containsHanChar(c.text), c.han) << c.text.toStdString();
}

TEST(StripNonTextChars, DropsWhatNoSheetCarries)
{
    const QChar nul(u'\0');
    const QString pair = u(u"\U0001F600");  // a surrogate pair stays
    struct Case { QString in; QString out; };
    // NUL, U+FFFE, U+FFFF and unpaired surrogates are removed. Control characters, U+FFFD, U+FDD0
    // and complete pairs stay.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("plain 中文"), QStringLiteral("plain 中文")},
        {QStringLiteral("a") + nul + QStringLiteral("b") + nul, QStringLiteral("ab")},
        {QChar(0xFFFE) + QStringLiteral("x") + QChar(0xFFFF), QStringLiteral("x")},
        {QStringLiteral("\x01\t\r\n") + QChar(0xFFFD) + QChar(0xFDD0), QStringLiteral("\x01\t\r\n") + QChar(0xFFFD) + QChar(0xFDD0)},
        {QChar(0xDC00) + pair + QChar(0xD800), pair},
        {pair.left(1) + QStringLiteral("x") + pair.right(1), QStringLiteral("x")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stripNonTextChars(c.in), c.out) << c.in.toStdString();
}

TEST(StripQuotes, RemovesEverySingleQuote)
{
    EXPECT_EQ(stripQuotes(QStringLiteral("'''")), QString());
    EXPECT_EQ(stripQuotes(QString()), QString());
    // Only single quotes are removed, and double quotes stay.
    EXPECT_EQ(stripQuotes(QStringLiteral("O'Brien's \"x\"")), QStringLiteral("OBriens \"x\""));
}

TEST(EnsureDirectory, CreatesOneLevelOnly)
{
    const QString base = test::workDir() + QStringLiteral("/ensure");
    // Returns true only when it creates the folder. An existing folder, a missing parent or a file
    // in the way all give false.
    EXPECT_TRUE(ensureDirectory(base));
    EXPECT_TRUE(QFileInfo(base).isDir());

    writeFile(base + QStringLiteral("/keep"), "x");
    EXPECT_FALSE(ensureDirectory(base));  // exists: false, contents untouched
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/keep")));

    const QString deep = base + QStringLiteral("/missing/child");
    EXPECT_FALSE(ensureDirectory(deep));
    // No parent folder is made for a nested path.
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/missing")));

    EXPECT_FALSE(ensureDirectory(base + QStringLiteral("/keep")));  // a file is in the way
}

// Each test starts and ends with neither libs/ nor the fallback jqlite in the working folder,
// where the loader looks for the file.
class LoadScriptFile : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        QDir(test::workDir() + QStringLiteral("/libs")).removeRecursively();
        QFile::remove(test::workDir() + QStringLiteral("/jqlite"));
    }
};

TEST_F(LoadScriptFile, JoinsLinesWithNothingBetween)
{
    QDir().mkpath(test::workDir() + QStringLiteral("/libs"));
    // CRLF, LF, a line comment that swallows what follows once joined, UTF-8 text.
    writeFile(test::workDir() + QStringLiteral("/libs/jqlite"), "var a=1;\r\nvar b=2; // note\nvar c='\xe7\x94\xb5';\n");
    // Lines are joined with nothing between them, so the // note comment now runs straight into
    // var c. The UTF-8 bytes decode to the character shown in the expected text.
    EXPECT_EQ(loadScriptFile(), u(u"var a=1;var b=2; // notevar c='\u7535';"));
}

TEST_F(LoadScriptFile, FallsBackToWorkingDirectory)
{
    writeFile(test::workDir() + QStringLiteral("/jqlite"), "\xef\xbb\xbf" "first\nsecond");
    EXPECT_EQ(loadScriptFile(), QStringLiteral("firstsecond"));  // byte-order mark dropped

    // libs/jqlite wins when both exist.
    QDir().mkpath(test::workDir() + QStringLiteral("/libs"));
    writeFile(test::workDir() + QStringLiteral("/libs/jqlite"), "libs");
    EXPECT_EQ(loadScriptFile(), QStringLiteral("libs"));
}

TEST_F(LoadScriptFile, MissingFileThrows)
{
    // With neither file present, the loader throws ScriptFileError.
    EXPECT_THROW(loadScriptFile(), ScriptFileError);
    // A directory named libs/jqlite is not the file: the fallback is used, and it is missing.
    QDir().mkpath(test::workDir() + QStringLiteral("/libs/jqlite"));
    EXPECT_THROW(loadScriptFile(), ScriptFileError);
}

TEST_F(LoadScriptFile, DebianJqueryLoadsAsOneLine)
{
    // Skipped when the packaged jQuery source is absent.
    if (!QFile::exists(QStringLiteral(QUILLON_JQUERY_SOURCE)))
        GTEST_SKIP() << "libjs-jquery not installed";
    test::installJqlite(test::workDir());
    const QString script = loadScriptFile();
    EXPECT_GT(script.size(), 10000);
    // After joining, the whole library is a single line.
    EXPECT_FALSE(script.contains(QLatin1Char('\n')));
    EXPECT_TRUE(script.contains(QStringLiteral("jQuery")));
}
