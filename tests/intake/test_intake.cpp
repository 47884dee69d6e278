// Record intake against a grid without widgets: phone classification, both filters,
// the duplicate rules and why a row is dropped, the 5000-row trim.
#include "records/intake.h"
#include "records/phone.h"
#include "util/textutil.h"

#include <gtest/gtest.h>
#include <random>

using namespace qu;

namespace {

QString u(const char16_t* s) { return QString::fromUtf16(s); }

// The city and keyword are fixed, the address defaults to Road 1 and the url to empty, so a test
// varies only what it passes.
IntakeFields row(const QString& title, const QString& phone, const QString& address = QStringLiteral("Road 1"),
                 const QString& url = QString())
{
    return IntakeFields{title, phone, address, QStringLiteral("北京"), QStringLiteral("火锅"), url};
}

// Each test starts from a fresh grid and default-constructed controls; tests that need a filter
// switch it on themselves.
class Intake : public ::testing::Test {
protected:
    ResultGrid grid;
    IntakeControls controls;
};

} // namespace

TEST_F(Intake, PhoneTextsClassify)
{
    // mobiles and landlines are the expected column texts, with several numbers joined by one
    // blank.
    struct Case {
        const char* name;
        QString phone;
        bool accepted;
        QString mobiles;
        QString landlines;
    };
    const Case cases[] = {
        {"label full-width colon", u(u"电话：13812345678"), true, QStringLiteral("13812345678"), QString()},
        {"label ASCII colon", QStringLiteral("电话:13812345678"), true, QStringLiteral("13812345678"), QString()},
        {"label without colon stays, dropped", u(u"电话 13812345678"), false, {}, {}},
        {"label removed once only, dropped", QStringLiteral("电话:电话:13812345678"), false, {}, {}},
        {"Chinese words, dropped", u(u"暂无"), false, {}, {}},
        {"empty", QString(), true, QString(), QString()},
        {"landline / mobile", QStringLiteral("010-12345678/13812345678"), true, QStringLiteral("13812345678"),
         QStringLiteral("010-12345678")},
        {"two mobiles, full-width comma", u(u"13812345678\uff0c13900001111"), true,
         QStringLiteral("13812345678 13900001111"), QString()},
        {"parenthesised area code", QStringLiteral("(010)12345678"), true, QString(), QStringLiteral("010-12345678")},
        {"area code after a word", QStringLiteral("Tel(010)12345678"), true, QString(), QStringLiteral("010-12345678")},
        {"14-digit run kept as written", QStringLiteral("01123456789012"), true, QString(),
         QStringLiteral("01123456789012")},
        {"12-digit run kept as written", QStringLiteral("138123456789"), true, QString(), QStringLiteral("138123456789")},
        {"mixed separators", QStringLiteral("0571-8888 8888;13812345678|15900001111,"), true,
         QStringLiteral("13812345678 15900001111"), QStringLiteral("0571-88888888")},
        {"mobile with separators", QStringLiteral("138-1234-5678"), true, QStringLiteral("13812345678"), QString()},
        {"extension word is no Chinese text", u(u"010-12345678转8001"), true, QString(),
         QStringLiteral("010-12345678-8001")},
        {"400 number is a landline", QStringLiteral("400-123-4567"), true, QString(), QStringLiteral("400-123-4567")},
        {"mobile first, landline after", QStringLiteral("13812345678 010-1234"), true, QStringLiteral("13812345678"),
         QStringLiteral("010-1234")},
        {"same mobile twice", QStringLiteral("13812345678/13812345678"), true, QStringLiteral("13812345678"), QString()},
        {"tab and newline separate", QStringLiteral("13812345678\t\n13900001111"), true,
         QStringLiteral("13812345678 13900001111"), QString()},
        {"quotes and letters around", QStringLiteral("\"x 13812345678\""), true, QStringLiteral("13812345678"), QString()},
        {"full-width digits", u(u"\uff11\uff13\uff18\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18"), true,
         QStringLiteral("13812345678"), QString()},
        {"ten digits only", QStringLiteral("1381234567"), true, QString(), QStringLiteral("1381234567")},
    };
    // n only gives each case a distinct title; each case uses its own empty grid, so its row lands
    // in row 1 and no case can be a duplicate of another.
    int n = 0;
    for (const Case& c : cases) {
        ResultGrid g;
        const IntakeOutcome o = intakeRow(g, controls, row(QStringLiteral("Shop %1").arg(++n), c.phone));
        EXPECT_EQ(o.accepted, c.accepted) << c.name;
        // A phone text that does not classify is dropped silently and leaves the row counter at 0.
        if (!c.accepted) {
            EXPECT_EQ(o.drop, IntakeDrop::NotANumber) << c.name;
            EXPECT_FALSE(o.statusLine2.has_value()) << c.name;  // dropped without notice
            EXPECT_EQ(g.rowCounter(), 0) << c.name;
            continue;
        }
        // The record and the grid cell hold the same text, e.g. the full-width comma case gives
        // "13812345678 13900001111" in both.
        EXPECT_EQ(o.record.mobile, c.mobiles) << c.name;
        EXPECT_EQ(o.record.phone, c.landlines) << c.name;
        EXPECT_EQ(g.cell(ResultGrid::ColMobile, 1), c.mobiles) << c.name;
        EXPECT_EQ(g.cell(ResultGrid::ColPhone, 1), c.landlines) << c.name;
    }
}

TEST_F(Intake, AcceptedRowFillsGridAndRecord)
{
    // The title's blanks and tab, and the full-width address label with its blanks, are trimmed
    // away; "010-1" lands in the landline column.
    const IntakeOutcome o = intakeRow(
        grid, controls,
        IntakeFields{QStringLiteral("  Shop A\t"), QStringLiteral("010-1/13812345678"), u(u" 地址：朝阳路 1 号 "),
                     QStringLiteral("北京"), QStringLiteral("火锅"), QStringLiteral("https://www.localhost/shop/1")});
    ASSERT_TRUE(o.accepted);
    EXPECT_EQ(o.drop, IntakeDrop::None);
    EXPECT_FALSE(o.statusLine2.has_value());

    // The row begins with an empty cell and the row number "1", then the title and the other
    // fields in column order.
    const ResultGrid::Row expected{QString(), QStringLiteral("1"), QStringLiteral("Shop A"), QStringLiteral("13812345678"),
                                   QStringLiteral("010-1"), u(u"朝阳路 1 号"), QStringLiteral("北京"),
                                   QStringLiteral("火锅"), QStringLiteral("https://www.localhost/shop/1")};
    EXPECT_EQ(grid.row(1), expected);
    EXPECT_EQ(grid.rowCount(), 2);  // the empty first data row is used, no row added

    // The record mirrors the grid row field by field; intake leaves qq and datasource empty.
    const MerchantRecord& r = o.record;
    EXPECT_EQ(r.title, expected[ResultGrid::ColTitle]);
    EXPECT_EQ(r.mobile, expected[ResultGrid::ColMobile]);
    EXPECT_EQ(r.phone, expected[ResultGrid::ColPhone]);
    EXPECT_EQ(r.address, expected[ResultGrid::ColAddress]);
    EXPECT_EQ(r.city, expected[ResultGrid::ColCity]);
    EXPECT_EQ(r.keyword, expected[ResultGrid::ColKeyword]);
    EXPECT_EQ(r.url, expected[ResultGrid::ColUrl]);
    EXPECT_TRUE(r.qq.isEmpty());
    EXPECT_TRUE(r.datasource.isEmpty());

    // The second row adds a grid row; the ASCII address label goes too.
    const IntakeOutcome o2 = intakeRow(grid, controls, row(QStringLiteral("Shop B"), QString(), QStringLiteral("地址:Lane 2")));
    // A second accepted row takes row 2 and the number "2", since row 1 is now in use.
    ASSERT_TRUE(o2.accepted);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.cell(ResultGrid::ColNumber, 2), QStringLiteral("2"));
    EXPECT_EQ(grid.cell(ResultGrid::ColAddress, 2), QStringLiteral("Lane 2"));
}

// A page with NUL, U+FFFE, U+FFFF or a lone surrogate in its texts: those characters
// go at intake (no export format carries them), every other character stays.
TEST_F(Intake, CharactersNoExportCarriesAreDropped)
{
    const QChar nul(u'\0');
    // U+FFFF and NUL are removed from inside the title; U+FFFE, the trailing lone low surrogate
    // 0xDC00 and the lone high surrogate 0xD800 after the keyword go the same way.
    const QString title = QStringLiteral("老") + QChar(0xFFFF) + QStringLiteral("店") + nul + QStringLiteral("名");
    const IntakeOutcome o = intakeRow(
        grid, controls,
        IntakeFields{title, QStringLiteral("138") + nul + QStringLiteral("12345678"),
                     QStringLiteral("路") + QChar(0xFFFE) + QStringLiteral("1号") + QChar(0xDC00),
                     QStringLiteral("北") + nul + QStringLiteral("京"), QStringLiteral("火锅") + QChar(0xD800),
                     QStringLiteral("https://www.localhost/shop/") + QChar(0xFFFF) + QStringLiteral("7")});
    // The NUL inside the mobile is removed before classification, so the eleven digits that remain
    // still read as one mobile.
    ASSERT_TRUE(o.accepted);
    const MerchantRecord& r = o.record;
    EXPECT_EQ(r.title, QStringLiteral("老店名"));
    EXPECT_EQ(r.mobile, QStringLiteral("13812345678"));
    EXPECT_EQ(r.address, QStringLiteral("路1号"));
    EXPECT_EQ(r.city, QStringLiteral("北京"));
    EXPECT_EQ(r.keyword, QStringLiteral("火锅"));
    EXPECT_EQ(r.url, QStringLiteral("https://www.localhost/shop/7"));
    EXPECT_EQ(grid.cell(ResultGrid::ColTitle, 1), QStringLiteral("老店名"));
}

TEST_F(Intake, NoContactFilter)
{
    controls.dropNoContact = true;
    // A phone of blanks and a tab is no contact; the notice carries the trimmed title "Shop".
    IntakeOutcome o = intakeRow(grid, controls, row(QStringLiteral(" Shop "), QStringLiteral(" \t ")));
    EXPECT_FALSE(o.accepted);
    EXPECT_EQ(o.drop, IntakeDrop::NoContact);
    EXPECT_EQ(o.statusLine2, u(u"过滤没有联系方式数据：Shop"));
    EXPECT_EQ(grid.rowCounter(), 0);

    o = intakeRow(grid, controls, row(QString(), QString()));  // no title: dropped, no notice
    EXPECT_FALSE(o.accepted);
    EXPECT_EQ(o.drop, IntakeDrop::NoContact);
    EXPECT_FALSE(o.statusLine2.has_value());

    // A label with nothing after it, and separators or letters without a digit, are no contact.
    for (const QString& phone : {u(u"电话："), QStringLiteral("电话: "), QStringLiteral(" / "), QStringLiteral("N/A")}) {
        // Each of these phones leaves no digit once the label or separators are gone, so the
        // filter drops the row with the same notice.
        o = intakeRow(grid, controls, row(QStringLiteral("Shop L"), phone));
        EXPECT_FALSE(o.accepted) << phone.toStdString();
        EXPECT_EQ(o.statusLine2, u(u"过滤没有联系方式数据：Shop L")) << phone.toStdString();
    }
    // Without the filter the same row is taken, with empty number columns.
    controls.dropNoContact = false;
    // With the filter off, a bare label is accepted and gives empty number columns, like an empty
    // phone.
    o = intakeRow(grid, controls, row(QStringLiteral("Shop L"), u(u"电话：")));
    ASSERT_TRUE(o.accepted);
    EXPECT_TRUE(o.record.mobile.isEmpty() && o.record.phone.isEmpty());

    controls.dropNoContact = true;
    // Any number, even a short landline such as "010-1", counts as contact.
    EXPECT_TRUE(intakeRow(grid, controls, row(QStringLiteral("Shop"), QStringLiteral("010-1"))).accepted);
}

TEST_F(Intake, LandlineFilter)
{
    controls.dropLandlineOnly = true;
    // A row whose phone gives no mobile is dropped; the notice holds the title, a blank and the
    // phone as given.
    IntakeOutcome o = intakeRow(grid, controls, row(QStringLiteral("Shop A"), QStringLiteral("010-12345678")));
    EXPECT_FALSE(o.accepted);
    EXPECT_EQ(o.drop, IntakeDrop::LandlineOnly);
    EXPECT_EQ(o.statusLine2, u(u"过滤座机数据：Shop A 010-12345678"));

    o = intakeRow(grid, controls, row(QStringLiteral("Shop B"), QString()));
    EXPECT_FALSE(o.accepted);
    // An empty phone gives no mobile too, so it is dropped under this filter; the notice keeps the
    // trailing blank after the title.
    EXPECT_EQ(o.statusLine2, u(u"过滤座机数据：Shop B "));
    EXPECT_EQ(grid.rowCounter(), 0);

    o = intakeRow(grid, controls, row(QStringLiteral("Shop C"), QStringLiteral("010-12345678/13812345678")));
    ASSERT_TRUE(o.accepted);
    // A row with a mobile passes, but the landline column of the accepted row comes out empty
    // under this filter.
    EXPECT_EQ(grid.cell(ResultGrid::ColMobile, 1), QStringLiteral("13812345678"));
    EXPECT_EQ(grid.cell(ResultGrid::ColPhone, 1), QString());
}

TEST_F(Intake, DuplicateRules)
{
    const QString url1 = QStringLiteral("https://www.localhost/shop/1");
    ASSERT_TRUE(intakeRow(grid, controls, row(QStringLiteral("Shop A"), QStringLiteral("13812345678"),
                                              QStringLiteral("Road 1"), url1)).accepted);
    // Shop N has no phone and no url, so only its title and address together can match it.
    ASSERT_TRUE(intakeRow(grid, controls, row(QStringLiteral("Shop N"), QString(), QStringLiteral("Road 9"))).accepted);

    struct Case { const char* name; IntakeFields fields; bool duplicate; };
    const Case cases[] = {
        {"title and address, other phone", row(QStringLiteral("Shop A"), QStringLiteral("13900001111"), QStringLiteral("Road 1")), true},
        {"title and address after trimming", row(QStringLiteral(" Shop A "), QString(), QStringLiteral(" Road 1")), true},
        {"same mobiles text", row(QStringLiteral("Other"), QStringLiteral("电话：13812345678"), QStringLiteral("Elsewhere")), true},
        {"same url", row(QStringLiteral("Other"), QString(), QStringLiteral("Elsewhere"), url1), true},
        {"mobiles only contain the number", row(QStringLiteral("Other"), QStringLiteral("13812345678/13900001111"), QStringLiteral("Elsewhere")), false},
        {"same title, other address", row(QStringLiteral("Shop A"), QString(), QStringLiteral("Road 2")), false},
        {"title differs in case", row(QStringLiteral("shop a"), QString(), QStringLiteral("Road 1")), false},
        {"both without mobiles and url", row(QStringLiteral("Shop M"), QString(), QStringLiteral("Road 8")), false},
        {"url differs in case", row(QStringLiteral("Other 2"), QString(), QStringLiteral("Elsewhere 2"), url1.toUpper()), false},
    };
    for (const Case& c : cases) {
        ResultGrid g = grid;  // the same two rows every time
        const IntakeOutcome o = intakeRow(g, controls, c.fields);
        EXPECT_EQ(o.accepted, !c.duplicate) << c.name;
        if (c.duplicate) {
            EXPECT_EQ(o.drop, IntakeDrop::InGrid) << c.name;
            // The notice uses the trimmed title, so " Shop A " is reported as "Shop A".
            EXPECT_EQ(o.statusLine2, u(u"去重：") + trimText(c.fields.title)) << c.name;
            EXPECT_EQ(g.rowCounter(), 2) << c.name;
        } else {
            EXPECT_EQ(g.rowCounter(), 3) << c.name;
        }
    }
}

TEST_F(Intake, FullGridIsTrimmedBeforeTheNextRow)
{
    // appendRow adds rows without the duplicate test or the trim, filling data rows 1 to 4999.
    for (int i = 1; i <= 4999; ++i)
        grid.appendRow(QStringLiteral("T%1").arg(i), QString(), QString(), QStringLiteral("A%1").arg(i), {}, {}, {});

    // Row 5000 still fits.
    IntakeOutcome o = intakeRow(grid, controls, row(QStringLiteral("Row 5000"), QString()));
    ASSERT_TRUE(o.accepted);
    EXPECT_EQ(grid.rowCounter(), 5000);
    // rowCount counts row 0 as well, so 5000 data rows make 5001.
    EXPECT_EQ(grid.rowCount(), 5001);

    // A duplicate of a shown row is still caught and does not trim.
    o = intakeRow(grid, controls, row(QStringLiteral("T17"), QString(), QStringLiteral("A17")));
    // The duplicate check comes before the trim: a rejected row leaves the full grid unchanged.
    EXPECT_FALSE(o.accepted);
    EXPECT_EQ(grid.rowCount(), 5001);

    // The 5001st accepted row trims the grid first, so it becomes data row 1, numbered "1" again.
    o = intakeRow(grid, controls, row(QStringLiteral("Next"), QStringLiteral("13812345678")));
    ASSERT_TRUE(o.accepted);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.rowCounter(), 1);
    EXPECT_EQ(grid.cell(ResultGrid::ColNumber, 1), QStringLiteral("1"));
    EXPECT_EQ(grid.cell(ResultGrid::ColTitle, 1), QStringLiteral("Next"));

    // Trimmed rows no longer count as duplicates.
    EXPECT_TRUE(intakeRow(grid, controls, row(QStringLiteral("T17"), QString(), QStringLiteral("A17"))).accepted);
}


namespace {

// The duplicate test as a scan of every shown row: the reference for the grid's index.
bool scanFinds(const ResultGrid& grid, const QString& title, const QString& address, const QString& mobiles,
               const QString& url)
{
    // Row 0 is skipped; a match needs title and address together, or the same non-empty mobiles
    // text, or the same non-empty url, compared exactly and case-sensitively.
    for (int r = 1; r < grid.rowCount(); ++r) {
        const ResultGrid::Row& x = grid.row(r);
        if ((title == x[ResultGrid::ColTitle] && address == x[ResultGrid::ColAddress]) ||
            (!mobiles.isEmpty() && mobiles == x[ResultGrid::ColMobile]) || (!url.isEmpty() && url == x[ResultGrid::ColUrl]))
            return true;
    }
    return false;
}

} // namespace

// Intake's duplicate test (through the grid's index) against the scan, over a long mixed
// run from a fixed seed: repeats by title and address, by mobiles, by url; near misses
// (letter case, a second number, blanks that trimming removes); landline-only and empty
// phones; rows reloaded into the grid as the start-up does; rows written over after the
// counter was set back; the 5000-row trim (several times) and emptying.
TEST_F(Intake, IndexedDuplicateTestMatchesAScanOfTheGrid)
{
    // A fixed seed repeats the same 30000 steps on every run, so a failing step number reproduces.
    std::mt19937 rng(20240611);
    // pick(n) returns a value from 0 to n-1.
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Pads n to 8 digits after 138, e.g. mobile(42) is 13800000042, an 11-digit mobile.
    const auto mobile = [](int n) { return QStringLiteral("138%1").arg(n, 8, 10, QLatin1Char('0')); };
    int accepted = 0, duplicates = 0, trims = 0;
    for (int step = 0; step < 30000; ++step) {
        const int k = pick(4000);
        // One title in ten is in lower case, a near miss that must not match "Shop k".
        QString title = (pick(10) == 0 ? QStringLiteral("shop %1") : QStringLiteral("Shop %1")).arg(k);
        // One title in eight gets blanks that intake trims, so it must still match the plain
        // title.
        if (pick(8) == 0)
            title = QStringLiteral("  ") + title + QStringLiteral(" ");
        // Two addresses in three are Road k%7, drawn from seven values, so the same title often
        // meets the same address.
        const QString address = QStringLiteral("Road %1").arg(pick(3) == 0 ? k : k % 7);
        QString phone;
        // One phone in five is empty, one a landline only, one two mobiles joined by a blank, and
        // two in five a single mobile.
        switch (pick(5)) {
        case 0: break;  // no phone
        case 1: phone = QStringLiteral("010-%1").arg(k); break;
        case 2: phone = mobile(pick(5000)) + QStringLiteral(" ") + mobile(pick(5000)); break;
        default: phone = mobile(pick(6000));
        }
        const QString url = pick(3) == 0 ? QString() : QStringLiteral("https://www.localhost/shop/%1").arg(pick(6000));

        // The grid is emptied once, late in the run, after several trims have happened.
        if (step == 26000) {
            grid.empty();  // the clear button
            continue;
        }
        // Setting the counter back 1 to 10 rows makes the next accepted rows overwrite shown rows,
        // so keys of the overwritten rows must stop matching.
        if (pick(1500) == 0 && grid.rowCounter() > 10) {
            grid.setRowCounter(grid.rowCounter() - 1 - pick(10));  // the next rows write over shown ones
            continue;
        }
        if (pick(50) == 0) {  // a stored row reloaded as at start-up: no test, no trim
            // Reloaded rows carry a mobile and a url that later intake rows can match, although
            // they were never tested themselves.
            grid.appendRow(trimText(title), mobile(pick(6000)), QString(), address, {}, {}, url);
            continue;
        }

        // The expected mobiles text is built as intake stores it, numbers joined by one blank, so
        // the scan compares like with like.
        const QString mobiles = splitPhoneText(phone).mobiles.join(QLatin1Char(' '));
        const bool expectDuplicate = scanFinds(grid, trimText(title), trimText(address), mobiles, url);
        const int rowsBefore = grid.rowCount();
        // The untrimmed title and address go to intake, which trims them as the scan's inputs were
        // trimmed.
        const IntakeOutcome o = intakeRow(grid, controls, row(title, phone, address, url));
        ASSERT_EQ(o.accepted, !expectDuplicate) << "step " << step << ": " << title.toStdString() << " | "
                                                << phone.toStdString() << " | " << url.toStdString();
        if (o.accepted) {
            ++accepted;
            // A trim shows as fewer rows after an accepted row than before it.
            trims += grid.rowCount() < rowsBefore;
        } else {
            EXPECT_EQ(o.drop, IntakeDrop::InGrid);
            ++duplicates;
        }
    }
    // The run met every path often enough to mean something.
    EXPECT_GT(accepted, 10000);
    EXPECT_GT(duplicates, 5000);
    EXPECT_GE(trims, 2);

    // Every key of the pools, looked up directly, agrees with the scan.
    const QString none = QStringLiteral("<none>");  // a title and address no row has
    // The pools run to 6000, past the 4000 titles, so keys that no row ever held are checked too.
    for (int k = 0; k < 6000; ++k) {
        const QString title = QStringLiteral("Shop %1").arg(k);
        const QString address = QStringLiteral("Road %1").arg(k % 7);
        const QString url = QStringLiteral("https://www.localhost/shop/%1").arg(k);
        // Each lookup method of the grid is tested on its own key against a scan limited to that
        // key; the others are set to values no row has.
        EXPECT_EQ(grid.hasTitleAndAddress(title, address), scanFinds(grid, title, address, QString(), QString())) << k;
        EXPECT_EQ(grid.hasMobiles(mobile(k)), scanFinds(grid, none, none, mobile(k), QString())) << k;
        EXPECT_EQ(grid.hasUrl(url), scanFinds(grid, none, none, QString(), url)) << k;
    }
}
