// INI files read as a Windows INI file reads: the proxy-page address keeps its commas
// and semicolons, names match in any letter case, a ";" after a blank starts a comment,
// and writing a value keeps the rest.
#include "testenv.h"
#include "util/inifile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qu;

namespace {

// Every call truncates and reuses t.ini, so each case reads only its own bytes. Returns the path.
QString writeFile(const QByteArray& bytes)
{
    const QString path = QDir(test::workDir()).absoluteFilePath(QStringLiteral("t.ini"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

// Returns the raw bytes, so tests compare exact file contents, including line ends and the letter
// case of headers.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

} // namespace

TEST(IniFile, ValuesReadAsWritten)
{
    struct Case {
        QByteArray file;
        QString expected;
    };
    // Each case is a whole file and the value expected for PROXY/proxyURL with "fallback" as
    // default. Cases cover: outer blanks and CR trimmed; a BOM and any letter case accepted;
    // quotes removed with \" unescaped; another section and a commented line skipped; an absent
    // key giving the fallback; a key with only a comment giving an empty value, not the fallback;
    // ";" right after "=" kept because no blank precedes it.
    const Case cases[] = {
        {"[PROXY]\nproxyURL=http://api.example.com/get?num=10&sep=1,2\n", QStringLiteral("http://api.example.com/get?num=10&sep=1,2")},
        {"[PROXY]\nproxyURL = http://x.com/a;b=1 \r\n", QStringLiteral("http://x.com/a;b=1")},
        {"\xEF\xBB\xBF[proxy]\nPROXYURL=http://x/\n", QStringLiteral("http://x/")},
        {"[PROXY]\nproxyURL=\"http://x/ \\\"q\\\"\"\n", QStringLiteral("http://x/ \"q\"")},
        {"[OTHER]\nproxyURL=wrong\n[PROXY]\n; proxyURL=comment\nproxyURL=right\n", QStringLiteral("right")},
        {"[PROXY]\n", QStringLiteral("fallback")},
        // A ";" after a blank or tab starts a comment; one inside a value does not.
        {"[PROXY]\nproxyURL=http://x/a;b   ; the page\n", QStringLiteral("http://x/a;b")},
        {"[PROXY]\nproxyURL=http://x/\t;tab\n", QStringLiteral("http://x/")},
        {"[PROXY]   ; proxies\nproxyURL=http://x/\n", QStringLiteral("http://x/")},
        {"[PROXY]\nproxyURL=\"a ;b\" ; comment\n", QStringLiteral("a ;b")},
        {"[PROXY]\nproxyURL=\"a \\\"q\\\" ;b\"\n", QStringLiteral("a \"q\" ;b")},
        {"[PROXY]\nproxyURL= ; nothing but a comment\n", QString()},
        {"[PROXY]\nproxyURL=;x\n", QStringLiteral(";x")},
    };
    // The file's bytes are printed on failure to show which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(readIniValue(writeFile(c.file), QStringLiteral("PROXY"), QStringLiteral("proxyURL"),
                               QStringLiteral("fallback")), c.expected)
            << c.file.constData();
}

TEST(IniFile, WritingKeepsTheRestOfTheFile)
{
    // The section is spelled [proxy] and the key ProxyUrl. The write below matches both in any
    // case and replaces that line with the key as passed. The other lines and the blank line are
    // left byte for byte.
    const QString path = writeFile("[SITE]\ndomain=localhost:1\n\n[proxy]\nProxyUrl=old\nother=1\n");
    ASSERT_TRUE(writeIniValue(path, QStringLiteral("PROXY"), QStringLiteral("proxyURL"), QStringLiteral("http://a/?x=1,2;3")));
    EXPECT_EQ(readFile(path), QByteArray("[SITE]\ndomain=localhost:1\n\n[proxy]\nproxyURL=http://a/?x=1,2;3\nother=1\n"));
    // Leading and trailing blanks written here read back intact, while the same blanks around an
    // unquoted value typed into the file are trimmed.
    ASSERT_TRUE(writeIniValue(path, QStringLiteral("SITE"), QStringLiteral("host"), QStringLiteral(" spaced ")));
    EXPECT_EQ(readIniValue(path, QStringLiteral("SITE"), QStringLiteral("host")), QStringLiteral(" spaced "));
    EXPECT_EQ(readIniValue(path, QStringLiteral("SITE"), QStringLiteral("domain")), QStringLiteral("localhost:1"));
    // A section that is missing is appended at the end after a blank line.
    ASSERT_TRUE(writeIniValue(path, QStringLiteral("NEW"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_TRUE(readFile(path).endsWith("\n\n[NEW]\nk=v\n"));

    // A value with " ;" in it is quoted, so it reads back whole; a commented header is found.
    const QString commented = writeFile("[PROXY] ; proxies\nproxyURL=old ; the old one\n");
    // The replaced line loses its old trailing comment, but the header keeps its own.
    ASSERT_TRUE(writeIniValue(commented, QStringLiteral("PROXY"), QStringLiteral("proxyURL"), QStringLiteral("a ;b")));
    EXPECT_EQ(readFile(commented), QByteArray("[PROXY] ; proxies\nproxyURL=\"a ;b\"\n"));
    EXPECT_EQ(readIniValue(commented, QStringLiteral("PROXY"), QStringLiteral("proxyURL")), QStringLiteral("a ;b"));

    const QString fresh = QDir(test::workDir()).absoluteFilePath(QStringLiteral("fresh.ini"));
    QFile::remove(fresh);
    // A file that does not exist is created with only the section and the key.
    ASSERT_TRUE(writeIniValue(fresh, QStringLiteral("PROXY"), QStringLiteral("proxyURL"), QStringLiteral("u")));
    EXPECT_EQ(readFile(fresh), QByteArray("[PROXY]\nproxyURL=u\n"));
    // Returns false when the parent folder does not exist.
    EXPECT_FALSE(writeIniValue(QDir(test::workDir()).absoluteFilePath(QStringLiteral("missing/x.ini")),
                               QStringLiteral("PROXY"), QStringLiteral("proxyURL"), QStringLiteral("u")));
}
