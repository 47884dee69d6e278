// The pattern flavour the crawler relies on: UTF-16 subjects, "." stops at every line
// break, \d is ASCII only, case-sensitive, non-greedy groups; all-matches iteration over
// empty matches and surrogate pairs; damaged UTF-16; sharing between threads.
#include "util/pattern.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace qu;

namespace {

// Builds a QString from a UTF-16 literal, so cases can hold characters beyond Latin-1, including
// surrogate pairs written as \U escapes.
QString u(const char16_t* s) { return QString::fromUtf16(s); }

// One row of the first-match table: a label, the pattern, the subject, whether it should match,
// and the expected text of capture group 1 (empty when there is no match).
struct FirstCase {
    const char* name;
    QString pattern;
    QString subject;
    bool matched;
    QString group1;
};

} // namespace

TEST(PatternFlavour, FirstMatchTable)
{
    // In the avgScore case the lazy group first tries "A". It must grow to A\",\"x\":\"B before
    // the literal ,\"avgScore\" can follow.
    const FirstCase cases[] = {
        {"dot plain", QStringLiteral("a(.)b"), QStringLiteral("a\tb"), true, QStringLiteral("\t")},
        {"dot vs LF", QStringLiteral("a(.)b"), QStringLiteral("a\nb"), false, {}},
        {"dot vs CR", QStringLiteral("a(.)b"), QStringLiteral("a\rb"), false, {}},
        {"dot vs NEL", QStringLiteral("a(.)b"), u(u"a\u0085b"), false, {}},
        {"dot vs LS", QStringLiteral("a(.)b"), u(u"a\u2028b"), false, {}},
        {"dot vs PS", QStringLiteral("a(.)b"), u(u"a\u2029b"), false, {}},
        {"dot vs no-break space", QStringLiteral("a(.)b"), u(u"a\u00a0b"), true, u(u"\u00a0")},
        {"dot takes a whole astral char", QStringLiteral("a(.)b"), u(u"a\U0001F600b"), true, u(u"\U0001F600")},
        {"no multi-line: ^ only at start", QStringLiteral("^(x)"), QStringLiteral("a\nx"), false, {}},
        {"digit ASCII", QStringLiteral("(\\d+)"), QStringLiteral("ab123c"), true, QStringLiteral("123")},
        {"digit full-width", QStringLiteral("(\\d)"), u(u"\uff11\uff12"), false, {}},
        {"digit Arabic-Indic", QStringLiteral("(\\d)"), u(u"\u0661"), false, {}},
        {"case-sensitive", QStringLiteral("(abc)"), QStringLiteral("ABC"), false, {}},
        {"non-greedy shortest", QStringLiteral("<b>(.*?)</b>"), QStringLiteral("<b>1</b><b>2</b>"), true,
         QStringLiteral("1")},
        {"non-greedy stretches to let the rest match", QStringLiteral("\"name\":\"(.*?)\",\"avgScore\""),
         QStringLiteral("{\"name\":\"A\",\"x\":\"B\",\"avgScore\":4}"), true, QStringLiteral("A\",\"x\":\"B")},
        {"non-greedy does not cross a line", QStringLiteral("<b>(.*?)</b>"), QStringLiteral("<b>1\n</b>"), false, {}},
        {"group taken verbatim", QStringLiteral("\"phone\":\"(.*?)\""),
         QStringLiteral("\"phone\":\"010\\/123\\u4e00\""), true, QStringLiteral("010\\/123\\u4e00")},
        {"Chinese literal", QStringLiteral("<span>电话：</span>(.*)"), QStringLiteral("<span>电话：</span>138"), true,
         QStringLiteral("138")},
    };
    for (const FirstCase& c : cases) {
        // Each case builds its own Pattern. A pattern that threw would end the whole test, not
        // just this case.
        const FirstMatch m = Pattern(c.pattern).firstMatch(c.subject);
        EXPECT_EQ(m.matched, c.matched) << c.name;
        EXPECT_EQ(m.group1, c.group1) << c.name;
        if (m.matched) {
            // Every pattern in the table has one capture group, and groupCount also counts the
            // whole match, hence 2.
            EXPECT_EQ(m.groupCount, 2) << c.name;
        }
    }
}

TEST(PatternFlavour, GroupCountCountsPatternGroups)
{
    // A pattern with no groups reports a count of 1, for the whole match. group1 is empty even
    // though the match succeeded.
    const FirstMatch none = firstMatch(QStringLiteral("xyz"), QStringLiteral("y"));
    EXPECT_TRUE(none.matched);
    EXPECT_EQ(none.groupCount, 1);
    EXPECT_TRUE(none.group1.isEmpty());

    // (x)? takes no part in the match, so group 1 is unset and reads as empty. The count is still
    // two groups plus the match, giving 3.
    const FirstMatch unset = firstMatch(QStringLiteral("y"), QStringLiteral("(x)?(y)"));
    EXPECT_TRUE(unset.matched);
    EXPECT_EQ(unset.groupCount, 3);
    EXPECT_TRUE(unset.group1.isEmpty());

    // An empty subject matches only a pattern that can match zero characters.
    EXPECT_FALSE(firstMatch(QString(), QStringLiteral("(a)")).matched);
    EXPECT_TRUE(firstMatch(QString(), QStringLiteral("(a?)")).matched);
}

TEST(PatternFlavour, InvalidPatternThrows)
{
    // A malformed group and a reversed range are both reported as PatternError, from the
    // constructor and from the free firstMatch.
    EXPECT_THROW(Pattern(QStringLiteral("(a")), PatternError);
    EXPECT_THROW(firstMatch(QStringLiteral("a"), QStringLiteral("[z-a]")), PatternError);
}

TEST(AllMatches, MobileNumbers)
{
    // A 1 followed by ten ASCII digits.
    const QString mobile = QStringLiteral("1\\d{10}");
    struct Case { QString subject; QStringList out; };
    // Matches do not overlap, and scanning resumes after each one. In "01123456789012" the first
    // match starts at index 1 and takes 11234567890, leaving "12", which is too short. The
    // full-width digits yield nothing because \d is ASCII only.
    const Case cases[] = {
        {QStringLiteral("13812345678 15900001111"), {QStringLiteral("13812345678"), QStringLiteral("15900001111")}},
        {QStringLiteral("013812345678"), {QStringLiteral("13812345678")}},
        {QStringLiteral("01123456789012"), {QStringLiteral("11234567890")}},
        {QStringLiteral("1381234567813812345678"), {QStringLiteral("13812345678"), QStringLiteral("13812345678")}},
        {QStringLiteral("1381234567"), {}},
        {u(u"\uff11\uff13\uff18\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allMatches(c.subject, mobile), c.out) << c.subject.toStdString();
}

TEST(AllMatches, EmptyMatchesAdvanceByWholeCharacters)
{
    // Perl order: an empty match is never repeated at the same place.
    EXPECT_EQ(allMatches(QStringLiteral("axb"), QStringLiteral("x*")),
              (QStringList{QString(), QStringLiteral("x"), QString(), QString()}));
    // One empty match before and one after the surrogate pair, none inside it.
    EXPECT_EQ(allMatches(u(u"\U0001F600"), QString()), (QStringList{QString(), QString()}));
    // "." takes each surrogate pair as one character, so the astral characters come back whole.
    EXPECT_EQ(allMatches(u(u"\U0001F600a\U0001F601"), QStringLiteral(".")),
              (QStringList{u(u"\U0001F600"), QStringLiteral("a"), u(u"\U0001F601")}));
    // After the empty match at index 0, the next try starts past the whole pair, two code units
    // on. There x* takes "x", and one empty match follows at the end, for three items.
    EXPECT_EQ(allMatches(u(u"\U0001F600x"), QStringLiteral("x*")),
              (QStringList{QString(), QStringLiteral("x"), QString()}));
    // Even an empty subject yields one empty match for a pattern that can match nothing.
    EXPECT_EQ(allMatches(QString(), QStringLiteral("x*")), QStringList{QString()});
    EXPECT_TRUE(allMatches(QStringLiteral("abc"), QStringLiteral("z")).isEmpty());
}

TEST(Pattern, DamagedUtf16IsMatchedAroundTheDamage)
{
    // Lone surrogates (a high one at the end, a low one in the middle) stand as U+FFFD.
    QString subject = QStringLiteral("a13812345678");
    // Replaces the leading 'a' with a high surrogate that is followed by the digit 1 rather than a
    // low surrogate.
    subject[0] = QChar(0xD800);
    // A lone low surrogate sits between the two numbers, and a high surrogate is left dangling at
    // the end.
    subject.append(QChar(0xDC00));
    subject.append(QStringLiteral("15900001111"));
    subject.append(QChar(0xD83D));
    const Pattern mobile(QStringLiteral("1\\d{10}"));
    EXPECT_EQ(mobile.allMatches(subject), (QStringList{QStringLiteral("13812345678"), QStringLiteral("15900001111")}));
    // "^(.)" reads the lone surrogate at index 0 as one U+FFFD and then still finds the 1 after
    // it.
    const FirstMatch m = Pattern(QStringLiteral("^(.)1")).firstMatch(subject);
    ASSERT_TRUE(m.matched);
    EXPECT_EQ(m.group1, QString(QChar(QChar::ReplacementCharacter)));
    EXPECT_EQ(Pattern(QStringLiteral("(.)$")).firstMatch(subject).group1, QString(QChar(QChar::ReplacementCharacter)));
}

TEST(Pattern, MovedFromPatternMatchesNothing)
{
    Pattern a(QStringLiteral("x"));
    Pattern b(std::move(a));
    EXPECT_TRUE(b.firstMatch(QStringLiteral("x")).matched);
    // The moved-from object stays callable and matches nothing rather than throwing.
    EXPECT_FALSE(a.firstMatch(QStringLiteral("x")).matched);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(a.allMatches(QStringLiteral("x")).isEmpty());
}

TEST(Pattern, DetailPageFormsOnSmallSamples)
{
    const QString page = QStringLiteral(
        "<html><body>\n"
        "<h1 class=\"seller-name\">老王 &amp; 小店</h1>\n"
        "<div class=\"item\"><span>地址：</span><i></i><span>朝阳区 1 号</span></div>\n"
        "<div class=\"item\"><span>电话：</span><i></i><span>010-12345678/13812345678</span></div>\n"
        "<div class=\"item\"><span>电话：</span>\n<span>not on the same line</span></div>\n"
        "</body></html>");
    // The group holds &amp; as written, because no entity decoding happens here.
    EXPECT_EQ(firstMatch(page, QStringLiteral("<h1 class=\"seller-name\">(.*?)</h1>")).group1,
              QStringLiteral("老王 &amp; 小店"));
    // The lazy .*? skips the empty <i></i> and stops at the first <span> after the label, so the
    // group is the address.
    EXPECT_EQ(firstMatch(page, QStringLiteral("<div class=\"item\"><span>地址：</span>.*?<span>(.*?)</span>")).group1,
              QStringLiteral("朝阳区 1 号"));
    EXPECT_EQ(firstMatch(page, QStringLiteral("<div class=\"item\"><span>电话：</span>.*?<span>(.*?)</span>")).group1,
              QStringLiteral("010-12345678/13812345678"));

    const QString data = QStringLiteral(
        "window.AppData = {\"poiId\":1,\"name\":\"Shop \\\"A\\\"\",\"avgScore\":4.5,"
        "\"address\":\"Road 1\",\"phone\":\"021-1234\\/13900001111\",\"x\":1};");
    // The escaped quotes in \"A\" do not close the lazy group, since only the full text
    // ",\"avgScore\" can end it.
    EXPECT_EQ(firstMatch(data, QStringLiteral("\"name\":\"(.*?)\",\"avgScore\"")).group1,
              QStringLiteral("Shop \\\"A\\\""));
    EXPECT_EQ(firstMatch(data, QStringLiteral("\"address\":\"(.*?)\",")).group1, QStringLiteral("Road 1"));
    EXPECT_EQ(firstMatch(data, QStringLiteral("\"phone\":\"(.*?)\"")).group1, QStringLiteral("021-1234\\/13900001111"));
}

TEST(Pattern, LongSingleLineSubjects)
{
    // A megabyte-long value on one line is captured whole; a long line without the
    // closing text simply does not match.
    const QString value(1 << 20, QLatin1Char('v'));
    const QString subject = QStringLiteral("\"phone\":\"") + value + QStringLiteral("\"");
    const Pattern phone(QStringLiteral("\"phone\":\"(.*?)\""));
    EXPECT_EQ(phone.firstMatch(subject).group1.size(), value.size());
    // Without the closing quote the lazy group reaches the end of the line and finds no match.
    EXPECT_FALSE(phone.firstMatch(QStringLiteral("\"phone\":\"") + value).matched);
}

TEST(Pattern, SharedBetweenThreads)
{
    const Pattern name(QStringLiteral("\"name\":\"(.*?)\",\"avgScore\""));
    const Pattern mobile(QStringLiteral("1\\d{10}"));
    // Four threads share the two const Patterns. Each checks 300 pages it built from its own name
    // and number.
    constexpr int Threads = 4;
    std::vector<int> mismatches(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const QString n = QStringLiteral("shop-%1-%2").arg(t).arg(i);
                // For thread t and round i the number is "13" followed by 100000000 + 7i + t. For
                // example, t=1 and i=2 give 13100000015, eleven digits starting with 1.
                const QString phone = QStringLiteral("13%1").arg(100000000 + i * 7 + t);
                // The trailing " 010-1" adds a digit run the mobile pattern must skip, so
                // allMatches has to return exactly the one number.
                const QString page = QStringLiteral("{\"name\":\"") + n + QStringLiteral("\",\"avgScore\":1,\"phone\":\"") +
                                     phone + QStringLiteral(" 010-1\"}");
                if (name.firstMatch(page).group1 != n || mobile.allMatches(page) != QStringList{phone})
                    ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}
