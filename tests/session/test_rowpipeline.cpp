// The row pipeline: intake against the grid, then the store, then the counter. The
// counter counts only rows the store really inserted.
#include "records/resultgrid.h"
#include "records/store.h"
#include "session/rowpipeline.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

using namespace qu;

namespace {

// Builds the intake fields for merchant i: a title, a phone, an address, a fixed city and keyword,
// and a shop URL ending in i. When no phone is given, i is zero-padded to eight digits after
// "138", so row(8) gets 13800000008; later cases rely on these generated values.
IntakeFields row(int i, const QString& phone = QString())
{
    return IntakeFields{QStringLiteral("店%1").arg(i), phone.isEmpty() ? QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')) : phone,
                        QStringLiteral("路%1号").arg(i), QStringLiteral("北京"), QStringLiteral("火锅"),
                        QStringLiteral("https://www.localhost/shop/%1").arg(i)};
}

// Each test gets an empty database file in the work directory, a fresh grid, and a pipeline wired
// to that grid and store.
class RowPipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store was already constructed with this same path, because members are initialized
        // before SetUp runs. Any file left by an earlier test is removed before initDB creates the
        // tables again.
        path = QDir(test::workDir()).absoluteFilePath(QStringLiteral("pipeline.db"));
        QFile::remove(path);
        store.initDB();
    }
    QString path;
    // The path is repeated here rather than read from path, because path is only assigned later in
    // SetUp.
    DBconn store{QDir(test::workDir()).absoluteFilePath(QStringLiteral("pipeline.db"))};
    ResultGrid grid;
    // Declared after grid and store so that both exist when the pipeline takes them; reordering
    // these members would hand it uninitialized objects.
    RowPipeline pipeline{grid, store};
    IntakeControls filters;
};

TEST_F(RowPipelineTest, NewRowIsShownStoredAndCounted)
{
    // Starting at 41 shows that a stored row adds exactly one: 41 becomes 42.
    pipeline.setCount(41);
    // The checks below show this combined phone split at the slash, with "010-1" going to phone
    // and "13800000001" to mobile.
    const RowResult r = pipeline.take(row(1, QStringLiteral("010-1/13800000001")), filters);
    EXPECT_TRUE(r.shown);
    EXPECT_TRUE(r.stored);
    EXPECT_FALSE(r.drop.has_value());
    EXPECT_TRUE(r.storeError.isEmpty());
    EXPECT_EQ(pipeline.count(), 42);
    EXPECT_EQ(grid.rowCounter(), 1);
    const auto stored = store.readRows(0, 10);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].title, QStringLiteral("店1"));
    EXPECT_EQ(stored[0].mobile, QStringLiteral("13800000001"));
    EXPECT_EQ(stored[0].phone, QStringLiteral("010-1"));
    EXPECT_EQ(stored[0].city, QStringLiteral("北京"));
    EXPECT_EQ(stored[0].keyword, QStringLiteral("火锅"));
    EXPECT_EQ(r.record.title, stored[0].title);
}

// At the largest count a stored row leaves the count there (it once wrapped to a
// negative number: signed overflow).
TEST_F(RowPipelineTest, CountStopsAtTheLargestNumber)
{
    // At the largest qint64, adding one stored row must leave the count unchanged rather than move
    // it.
    pipeline.setCount(std::numeric_limits<qint64>::max());
    const RowResult r = pipeline.take(row(1), filters);
    EXPECT_TRUE(r.stored);
    EXPECT_EQ(pipeline.count(), std::numeric_limits<qint64>::max());
}

// A merchant stored by an earlier run that the grid does not show (the same detail
// address, title and address, or mobiles) is a duplicate like a shown one: the grid's
// notice, not shown, not stored again.
TEST_F(RowPipelineTest, EveryDropHasItsReasonAndIsNotCounted)
{
    // Row 1 goes first, so it is both in the grid (for the "shown already" case) and in the store,
    // and the count becomes 1.
    ASSERT_TRUE(pipeline.take(row(1), filters).stored);
    // Writes straight to the store and skips the grid, so these rows act as leftovers of an
    // earlier run. A failing ASSERT here returns only from the lambda, not from the test.
    const auto storeEarlier = [&](const QString& title, const QString& mobile, const QString& address, int shop) {
        MerchantRecord r;
        r.title = title;
        r.mobile = mobile;
        r.address = address;
        r.url = QStringLiteral("https://www.localhost/shop/%1").arg(shop);
        ASSERT_TRUE(store.addRecord(r));
    };
    // Shop 9's URL equals row(9)'s URL, while the title and mobile differ; only the detail address
    // matches.
    storeEarlier(QStringLiteral("旧名字"), QStringLiteral("13900000009"), QString(), 9);
    // Same title and address as row(7), but a different mobile and URL.
    storeEarlier(QStringLiteral("店7"), QStringLiteral("13900000077"), QStringLiteral("路7号"), 77);
    // 13800000008 is row(8)'s generated mobile, so only the mobiles match.
    storeEarlier(QStringLiteral("另一家"), QStringLiteral("13800000008"), QString(), 88);
    IntakeFields quoted = row(6);
    quoted.title = QStringLiteral("阿强's店");
    // Title and address "路6号" equal those of quoted, which is row(6) with an apostrophe in its
    // title.
    storeEarlier(QStringLiteral("阿强's店"), QStringLiteral("13900000066"), QStringLiteral("路6号"), 66);
    struct Case {
        const char* name;
        bool dropNoContact, dropLandlineOnly;
        IntakeFields fields;
        RowDrop drop;
        std::optional<QString> notice;
    };
    IntakeFields noPhone = row(2);
    // Clearing the mobile leaves this row without contact once dropNoContact is set.
    noPhone.pMobile.clear();
    const Case cases[] = {
        {"no contact", true, false, noPhone, RowDrop::NoContact, QStringLiteral("过滤没有联系方式数据：店2")},
        {"landline only", false, true, row(3, QStringLiteral("010-12345678")), RowDrop::LandlineOnly,
         QStringLiteral("过滤座机数据：店3 010-12345678")},
        {"phone in words", false, false, row(4, QStringLiteral("暂无")), RowDrop::NotANumber, std::nullopt},
        {"shown already", false, false, row(1), RowDrop::InGrid, QStringLiteral("去重：店1")},
        {"detail address stored by an earlier run", false, false, row(9), RowDrop::InStore, QStringLiteral("去重：店9")},
        {"title and address stored", false, false, row(7), RowDrop::InStore, QStringLiteral("去重：店7")},
        {"title with a quote and address stored", false, false, quoted, RowDrop::InStore,
         QStringLiteral("去重：阿强's店")},
        {"mobiles stored", false, false, row(8), RowDrop::InStore, QStringLiteral("去重：店8")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filters.dropNoContact = c.dropNoContact;
        filters.dropLandlineOnly = c.dropLandlineOnly;
        // The filters object is shared across cases, so each case sets both flags itself and
        // nothing is left over from the case before.
        const RowResult r = pipeline.take(c.fields, filters);
        EXPECT_FALSE(r.shown);
        EXPECT_FALSE(r.stored);
        EXPECT_EQ(r.drop, c.drop);
        EXPECT_EQ(r.statusLine2, c.notice);
    }
    // Only row 1 was counted and shown. The store holds 5: row 1 plus the four storeEarlier rows.
    EXPECT_EQ(pipeline.count(), 1);
    EXPECT_EQ(grid.rowCounter(), 1);
    EXPECT_EQ(store.getTotalCountDitudata(), 5);
}

// After a restart the grid shows the oldest 5000 stored rows only; a re-crawl brings the
// others again. They are neither shown, nor stored twice, nor counted.
TEST_F(RowPipelineTest, CountAfterReCrawlOfStoredRowsEqualsTheRowsInTheStore)
{
    std::vector<MerchantRecord> rows;
    // These are the same fields row(i) produces, so taking row(i) later matches each stored row.
    for (int i = 1; i <= 5200; ++i) {
        const IntakeFields f = row(i);
        MerchantRecord r;
        r.title = f.title;
        r.mobile = f.pMobile;
        r.address = f.address;
        r.city = f.zone;
        r.keyword = f.industry;
        r.url = f.url;
        rows.push_back(r);
    }
    ASSERT_EQ(store.addRows(rows), 5200);
    // Loads the first 5000 stored rows into the grid, leaving rows 5001 to 5200 known only to the
    // store.
    store.recoverData(0, 5000, grid);
    // The count starts equal to the store's 5200 rows.
    pipeline.setCount(store.getTotalCountDitudata());

    int inGrid = 0, inStore = 0, stored = 0, shown = 0;
    // Rows 1 to 5000 hit the grid, 5001 to 5200 hit the store, and 5201 to 5230 are new, so the
    // count ends at 5200 + 30 = 5230.
    for (int i = 1; i <= 5200 + 30; ++i) {  // every stored row again, and 30 new ones
        const RowResult r = pipeline.take(row(i), filters);
        inGrid += r.drop == RowDrop::InGrid;
        inStore += r.drop == RowDrop::InStore;
        stored += r.stored;
        shown += r.shown;
    }
    EXPECT_EQ(inGrid, 5000);
    EXPECT_EQ(inStore, 200);
    EXPECT_EQ(stored, 30);
    EXPECT_EQ(shown, 30);
    EXPECT_EQ(store.getTotalCountDitudata(), 5230);
    EXPECT_EQ(pipeline.count(), store.getTotalCountDitudata());
}

TEST_F(RowPipelineTest, StoreFailureKeepsTheRowShownAndUncounted)
{
    // Replacing the initialized database with 4096 bytes of 'x' makes the insert fail. The row is
    // still shown, but it is not counted.
    QFile::remove(path);
    QFile junk(path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    const RowResult r = pipeline.take(row(1), filters);
    EXPECT_TRUE(r.shown);
    EXPECT_FALSE(r.stored);
    EXPECT_FALSE(r.drop.has_value());
    EXPECT_FALSE(r.storeError.isEmpty());
    EXPECT_EQ(grid.rowCounter(), 1);
    EXPECT_EQ(pipeline.count(), 0);
}

} // namespace
