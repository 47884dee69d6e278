// The phone normaliser: the forms merchants write their numbers in, each to one form.
#include "records/phone.h"

#include <gtest/gtest.h>

using namespace qu;

// Readable failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Builds a QString from a UTF-16 literal, so full-width and Chinese text is written as it reads.
QString u(const char16_t* s) { return QString::fromUtf16(s); }

// The expected mobiles and landlines, in the order splitPhoneText lists them.
struct Case {
    const char* what;
    QString text;
    QStringList mobiles;
    QStringList landlines;
};

// Beyond the expected lists, the normalised forms must be fixed points: reading them back changes
// neither the numbers nor their order.
void check(const Case& c)
{
    const PhoneNumbers n = splitPhoneText(c.text);
    EXPECT_EQ(n.mobiles, c.mobiles) << c.what << ": " << c.text.toStdString();
    EXPECT_EQ(n.landlines, c.landlines) << c.what << ": " << c.text.toStdString();
    // The stored column texts read back to the same numbers (the vCard export re-reads them).
    const PhoneNumbers again = splitPhoneText(n.mobiles.join(' ') + QLatin1Char(' ') + n.landlines.join(' '));
    EXPECT_EQ(again.mobiles, n.mobiles) << c.what;
    EXPECT_EQ(again.landlines, n.landlines) << c.what;
}

// The one mobile most cases expect.
const QString M = QStringLiteral("13812345678");

} // namespace

// The prefixes +86, 0086 and 86 and a long-distance 0 are removed, whether apart or in one run of
// digits; the same number written twice, in any form, is listed once.
TEST(Phone, MobilesInEveryFormBecomeElevenDigitsOnce)
{
    const Case cases[] = {
        {"plain", M, {M}, {}},
        {"hyphens", "138-1234-5678", {M}, {}},
        {"blanks", "138 1234 5678", {M}, {}},
        {"dots", "138.1234.5678", {M}, {}},
        {"+86 and blanks", "+86 138 1234 5678", {M}, {}},
        {"+86-", "+86-13812345678", {M}, {}},
        {"(+86)", "(+86)13812345678", {M}, {}},
        {"+86 in one run", "+8613812345678", {M}, {}},
        {"0086 apart", "0086 13812345678", {M}, {}},
        {"0086 in one run", "008613812345678", {M}, {}},
        {"86-", "86-13812345678", {M}, {}},
        {"86 in one run", "8613812345678", {M}, {}},
        {"long-distance 0", "013812345678", {M}, {}},
        {"full-width digits", u(u"１３８１２３４５６７８"), {M}, {}},
        {"full-width plus, hyphens, blank", u(u"＋８６\u3000１３８－１２３４－５６７８"), {M}, {}},
        {"written twice", "13812345678 13812345678", {M}, {}},
        {"twice in two forms", u(u"13812345678，138-1234-5678"), {M}, {}},
        {"two, slash", "13812345678/13912345678", {M, "13912345678"}, {}},
        {"two, grouped", "138 1234 5678 139 1234 5678", {M, "13912345678"}, {}},
        {"two, tab and line break", "13812345678\t\n13912345678", {M, "13912345678"}, {}},
        {"all separators", u(u"13812345678;13912345678|15912345678、17712345678；18812345678"),
         {M, "13912345678", "15912345678", "17712345678", "18812345678"}, {}},
    };
    for (const Case& c : cases)
        check(c);
}

// Landlines become area code, hyphen, number; any extension word becomes one more hyphen, and the
// international form "+86 592" gains the leading 0.
TEST(Phone, LandlinesKeepTheirAreaCodeInOneForm)
{
    const Case cases[] = {
        {"already in form", "0592-1234567", {}, {"0592-1234567"}},
        {"parentheses", "(0592)1234567", {}, {"0592-1234567"}},
        {"full-width parentheses", u(u"（0592）1234567"), {}, {"0592-1234567"}},
        {"all full-width", u(u"（０５９２）１２３４５６７"), {}, {"0592-1234567"}},
        {"blank", "0592 1234567", {}, {"0592-1234567"}},
        {"one run", "05921234567", {}, {"0592-1234567"}},
        {"three-digit area code", "(010)12345678", {}, {"010-12345678"}},
        {"three-digit area code, one run", "02112345678", {}, {"021-12345678"}},
        {"number in two groups", "0571-8888 8888", {}, {"0571-88888888"}},
        {"international form", "+86 592 1234567", {}, {"0592-1234567"}},
        {"international form, Beijing", "+86-10-12345678", {}, {"010-12345678"}},
        {"extension after -", "010-12345678-8001", {}, {"010-12345678-8001"}},
        {"extension after 转", u(u"010-12345678转8001"), {}, {"010-12345678-8001"}},
        {"extension after 分机", u(u"010-12345678 分机 8001"), {}, {"010-12345678-8001"}},
        {"extension after ext.", "010-12345678 ext.8001", {}, {"010-12345678-8001"}},
        {"extension after x", "010-12345678x8001", {}, {"010-12345678-8001"}},
        {"extension after #", u(u"010-12345678＃8001"), {}, {"010-12345678-8001"}},
        {"a 0 after - starts the next area code", "0592-1234567-0592-7654321", {}, {"0592-1234567", "0592-7654321"}},
        {"two landlines", "0592-1234567/0592-7654321", {}, {"0592-1234567", "0592-7654321"}},
        {"the same landline twice", u(u"(0592)1234567，0592-1234567"), {}, {"0592-1234567"}},
        {"landline and mobile", "0592-1234567 13812345678", {M}, {"0592-1234567"}},
        {"mobile and landline", u(u"13812345678（0592）1234567"), {M}, {"0592-1234567"}},
        {"label before", "Tel: 0592-1234567", {}, {"0592-1234567"}},
        {"local number", "2345678", {}, {"2345678"}},
    };
    for (const Case& c : cases)
        check(c);
}

// 400 and 800 numbers go to the landline list, grouped 3-3-4 whatever grouping the page used.
TEST(Phone, ServiceNumbersAreLandlines)
{
    const Case cases[] = {
        {"400 grouped", "400-123-4567", {}, {"400-123-4567"}},
        {"400 one run", "4001234567", {}, {"400-123-4567"}},
        {"400 other grouping", "400 1234 567", {}, {"400-123-4567"}},
        {"800", "800-810-8888", {}, {"800-810-8888"}},
        {"400 with extension", u(u"400-123-4567转2"), {}, {"400-123-4567-2"}},
        {"400 and a mobile", "4001234567/13812345678", {M}, {"400-123-4567"}},
    };
    for (const Case& c : cases)
        check(c);
}

// Whatever fits no form is kept as the page wrote it, so nothing shown is lost.
TEST(Phone, OtherNumbersStayAsWrittenAndWordsGiveNothing)
{
    // Digit runs that fit no form go to the landlines unchanged, e.g. ten digits or a foreign
    // number; text without digits gives two empty lists.
    const Case cases[] = {
        {"empty", "", {}, {}},
        {"separators only", u(u" / ，"), {}, {}},
        {"letters only", "N/A", {}, {}},
        {"short service number", "95555", {}, {"95555"}},
        {"ten digits", "1381234567", {}, {"1381234567"}},
        {"eleven digits from 12", "12345678901", {}, {"12345678901"}},
        {"twelve digits from 1", "138123456789", {}, {"138123456789"}},
        {"fourteen digits", "01123456789012", {}, {"01123456789012"}},
        {"area code without number", "13812345678 010-1234", {M}, {"010-1234"}},
        {"another country", "+1 415 555 0100", {}, {"+1 415 555 0100"}},
        {"other beside a mobile", "95555/13812345678", {M}, {"95555"}},
    };
    for (const Case& c : cases)
        check(c);
}

// phoneTextInWords is true for any Han character except an extension word that stands between
// digits: "转8001" has no digit before it and "13812345678转" none after, so both count as words.
TEST(Phone, WordsAreIdeographsOtherThanExtensionWordsBetweenDigits)
{
    struct WordsCase {
        QString text;
        bool words;
    };
    const WordsCase cases[] = {
        {u(u"暂无电话"), true},
        {u(u"电话 13812345678"), true},
        {u(u"13812345678或13912345678"), true},
        {u(u"010-12345678转8001"), false},
        {u(u"010-12345678 分机 8001"), false},
        {u(u"０１０-１２３４５６７８转８００１"), false},
        {u(u"转8001"), true},
        {u(u"13812345678转"), true},
        {u(u"（0592）1234567"), false},
        {QString(), false},
    };
    // Full-width digits count as digits here, and full-width parentheses are not Han characters.
    for (const WordsCase& c : cases)
        EXPECT_EQ(phoneTextInWords(c.text), c.words) << c.text.toStdString();
}
