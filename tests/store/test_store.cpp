// The local store against real SQLite files in the test's temporary folder.
#include "records/resultgrid.h"
#include "records/sqlconn.h"
#include "records/store.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using qu::DBconn;
using qu::MerchantRecord;
using qu::ResultGrid;

int fileCounter = 0;

// A fresh database path for each test.
QString freshPath()
{
    return QDir(qu::test::workDir()).filePath(QStringLiteral("store%1.db").arg(++fileCounter));
}

MerchantRecord record(const QString& title, const QString& mobile = QStringLiteral("13800000001"),
                      const QString& phone = QStringLiteral("010-1234"), const QString& address = QStringLiteral("长安街1号"))
{
    MerchantRecord r;
    r.title = title;
    r.mobile = mobile;
    r.phone = phone;
    r.address = address;
    r.url = QStringLiteral("https://www.localhost/shop/") + title;  // one merchant per title
    r.city = QStringLiteral("北京");
    r.keyword = QStringLiteral("火锅");
    return r;
}

// Raw single-value query through the wrapper, bypassing the store's own reads.
QString rawText(const QString& path, const QString& sql)
{
    qu::SqlConnection db(path);
    qu::SqlStatement q = db.prepare(sql);
    return q.next() ? q.text(0) : QStringLiteral("<no row>");
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

std::string errorOf(const std::function<void()>& op)
{
    try {
        op();
    } catch (const qu::StoreError& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(Store, FreshFileGetsBothTablesAndReloadsNothing)
{
    const QString path = freshPath();
    DBconn db(path);
    db.initDB();
    db.initDB();  // second start: tables exist, nothing recreated or failing
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(rawText(path, "select count(*) from sqlite_master where type='table' and name in ('ditudata','keywordMeta')"),
              "2");
    EXPECT_EQ(rawText(path, "select sql from sqlite_master where name='ditudata'"),
              "CREATE TABLE ditudata ([id] INTEGER PRIMARY KEY AUTOINCREMENT , [title] VARCHAR (100),[mobile] VARCHAR "
              "(60),[phone] VARCHAR (60),[qq] VARCHAR (60),[address] VARCHAR (100),[url] VARCHAR (60),[city] VARCHAR "
              "(60),[keyword] VARCHAR (60),[datasource] VARCHAR (20))");
    EXPECT_EQ(rawText(path, "select sql from sqlite_master where name='keywordMeta'"),
              "CREATE TABLE keywordMeta ([id] INTEGER PRIMARY KEY AUTOINCREMENT,[ditu_type] INTEGER (3),[keyword] "
              "VARCHAR (60),[status] INTEGER (3),[type] INTEGER (3))");

    ResultGrid grid;
    db.recoverData(0, 5000, grid);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.rowCounter(), 0);
    EXPECT_EQ(db.getTotalCountDitudata(), 0);
}

TEST(Store, DuplicateRuleUsesTitleAddressMobileAndPhoneOnly)
{
    DBconn db(freshPath());
    db.initDB();
    const QString mob = qu::scrambleText(QStringLiteral("13800000001"));
    EXPECT_TRUE(db.addRow("店", mob, "010-1", "", "路1号", "https://a/1", "北京", "火锅", ""));
    // Same four fields, other url, city, keyword, qq, datasource: not stored again.
    EXPECT_FALSE(db.addRow("店", mob, "010-1", "qq", "路1号", "https://a/2", "上海", "烧烤", "src"));
    EXPECT_EQ(db.getTotalCountDitudata(), 1);

    struct Case {
        const char* what;
        QString title, mobile, phone, address;
    };
    const Case differing[] = {
        {"other phone", "店", mob, "010-2", "路1号"},
        {"other mobile", "店", qu::scrambleText("13900000000"), "010-1", "路1号"},
        {"other address", "店", mob, "010-1", "路2号"},
        {"title in other letter case", "Shop", mob, "010-1", "路1号"},
        {"title in other letter case", "SHOP", mob, "010-1", "路1号"},
        {"empty phone", "店", mob, "", "路1号"},
    };
    qint64 expected = 1;
    for (const Case& c : differing) {
        EXPECT_TRUE(db.addRow(c.title, c.mobile, c.phone, "", c.address, "", "c", "k", "")) << c.what;
        EXPECT_EQ(db.getTotalCountDitudata(), ++expected) << c.what;
    }
    // A quote removed from the title makes it equal to a stored one.
    EXPECT_FALSE(db.addRow("'店'", mob, "010-1", "", "路1'号", "", "c", "k", ""));
    EXPECT_EQ(db.getTotalCountDitudata(), expected);
}

TEST(Store, AStoredUrlMakesADuplicate)
{
    DBconn db(freshPath());
    db.initDB();
    const QString url = QStringLiteral("https://www.localhost/deal/1");
    ASSERT_TRUE(db.addRecord(record("店", "13800000001", "010-1234", "路1号")));
    MerchantRecord first = record("店", "13800000001", "010-1234", "路2号");
    first.url = url;
    ASSERT_TRUE(db.addRecord(first));

    struct Case {
        const char* what;
        QString url;
        bool inserted;
    };
    const Case cases[] = {
        {"same url, other numbers and title", url, false},
        {"url in other letter case", url.toUpper(), true},
        {"url with a query", url + "?source=list", true},
        {"empty url is no key", QString(), true},
        {"empty url again", QString(), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        MerchantRecord r = record(QStringLiteral("其他%1").arg(n), QStringLiteral("1390000000%1").arg(n), "0592-1234567");
        r.url = c.url;
        EXPECT_EQ(db.addRecord(r), c.inserted) << c.what;
    }
    EXPECT_EQ(db.getTotalCountDitudata(), 2 + 4);

    // The same in a batch: a url repeated inside the batch counts too.
    MerchantRecord a = record("甲", "13700000001"), b = record("乙", "13700000002");
    a.url = b.url = QStringLiteral("https://www.localhost/shop/9");
    EXPECT_EQ(db.addRows({a, b}), 1);
}

// A crawl repeated: the merchants come again, some with their numbers written in
// another form (an older version of the program stored "(0592)1234567"). The store
// keeps one row per merchant and the count does not move.
TEST(Store, TheSameCrawlTwiceGivesTheSameRows)
{
    DBconn db(freshPath());
    db.initDB();
    std::vector<MerchantRecord> crawl;
    for (int i = 0; i < 20; ++i)
        crawl.push_back(record(QStringLiteral("店%1").arg(i), QStringLiteral("138000000%1").arg(i, 2, 10, QLatin1Char('0')),
                               QStringLiteral("(0592)12345%1").arg(i, 2, 10, QLatin1Char('0'))));
    for (const MerchantRecord& r : crawl)
        EXPECT_TRUE(db.addRecord(r));
    const std::vector<MerchantRecord> once = db.readRows(0, 100);

    for (MerchantRecord r : crawl) {
        r.phone = QStringLiteral("0592-") + r.phone.mid(6);
        EXPECT_FALSE(db.addRecord(r)) << r.title.toStdString();
    }
    const std::vector<MerchantRecord> twice = db.readRows(0, 100);
    ASSERT_EQ(twice.size(), once.size());
    for (size_t i = 0; i < once.size(); ++i) {
        EXPECT_EQ(twice[i].id, once[i].id);
        EXPECT_EQ(twice[i].phone, once[i].phone);
    }
}

// Stores written before the url rule: the table as the first version created it
// (no index), and as the version before this one left it (with the index of the
// four-column test). initDB upgrades both in place; every row stays, rows stored twice
// for one url included, and the url rule holds from then on.
TEST(Store, EarlierStoresAreUpgradedInPlaceWithoutLosingRows)
{
    const QString table = QStringLiteral(
        "CREATE TABLE ditudata ([id] INTEGER PRIMARY KEY AUTOINCREMENT , [title] VARCHAR (100),[mobile] VARCHAR "
        "(60),[phone] VARCHAR (60),[qq] VARCHAR (60),[address] VARCHAR (100),[url] VARCHAR (60),[city] VARCHAR "
        "(60),[keyword] VARCHAR (60),[datasource] VARCHAR (20));"
        "CREATE TABLE keywordMeta ([id] INTEGER PRIMARY KEY AUTOINCREMENT,[ditu_type] INTEGER (3),[keyword] VARCHAR "
        "(60),[status] INTEGER (3),[type] INTEGER (3));");
    const QString rows = QStringLiteral(
        "INSERT INTO ditudata(title,mobile,phone,qq,address,url,city,keyword,datasource) VALUES"
        "('甲','%1','(0592)1234567','','路1号','https://www.localhost/deal/1','厦门','火锅',''),"
        "('甲','%1','0592-1234567','','路1号','https://www.localhost/deal/1','厦门','火锅',''),"
        "('乙','','','','路2号',NULL,NULL,NULL,NULL),"
        "('丙','','010-1','','路3号','','北京','烧烤','');"
        "INSERT INTO keywordMeta(ditu_type,keyword,status,type) VALUES(1,'火锅',1,1);")
                             .arg(qu::scrambleText("13800000001"));
    const QString dump = QStringLiteral(
        "select group_concat(id||'|'||ifnull(title,'~')||'|'||ifnull(mobile,'~')||'|'||ifnull(phone,'~')||'|'||"
        "ifnull(address,'~')||'|'||ifnull(url,'~')||'|'||ifnull(city,'~'), char(10)) from (select * from ditudata order by id)");
    struct Layout {
        const char* what;
        QString extra;
    };
    for (const Layout& layout : {Layout{"first version", QString()},
                                 Layout{"previous version", "CREATE INDEX ditudata_dup ON ditudata(title, address, mobile, phone);"}}) {
        const QString path = freshPath();
        {
            qu::SqlConnection raw(path);
            raw.exec(table + layout.extra + rows);
        }
        const QString before = rawText(path, dump);
        DBconn db(path);
        db.initDB();
        EXPECT_EQ(rawText(path, dump), before) << layout.what;
        EXPECT_EQ(db.getTotalCountDitudata(), 4) << layout.what;
        EXPECT_EQ(rawText(path, "select count(*) from keywordMeta"), "1") << layout.what;
        EXPECT_EQ(rawText(path, "select group_concat(name) from (select name from sqlite_master where type='index' "
                                "and tbl_name='ditudata' and name like 'ditudata_%' order by name)"),
                  "ditudata_dup,ditudata_mobile,ditudata_url")
            << layout.what;
        {
            qu::SqlConnection raw(path);
            qu::SqlStatement plan = raw.prepare("explain query plan select 1 from ditudata where url='x'");
            ASSERT_TRUE(plan.next());
            EXPECT_EQ(plan.text(plan.columnIndex("detail")), "SEARCH ditudata USING COVERING INDEX ditudata_url (url=?)")
                << layout.what;
        }

        // The grid's duplicate test against the upgraded store; an empty mobile or url
        // matches nothing, though stored rows have them empty.
        struct Lookup {
            const char *title, *address, *mobiles, *url;
            bool held;
        };
        for (const Lookup& l : {Lookup{"新", "路9号", "", "https://www.localhost/deal/1", true},
                                Lookup{"乙", "路2号", "", "", true}, Lookup{"乙'", "路'2号", "", "", true},
                                Lookup{"新", "路9号", "13800000001", "", true}, Lookup{"新", "路9号", "", "", false},
                                Lookup{"乙", "路9号", "13800000009", "https://www.localhost/deal/9", false}})
            EXPECT_EQ(db.holdsMerchant(l.title, l.address, l.mobiles, l.url), l.held)
                << layout.what << " " << l.title << " " << l.address << " " << l.mobiles << " " << l.url;

        MerchantRecord again = record("甲(新)", "13800000001", "0592-1234567", "路1号");
        again.url = QStringLiteral("https://www.localhost/deal/1");
        EXPECT_FALSE(db.addRecord(again)) << layout.what;
        again.url = QStringLiteral("https://www.localhost/deal/2");
        EXPECT_TRUE(db.addRecord(again)) << layout.what;
        db.initDB();  // a second start changes nothing
        EXPECT_EQ(db.getTotalCountDitudata(), 5) << layout.what;
        ResultGrid grid;
        db.recoverData(0, 5000, grid);
        EXPECT_EQ(grid.rowCounter(), 5) << layout.what;
        EXPECT_EQ(grid.cell(ResultGrid::ColMobile, 2), "13800000001") << layout.what;
    }
}

TEST(Store, QuotesInEveryFieldAreStoredExactlyExceptTitleAddressKeyword)
{
    const QString path = freshPath();
    DBconn db(path);
    db.initDB();
    db.addRow("O'Brien's 店", qu::scrambleText("13800000001 13900000002"), "010-'1", "q'q", "'路'1号'",
              "https://x/?a='1'", "C'ity", "k'w", "d's");
    db.addRow("second", qu::scrambleText(""), "", "", "", "", "", "", "");  // a quote-free neighbour row

    const std::vector<MerchantRecord> rows = db.readRows(0, 10);
    ASSERT_EQ(rows.size(), 2u);
    const MerchantRecord& r = rows[0];
    EXPECT_EQ(r.title, "OBriens 店");
    EXPECT_EQ(r.mobile, "13800000001 13900000002");
    EXPECT_EQ(r.phone, "010-'1");
    EXPECT_EQ(r.qq, "q'q");
    EXPECT_EQ(r.address, "路1号");
    EXPECT_EQ(r.url, "https://x/?a='1'");
    EXPECT_EQ(r.city, "C'ity");
    EXPECT_EQ(r.keyword, "kw");
    EXPECT_EQ(r.datasource, "d's");
    EXPECT_EQ(rows[1].title, "second");

    // On disk: UTF-8 text, mobile scrambled (not the plain digits).
    EXPECT_EQ(rawText(path, "select hex(title) from ditudata where id=1"), QString::fromLatin1(QByteArray("OBriens 店").toHex().toUpper()));
    const QString stored = rawText(path, "select mobile from ditudata where id=1");
    EXPECT_EQ(stored.size(), 46);
    EXPECT_FALSE(stored.contains("13800000001"));
}

TEST(Store, TableNamedInOtherLetterCaseCountsAsExisting)
{
    const QString path = freshPath();
    {
        qu::SqlConnection raw(path);
        raw.exec("CREATE TABLE DITUDATA (id INTEGER PRIMARY KEY AUTOINCREMENT, title, mobile, phone, qq, address, url, "
                 "city, keyword, datasource); CREATE TABLE KeyWordMETA (id INTEGER PRIMARY KEY, ditu_type, keyword, "
                 "status, type);");
    }
    DBconn db(path);
    db.initDB();
    EXPECT_EQ(rawText(path, "select count(*) from sqlite_master where type='table' and lower(name) in "
                            "('ditudata','keywordmeta')"),
              "2");
    db.addRecord(record("甲"));
    EXPECT_EQ(db.getTotalCountDitudata(), 1);
    db.clearData();
    EXPECT_EQ(db.getTotalCountDitudata(), 0);
}

TEST(Store, ReloadPagesWithPrefixAndOffset)
{
    DBconn db(freshPath());
    db.initDB();
    std::vector<MerchantRecord> rows;
    for (int i = 1; i <= 7; ++i)
        rows.push_back(record(QStringLiteral("t%1").arg(i), QStringLiteral("1380000000%1").arg(i)));
    EXPECT_EQ(db.addRows(rows), 7);

    ResultGrid grid;
    db.recoverDataWithPre(2, 3, QStringLiteral("前缀-"), grid);
    ASSERT_EQ(grid.rowCounter(), 3);
    EXPECT_EQ(grid.rowCount(), 4);
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(grid.cell(ResultGrid::ColNumber, r), QString::number(r));
        EXPECT_EQ(grid.cell(ResultGrid::ColTitle, r), QStringLiteral("前缀-t%1").arg(r + 2));
        EXPECT_EQ(grid.cell(ResultGrid::ColMobile, r), QStringLiteral("1380000000%1").arg(r + 2));
        EXPECT_EQ(grid.cell(ResultGrid::ColPhone, r), "010-1234");
        EXPECT_EQ(grid.cell(ResultGrid::ColAddress, r), "长安街1号");
        EXPECT_EQ(grid.cell(ResultGrid::ColCity, r), "北京");
        EXPECT_EQ(grid.cell(ResultGrid::ColKeyword, r), "火锅");
        EXPECT_EQ(grid.cell(ResultGrid::ColUrl, r), QStringLiteral("https://www.localhost/shop/t%1").arg(r + 2));
    }
    // Appends after the rows already shown, no prefix; beyond the end adds nothing.
    db.recoverData(6, 10, grid);
    EXPECT_EQ(grid.rowCounter(), 4);
    EXPECT_EQ(grid.cell(ResultGrid::ColTitle, 4), "t7");
    db.recoverData(7, 10, grid);
    EXPECT_EQ(grid.rowCounter(), 4);
    EXPECT_EQ(grid.rowCount(), 5);

    const auto page = db.readRows(5, 100);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].title, "t6");
    EXPECT_LT(page[0].id, page[1].id);
    EXPECT_TRUE(db.readRows(7, 100).empty());
}

// Keyset pages (the export's reads) give exactly the rows of offset pages, across gaps in
// the ids, texts that shrink and grow from row to row (the visitor reuses one record),
// NULL columns, and stored bytes that are not UTF-8.
TEST(Store, KeysetPagesGiveTheRowsOfOffsetPages)
{
    const QString path = freshPath();
    DBconn db(path);
    db.initDB();
    std::vector<MerchantRecord> rows;
    for (int i = 1; i <= 23; ++i) {
        MerchantRecord r = record(QString(i % 5 + 1, QChar(u'店')) + QString::number(i),
                                  i % 4 == 0 ? QString() : QStringLiteral("1380000%1 139").arg(i * 7919));
        r.qq = i % 3 == 0 ? QStringLiteral("qq%1").arg(i) : QString();
        rows.push_back(r);
    }
    ASSERT_EQ(db.addRows(rows), 23);
    {
        qu::SqlConnection raw(path);
        raw.exec("DELETE FROM ditudata WHERE id IN (1, 5, 6, 7, 20);"
                 "UPDATE ditudata SET city = NULL, keyword = CAST(X'E781ABE9' AS TEXT) WHERE id = 9;");
    }
    const std::vector<MerchantRecord> all = db.readRows(0, 100);
    ASSERT_EQ(all.size(), 18u);
    EXPECT_EQ(all[4].id, 9);
    EXPECT_EQ(all[4].city, "");
    EXPECT_EQ(all[4].keyword, QString::fromUtf8("\xE7\x81\xAB\xE9"));  // as the plain text read gives it

    const auto same = [](const MerchantRecord& a, const MerchantRecord& b) {
        return a.id == b.id && a.title == b.title && a.mobile == b.mobile && a.phone == b.phone && a.qq == b.qq &&
               a.address == b.address && a.url == b.url && a.city == b.city && a.keyword == b.keyword &&
               a.datasource == b.datasource;
    };
    for (const qint64 pageRows : {1, 3, 7, 18, 100}) {
        std::vector<MerchantRecord> paged;
        std::optional<qint64> last;
        for (;;) {
            const std::vector<MerchantRecord> page = db.readRowsAfter(last, pageRows);
            if (page.empty())
                break;
            EXPECT_LE(static_cast<qint64>(page.size()), pageRows);
            paged.insert(paged.end(), page.begin(), page.end());
            last = page.back().id;
        }
        ASSERT_EQ(paged.size(), all.size()) << pageRows;
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_TRUE(same(paged[i], all[i])) << "row " << i << ", pages of " << pageRows;
    }

    std::vector<MerchantRecord> visited;
    EXPECT_EQ(db.visitRowsAfter(std::nullopt, 100, [&](MerchantRecord& r) { visited.push_back(r); }), 18);
    ASSERT_EQ(visited.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(same(visited[i], all[i])) << "row " << i;
    EXPECT_EQ(db.readRowsAfter(all.back().id, 10).size(), 0u);
    EXPECT_EQ(db.readRowsAfter(8, 2)[0].id, 9);

    // A bad stored mobile stops the read (as it stops readRows) after the rows before it.
    {
        qu::SqlConnection raw(path);
        raw.exec("UPDATE ditudata SET mobile = 'ZZ' WHERE id = 12");
    }
    int before = 0;
    EXPECT_THROW(db.visitRowsAfter(std::nullopt, 100, [&](MerchantRecord&) { ++before; }), qu::BadRowError);
    EXPECT_EQ(before, 7);  // ids 2, 3, 4, 8, 9, 10, 11
}

// initDB turns a store of an earlier version (rollback journal) to write-ahead logging,
// rows kept. addRow's kept connection follows the file at the path: after the store was
// deleted, a row is not written into the deleted file (the write fails as on any file
// without the table), and a later start sets the store up again.
TEST(Store, WriteAheadLogAndTheKeptInsertConnection)
{
    const QString path = freshPath();
    {
        DBconn earlier(path);
        earlier.initDB();
        qu::SqlConnection raw(path);
        raw.exec("PRAGMA journal_mode = DELETE; INSERT INTO ditudata(title, mobile) VALUES('old', '')");
    }
    ASSERT_EQ(rawText(path, "PRAGMA journal_mode"), "delete");
    DBconn db(path);
    db.initDB();
    EXPECT_EQ(rawText(path, "PRAGMA journal_mode"), "wal");
    EXPECT_TRUE(db.addRecord(record("b")));
    EXPECT_FALSE(db.addRecord(record("b")));
    EXPECT_EQ(rawText(path, "select group_concat(title) from (select title from ditudata order by id)"), "old,b");

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_THROW(db.addRecord(record("c")), qu::StoreError);
    db.initDB();
    EXPECT_TRUE(db.addRecord(record("d")));
    EXPECT_EQ(db.getTotalCountDitudata(), 1);
}

// Reads every row it can, passing over what the store reports as bad: the visited ids
// and the bad rows, as an export that skips them sees them.
struct ReadAround {
    QList<qint64> visited;
    QList<qu::BadRows> bad;
    std::vector<std::string> messages;
};
ReadAround readAround(DBconn& db)
{
    ReadAround out;
    std::optional<qint64> last;
    for (int guard = 0; guard < 1000; ++guard) {
        try {
            const qint64 n = db.visitRowsAfter(last, 500, [&](MerchantRecord& r) {
                out.visited << r.id;
                last = r.id;
            });
            if (n == 0)
                return out;
        } catch (const qu::BadRowError& e) {
            out.bad << e.rows();
            out.messages.push_back(e.what());
            last = e.rows().lastId;
        }
    }
    ADD_FAILURE() << "the read never ended";
    return out;
}

void damage(const QString& path, qsizetype at, int count)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    f.write(QByteArray(count, char(0xA5)));
}

// A row the store cannot deliver is named by id and column, and reading on after it
// passes it: a mobile that is not hexadecimal, a long value whose overflow page is
// damaged, and a damaged page of the table with many rows on it.
TEST(Store, BadRowsAreNamedAndCanBePassedOver)
{
    constexpr int PageBytes = 4096;  // SQLite's default page size
    const QString marker = QStringLiteral("MARKER-IN-OVERFLOW");
    struct Case {
        const char* what;
        QString column;        // expected column ("" for whole rows)
        bool severalRows;      // a damaged page hides more than one row
    };
    const Case cases[] = {
        {"mobile that is not hexadecimal", QStringLiteral("mobile"), false},
        {"long title with a damaged overflow page", QStringLiteral("title"), false},
        {"damaged page of the table", QString(), true},
    };
    for (int k = 0; k < 3; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        const QString path = freshPath();
        DBconn db(path);
        db.initDB();
        std::vector<MerchantRecord> rows;
        for (int i = 1; i <= 2000; ++i)
            rows.push_back(record(QStringLiteral("row %1 with some words to fill the pages").arg(i)));
        rows[999].title = QStringLiteral("long ").repeated(1000) + marker + QStringLiteral(" tail").repeated(1500);
        ASSERT_EQ(db.addRows(rows), 2000);
        if (k == 0) {
            qu::SqlConnection raw(path);
            raw.exec("UPDATE ditudata SET mobile = 'ZZ' WHERE id = 1000");
        } else {
            const QByteArray bytes = fileBytes(path);
            if (k == 1) {
                // The pointer to the next overflow page, at the start of each page the
                // marker is on (the row's and the duplicate index's copies of the title).
                qsizetype at = bytes.indexOf(marker.toUtf8());
                ASSERT_GT(at, 0);
                for (; at >= 0; at = bytes.indexOf(marker.toUtf8(), at + 1))
                    damage(path, at / PageBytes * PageBytes, 4);
            } else {
                // The table's leaf page (type 0x0D; the title is in an index page too).
                qsizetype page = -1;
                for (qsizetype at = bytes.indexOf("row 1500 with some words"); at >= 0 && page < 0;
                     at = bytes.indexOf("row 1500 with some words", at + 1)) {
                    if (bytes.at(at / PageBytes * PageBytes) == 0x0D)
                        page = at / PageBytes * PageBytes;
                }
                ASSERT_GT(page, 0);
                damage(path, page, 12);  // the page's header
            }
        }

        const ReadAround read = readAround(db);
        ASSERT_FALSE(read.bad.isEmpty());
        QList<qint64> passed;
        for (const qu::BadRows& bad : read.bad) {
            EXPECT_EQ(bad.column, c.column);
            EXPECT_FALSE(bad.ids.isEmpty());  // the index still lists them
            passed += bad.ids;
        }
        if (!c.severalRows) {
            EXPECT_EQ(passed, QList<qint64>{1000});
            EXPECT_EQ(read.messages.size(), 1u);
            const std::string expected = QStringLiteral("Row 1000 of the store \"%1\", column %2: ").arg(path, c.column).toStdString();
            EXPECT_EQ(read.messages[0].rfind(expected, 0), 0u) << read.messages[0];
        } else {
            EXPECT_TRUE(passed.contains(1500));
            EXPECT_LT(passed.size(), 100);
            EXPECT_NE(read.messages[0].find("cannot be read: database disk image is malformed"), std::string::npos)
                << read.messages[0];
        }
        // Every other row is read, once, in order.
        QList<qint64> all = read.visited + passed;
        std::sort(all.begin(), all.end());
        QList<qint64> expectedIds;
        for (qint64 id = 1; id <= 2000; ++id)
            expectedIds << id;
        EXPECT_EQ(all, expectedIds);
        EXPECT_TRUE(std::is_sorted(read.visited.begin(), read.visited.end()));
    }
}

TEST(Store, StartUpWith7000RowsShowsTheOldest5000)
{
    DBconn db(freshPath());
    db.initDB();
    std::vector<MerchantRecord> rows;
    for (int i = 1; i <= 7000; ++i)
        rows.push_back(record(QStringLiteral("t%1").arg(i)));
    db.addRows(rows);

    ResultGrid grid;
    db.recoverData(0, 5000, grid);
    EXPECT_EQ(db.getTotalCountDitudata(), 7000);
    EXPECT_EQ(grid.rowCounter(), 5000);
    EXPECT_EQ(grid.rowCount(), 5001);
    EXPECT_EQ(grid.cell(ResultGrid::ColTitle, 1), "t1");
    EXPECT_EQ(grid.cell(ResultGrid::ColTitle, 5000), "t5000");
}

TEST(Store, ScrambleRoundTripAndStoredForms)
{
    for (const QString& plain : {QString(), QStringLiteral("1"), QStringLiteral("13800000001 13900000002 13700000003")})
        EXPECT_EQ(qu::unscrambleText(qu::scrambleText(plain)), plain);
    const QString s = qu::scrambleText("138");
    EXPECT_EQ(qu::unscrambleText(s.toLower()), "138");  // either letter case
    EXPECT_EQ(qu::unscrambleText(s + "A"), "138");       // odd last digit ignored
    EXPECT_THROW(qu::unscrambleText(s.left(2) + "zz"), qu::ConversionError);
    EXPECT_THROW(qu::unscrambleText(" 1"), qu::ConversionError);  // no lenient number parsing
    EXPECT_THROW(qu::scrambleText(QStringLiteral("电话")), qu::ConversionError);
}

TEST(Store, ReloadOfOddEmptyAndBadMobiles)
{
    const QString path = freshPath();
    DBconn db(path);
    db.initDB();
    const QString mob = qu::scrambleText("13800000001");
    {
        qu::SqlConnection raw(path);
        // The bad mobile has a NUL in the pair that fails: the message keeps what follows.
        raw.exec(QStringLiteral("INSERT INTO ditudata(title,mobile) VALUES('odd','%1F'),('empty',''),('null',NULL),"
                                "('bad','%2Z' || char(0) || 'Z'),('after','%1')")
                     .arg(mob, mob.left(4)));
    }
    ResultGrid grid;
    try {
        db.recoverData(0, 100, grid);
        FAIL() << "a non-hex mobile must stop the reload";
    } catch (const qu::BadRowError& e) {
        const std::string expected = QStringLiteral("Row 4 of the store \"%1\", column mobile: 'Z\\0' is not a valid "
                                                    "hexadecimal number").arg(path).toStdString();
        EXPECT_EQ(std::string(e.what()), expected);
    }
    ASSERT_EQ(grid.rowCounter(), 3);  // the rows before the bad one stay
    EXPECT_EQ(grid.cell(ResultGrid::ColMobile, 1), "13800000001");
    EXPECT_EQ(grid.cell(ResultGrid::ColMobile, 2), "");
    EXPECT_EQ(grid.cell(ResultGrid::ColMobile, 3), "");
    EXPECT_EQ(grid.cell(ResultGrid::ColPhone, 3), "");  // NULL phone
}

// Store errors as one line for the batch mode's terminal: SQLite's CR-separated parts
// joined, controls visible, the store named once.
TEST(Store, ReadableStoreErrors)
{
    const QString store = QStringLiteral("/run/dwz.db");
    const struct {
        QString message;
        QString store;
        QString expected;
    } cases[] = {
        {QStringLiteral("Error executing SQL.\rError [26]: file is not a database.\r\"SELECT 1\": file is not a database"),
         store,
         QStringLiteral("Store \"/run/dwz.db\": Error executing SQL. — Error [26]: file is not a database. — "
                        "\"SELECT 1\": file is not a database")},
        {QStringLiteral("Failed to open database \"/run/dwz.db\" : unable to open database file"), store,
         QStringLiteral("Failed to open database \"/run/dwz.db\" : unable to open database file")},
        {QStringLiteral("a\r\n\r\nb\n"), QString(), QStringLiteral("a — b")},
        {QStringLiteral("x") + QChar(0) + QStringLiteral("y\tz\x1b[2J"), QString(), QStringLiteral("x\\0y\\x09z\\x1B[2J")},
        {QString(), QString(), QStringLiteral("Unknown error")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qu::readableStoreError(c.message, c.store), c.expected) << c.message.toStdString();

    // A NUL in a store error's text no longer cuts it.
    const qu::StoreError e(std::string("before\0after", 12));
    EXPECT_STREQ(e.what(), "before\\0after");
}

TEST(Store, ClearDataKeepsIdsGrowingAndToleratesMissingKeywordTable)
{
    const QString path = freshPath();
    DBconn db(path);
    db.initDB();
    for (const char* t : {"a", "b", "c"})
        db.addRecord(record(t));
    db.addKeyword(1, {"火锅"}, {"外卖"});
    db.clearData();
    EXPECT_EQ(db.getTotalCountDitudata(), 0);
    EXPECT_EQ(rawText(path, "select count(*) from keywordMeta"), "0");

    db.addRecord(record("d"));
    ASSERT_EQ(db.readRows(0, 1).size(), 1u);
    EXPECT_EQ(db.readRows(0, 1)[0].id, 4);

    {
        qu::SqlConnection raw(path);
        raw.exec("DROP TABLE keywordMeta");
    }
    EXPECT_NO_THROW(db.clearData());
    EXPECT_NO_THROW(db.clearKeyword());
    EXPECT_EQ(db.getTotalCountDitudata(), 0);
}

TEST(Store, KeywordsOfBothListsInOrder)
{
    const QString path = freshPath();
    DBconn db(path);
    db.initDB();
    QStringList include{"火锅", "it's"};
    db.addKeyword(7, std::move(include), {"外卖"});
    EXPECT_EQ(rawText(path, "select group_concat(ditu_type||'/'||keyword||'/'||status||'/'||type, '|') from "
                            "(select * from keywordMeta order by id)"),
              "7/火锅/1/1|7/it's/1/1|7/外卖/1/2");
    db.clearKeyword();
    EXPECT_EQ(rawText(path, "select count(*) from keywordMeta"), "0");
}

TEST(Store, ErrorMessagesNameStepCodeStatementAndReason)
{
    const QString path = freshPath();
    DBconn db(path);  // no initDB: the table is missing
    const std::string message = errorOf([&] { db.addRecord(record("x")); });
    EXPECT_EQ(message.rfind("Could not prepare SQL statement.\rError [1]: SQL logic error.\r\"INSERT INTO ditudata(", 0),
              0u)
        << message;
    EXPECT_NE(message.find("\": no such table: ditudata"), std::string::npos) << message;

    const QString missingFolder = QDir(qu::test::workDir()).filePath("no/such/folder/dwz.db");
    EXPECT_EQ(errorOf([&] { DBconn(missingFolder).initDB(); }),
              QStringLiteral("Failed to open database \"%1\" : unable to open database file").arg(missingFolder).toStdString());
    EXPECT_FALSE(QFile::exists(missingFolder));
}

// A store whose tables lack columns the program uses is refused at start-up before
// anything is written, and a set-up that fails half-way is rolled back: either way the
// file keeps every byte.
TEST(Store, RefusedStoreStaysByteForByte)
{
    struct Case {
        const char* what;
        const char* schema;
        const char* error;  // part of the message
    };
    const Case cases[] = {
        {"rows table without url and city",
         "CREATE TABLE ditudata (id INTEGER PRIMARY KEY AUTOINCREMENT, title, mobile, phone, qq, address, keyword, "
         "datasource); INSERT INTO ditudata(title) VALUES('kept');",
         "The table ditudata of database \"%1\" has no column url, city"},
        {"keyword table without status",
         "CREATE TABLE ditudata (id INTEGER PRIMARY KEY, title, mobile, phone, qq, address, url, city, keyword, "
         "datasource); CREATE TABLE keywordMeta (id INTEGER PRIMARY KEY, ditu_type, keyword, type);",
         "The table keywordMeta of database \"%1\" has no column status"},
        // Passes the check; creating keywordMeta fails after ditudata was created.
        {"a view where the keyword table belongs", "CREATE VIEW keywordMeta AS SELECT 1 AS id;",
         "already exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = freshPath();
        {
            qu::SqlConnection raw(path);
            raw.exec(QString::fromUtf8(c.schema));
        }
        const QByteArray before = fileBytes(path);
        const std::string message = errorOf([&] { DBconn(path).initDB(); });
        QString expected = QString::fromUtf8(c.error);
        expected.replace(QStringLiteral("%1"), path);
        EXPECT_NE(message.find(expected.toStdString()), std::string::npos) << message;
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_FALSE(QFile::exists(path + "-journal"));
    }
}

// A file that is not a database, or a database with damaged pages: every operation
// reports SQLite's error and the file keeps its bytes.
TEST(Store, CorruptOrForeignFileIsReportedAndLeftUntouched)
{
    const QString good = freshPath();
    {
        DBconn db(good);
        db.initDB();
        std::vector<MerchantRecord> rows;
        for (int i = 0; i < 500; ++i)
            rows.push_back(record(QStringLiteral("row %1 with some text to fill pages").arg(i)));
        db.addRows(rows);
    }
    QByteArray damaged = fileBytes(good);
    ASSERT_GT(damaged.size(), 8192);
    // Keep the 100-byte file header (a real SQLite file), damage the schema and the rest.
    for (qsizetype i = 100; i < damaged.size(); i += 7)
        damaged[i] = char(0xA5);

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"text file", QByteArray("title,mobile\nnot a database at all\n").repeated(40)},
        {"damaged pages", damaged},
    };
    for (const Case& c : cases) {
        const QString path = freshPath();
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        DBconn db(path);
        const std::function<void()> ops[] = {
            [&] { db.initDB(); },
            [&] { db.addRecord(record("x")); },
            [&] { db.getTotalCountDitudata(); },
            [&] {
                ResultGrid grid;
                db.recoverData(0, 5000, grid);
            },
            [&] { db.readRows(0, 5000); },
            [&] { db.clearData(); },
        };
        for (const auto& op : ops) {
            const std::string message = errorOf(op);
            // addRow meets the file first with its PRAGMA (executed), the others with a prepare.
            EXPECT_TRUE(message.rfind("Could not prepare SQL statement.\rError [", 0) == 0 ||
                        message.rfind("Error executing SQL.\rError [", 0) == 0)
                << c.what << ": " << message;
            EXPECT_TRUE(message.find("]: file is not a database.") != std::string::npos ||
                        message.find("]: database disk image is malformed.") != std::string::npos)
                << c.what << ": " << message;
        }
        EXPECT_EQ(fileBytes(path), c.bytes) << c.what;
        EXPECT_FALSE(QFile::exists(path + "-journal")) << c.what;
    }
}

} // namespace
