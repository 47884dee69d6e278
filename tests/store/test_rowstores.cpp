// The two stores behind RowStore, made by openStore from their addresses: the SQLite
// file and a PostgreSQL database of the test cluster pass the same cases (duplicates,
// quotes, scrambling, pages), so a caller cannot tell which one it has.
#include "pgtest.h"
#include "records/pgconn.h"
#include "records/rowstore.h"
#include "records/sqlconn.h"
#include "records/store.h"
#include "testenv.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using qu::MerchantRecord;
using qu::RowStore;

struct SqliteBackend {
    static QString freshAddress()
    {
        static int n = 0;
        return QDir(qu::test::workDir()).filePath(QStringLiteral("rows%1.db").arg(++n));
    }
    // One value of a query that bypasses the store.
    static QString raw(const QString& address, const char* sql)
    {
        qu::SqlConnection db(address);
        qu::SqlStatement q = db.prepare(QString::fromUtf8(sql));
        return q.next() ? q.text(0) : QStringLiteral("<no row>");
    }
};

struct PgBackend {
    static QString freshAddress() { return qu::test::pgFreshUrl(); }
    static QString raw(const QString& address, const char* sql)
    {
        qu::PgConnection db(address);
        const qu::PgResult r = db.exec(sql);
        return r.rows() > 0 ? r.text(0, 0) : QStringLiteral("<no row>");
    }
};

template <class Backend>
class RowStores : public ::testing::Test {
protected:
    void SetUp() override
    {
        address = Backend::freshAddress();
        ASSERT_FALSE(address.isEmpty());
        store = qu::openStore(address);
        store->initDB();
        store->initDB();  // a second start changes nothing
    }
    QString raw(const char* sql) const { return Backend::raw(address, sql); }

    QString address;
    std::unique_ptr<RowStore> store;
};

using Backends = ::testing::Types<SqliteBackend, PgBackend>;
class BackendNames {
public:
    template <class T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, SqliteBackend> ? "Sqlite" : "Postgres";
    }
};
TYPED_TEST_SUITE(RowStores, Backends, BackendNames);

MerchantRecord record(const QString& title, const QString& mobile = QStringLiteral("13800000001"),
                      const QString& phone = QStringLiteral("010-1234"), const QString& address = QStringLiteral("路1号"),
                      const QString& url = QString())
{
    MerchantRecord r;
    r.title = title;
    r.mobile = mobile;
    r.phone = phone;
    r.address = address;
    r.url = url;
    r.city = QStringLiteral("北京");
    r.keyword = QStringLiteral("火锅");
    return r;
}

TYPED_TEST(RowStores, DuplicateRules)
{
    const QString url = QStringLiteral("https://www.localhost/deal/1");
    const QString longTitle = QStringLiteral("长").repeated(5000);
    struct Case {
        const char* what;
        MerchantRecord r;
        bool inserted;
    };
    MerchantRecord otherExtras = record("店", "13800000001", "010-1", "路1号", "https://www.localhost/deal/9");
    otherExtras.city = "上海";
    otherExtras.keyword = "烧烤";
    otherExtras.qq = "123";
    const Case cases[] = {
        {"first row", record("店", "13800000001", "010-1", "路1号", url), true},
        {"same four fields, other url, city, keyword, qq", otherExtras, false},
        {"other phone", record("店", "13800000001", "010-2", "路1号"), true},
        {"other mobile", record("店", "13900000000", "010-1", "路1号"), true},
        {"other address", record("店", "13800000001", "010-1", "路2号"), true},
        {"title in other letter case", record("SHOP", "13800000001", "010-1", "路1号"), true},
        {"title in other letter case again", record("shop", "13800000001", "010-1", "路1号"), true},
        {"empty phone", record("店", "13800000001", "", "路1号"), true},
        {"same url, everything else other", record("别家", "13700000000", "0592-7654321", "路9号", url), false},
        {"url in other letter case", record("甲", "13700000001", "", "", url.toUpper()), true},
        {"url with a query", record("乙", "13700000002", "", "", url + "?source=list"), true},
        {"empty url is no key", record("丙", "13700000003"), true},
        {"empty url again", record("丁", "13700000004"), true},
        {"quotes removed make it equal", record("'店'", "13800000001", "010-2", "路'1号"), false},
        {"a title of 5000 characters", record(longTitle), true},
        {"the same long title again", record(longTitle), false},
    };
    qint64 expected = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(this->store->addRecord(c.r), c.inserted) << c.what;
        expected += c.inserted;
        EXPECT_EQ(this->store->getTotalCountDitudata(), expected) << c.what;
    }

    // In one batch: a url repeated inside the batch, and a row already stored.
    MerchantRecord a = record("戊", "13600000001"), b = record("己", "13600000002");
    a.url = b.url = QStringLiteral("https://www.localhost/shop/7");
    EXPECT_EQ(this->store->addRows({a, b, cases[0].r}), 1);
    EXPECT_EQ(this->store->getTotalCountDitudata(), expected + 1);
}

// The grid's duplicate test against the stored rows: title and address, mobiles or url,
// each enough alone; empty mobiles and urls match nothing, though stored rows have them
// empty.
TYPED_TEST(RowStores, HoldsMerchantByTheGridsTest)
{
    ASSERT_TRUE(this->store->addRecord(record("阿强's店", "13800000001 13900000001", "010-1", "路'1号", "https://www.localhost/deal/1")));
    ASSERT_TRUE(this->store->addRecord(record("无号", "", "", "")));
    struct Case {
        const char *what, *title, *address, *mobiles, *url;
        bool held;
    };
    const Case cases[] = {
        {"title and address, quotes aside", "阿强s店", "路1号", "", "", true},
        {"title and address as written", "阿强's店", "路'1号", "", "", true},
        {"mobiles", "别家", "路9号", "13800000001 13900000001", "", true},
        {"url", "别家", "路9号", "", "https://www.localhost/deal/1", true},
        {"a title and address with empty fields", "无号", "", "", "", true},
        {"one of the mobiles only", "别家", "路9号", "13800000001", "", false},
        {"title alone", "阿强s店", "路9号", "", "", false},
        {"empty mobiles and url", "别家", "", "", "", false},
        {"url in other letter case", "别家", "路9号", "", "HTTPS://WWW.LOCALHOST/DEAL/1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(this->store->holdsMerchant(c.title, c.address, c.mobiles, c.url), c.held) << c.what;
}

TYPED_TEST(RowStores, QuotesAndScrambledMobiles)
{
    MerchantRecord r = record("O'Brien's 店", "13800000001 13900000002", "010-'1", "'路'1号'", "https://x/?a='1'");
    r.qq = "q'q";
    r.city = "C'ity";
    r.keyword = "k'w";
    r.datasource = "d's";
    ASSERT_TRUE(this->store->addRecord(r));
    ASSERT_TRUE(this->store->addRecord(record("second", "")));
    ASSERT_TRUE(this->store->addRecord(record("第三", "", "", "", "")));

    const std::vector<MerchantRecord> rows = this->store->readRows(0, 10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].title, "OBriens 店");
    EXPECT_EQ(rows[0].mobile, "13800000001 13900000002");
    EXPECT_EQ(rows[0].phone, "010-'1");
    EXPECT_EQ(rows[0].qq, "q'q");
    EXPECT_EQ(rows[0].address, "路1号");
    EXPECT_EQ(rows[0].url, "https://x/?a='1'");
    EXPECT_EQ(rows[0].city, "C'ity");
    EXPECT_EQ(rows[0].keyword, "kw");
    EXPECT_EQ(rows[0].datasource, "d's");
    EXPECT_EQ(rows[1].mobile, "");
    EXPECT_EQ(rows[2].title, "第三");

    // Stored: the mobile in its scrambled form (never the digits), text as UTF-8.
    const QString stored = this->raw("select mobile from ditudata order by id limit 1");
    EXPECT_EQ(stored, qu::scrambleText("13800000001 13900000002"));
    EXPECT_FALSE(stored.contains("138"));
    EXPECT_EQ(this->raw("select title from ditudata order by id desc limit 1"), "第三");
    EXPECT_EQ(this->raw("select count(*) from ditudata where mobile is null or phone is null or qq is null"), "0");

    // A mobile the scrambled form cannot hold: nothing stored, in a batch none of it.
    EXPECT_THROW(this->store->addRecord(record("坏", "电话")), qu::ConversionError);
    EXPECT_THROW(this->store->addRows({record("好"), record("坏", "电话")}), qu::ConversionError);
    EXPECT_EQ(this->store->getTotalCountDitudata(), 3);
}

// A stored mobile that is not hexadecimal: the read visits the rows before it, then names
// the row and the column; reading on after it passes it.
TYPED_TEST(RowStores, ABadRowIsNamedAndReadingOnPassesIt)
{
    std::vector<MerchantRecord> rows;
    for (int i = 1; i <= 5; ++i)
        rows.push_back(record(QStringLiteral("t%1").arg(i), QStringLiteral("1380000000%1").arg(i)));
    ASSERT_EQ(this->store->addRows(rows), 5);
    const QString id = this->raw("select id from ditudata where title = 't3'");
    this->raw(QStringLiteral("update ditudata set mobile = 'ZZ' where id = %1 returning id").arg(id).toUtf8().constData());
    QStringList seen;
    try {
        this->store->visitRowsAfter(std::nullopt, 10, [&](MerchantRecord& r) { seen << r.title; });
        ADD_FAILURE() << "the bad row must end the read";
    } catch (const qu::BadRowError& e) {
        EXPECT_EQ(e.rows().ids, QList<qint64>{id.toLongLong()});
        EXPECT_EQ(e.rows().column, "mobile");
        EXPECT_NE(std::string(e.what()).find(QStringLiteral("Row %1 of the store").arg(id).toStdString()), std::string::npos)
            << e.what();
        this->store->visitRowsAfter(e.rows().lastId, 10, [&](MerchantRecord& r) { seen << r.title; });
    }
    EXPECT_EQ(seen, (QStringList{"t1", "t2", "t4", "t5"}));
}

TYPED_TEST(RowStores, PagesInIdOrderAndIdsNeverReused)
{
    std::vector<MerchantRecord> rows;
    for (int i = 1; i <= 7; ++i)
        rows.push_back(record(QStringLiteral("t%1").arg(i), QStringLiteral("1380000000%1").arg(i)));
    ASSERT_EQ(this->store->addRows(rows), 7);

    struct Page {
        qint64 begin, count;
        QStringList titles;
    };
    const Page pages[] = {
        {0, 3, {"t1", "t2", "t3"}}, {2, 3, {"t3", "t4", "t5"}}, {5, 100, {"t6", "t7"}},
        {7, 100, {}},               {3, 0, {}},
    };
    for (const Page& p : pages) {
        QStringList titles;
        qint64 lastId = 0;
        for (const MerchantRecord& r : this->store->readRows(p.begin, p.count)) {
            titles << r.title;
            EXPECT_GT(r.id, lastId);
            lastId = r.id;
            EXPECT_EQ(r.mobile, QStringLiteral("1380000000") + r.title.mid(1));
        }
        EXPECT_EQ(titles, p.titles) << p.begin << "," << p.count;
    }

    const qint64 lastId = this->store->readRows(6, 1).at(0).id;
    this->store->clearData();
    EXPECT_EQ(this->store->getTotalCountDitudata(), 0);
    EXPECT_TRUE(this->store->readRows(0, 10).empty());
    ASSERT_TRUE(this->store->addRecord(record("t1")));  // stored again after clearing
    EXPECT_GT(this->store->readRows(0, 1).at(0).id, lastId);
}

// Keyset pages (the export's reads) give the rows of offset pages, across ids freed by
// skipped duplicates; visiting gives the same rows.
TYPED_TEST(RowStores, KeysetPagesGiveTheRowsOfOffsetPages)
{
    std::vector<MerchantRecord> rows;
    for (int i = 1; i <= 9; ++i)
        rows.push_back(record(QStringLiteral("k%1").arg(i), QStringLiteral("1390000000%1").arg(i)));
    rows.insert(rows.begin() + 4, record("k2", "13900000002"));  // a duplicate in the middle
    ASSERT_EQ(this->store->addRows(rows), 9);
    const std::vector<MerchantRecord> all = this->store->readRows(0, 100);
    ASSERT_EQ(all.size(), 9u);

    for (const qint64 pageRows : {1, 4, 9, 50}) {
        QStringList titles;
        std::optional<qint64> last;
        for (std::vector<MerchantRecord> page; !(page = this->store->readRowsAfter(last, pageRows)).empty();) {
            EXPECT_LE(qint64(page.size()), pageRows);
            for (const MerchantRecord& r : page) {
                titles << r.title;
                EXPECT_EQ(r.mobile, QStringLiteral("1390000000") + r.title.mid(1));
            }
            last = page.back().id;
        }
        EXPECT_EQ(titles, QStringList({"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"})) << pageRows;
    }
    std::vector<qint64> ids;
    EXPECT_EQ(this->store->visitRowsAfter(all[2].id, 100, [&](MerchantRecord& r) { ids.push_back(r.id); }), 6);
    ASSERT_EQ(ids.size(), 6u);
    EXPECT_EQ(ids.front(), all[3].id);
    EXPECT_EQ(ids.back(), all[8].id);
    EXPECT_TRUE(this->store->readRowsAfter(all[8].id, 10).empty());
}

TEST(OpenStore, AddressPicksTheStoreAndHidesPasswords)
{
    EXPECT_NE(dynamic_cast<qu::DBconn*>(qu::openStore(QStringLiteral("dwz.db")).get()), nullptr);
    EXPECT_EQ(dynamic_cast<qu::DBconn*>(qu::openStore(QStringLiteral("postgresql://u@127.0.0.1/db")).get()), nullptr);
    EXPECT_THROW(qu::openStore(QStringLiteral("postgres://u@127.0.0.1/db?nosuchoption=1")), qu::StoreAddressError);
    EXPECT_THROW(qu::openStore(QStringLiteral("postgresql://u@[::1/db")), qu::StoreAddressError);
    EXPECT_THROW(qu::openStore(QStringLiteral("postgresql://u@127.0.0.1:notaport/db")), qu::StoreAddressError);
    EXPECT_THROW(qu::openStore(QStringLiteral("postgresql://u@127.0.0.1:70000/db")), qu::StoreAddressError);

    struct Case {
        QString address, shown;
    };
    const Case cases[] = {
        {"postgresql://quillon:s3cret@db.localhost:5432/harvest", "postgresql://quillon:***@db.localhost:5432/harvest"},
        {"postgresql://quillon:p@ss@127.0.0.1/harvest", "postgresql://quillon:***@127.0.0.1/harvest"},
        {"postgresql://quillon@127.0.0.1/harvest", "postgresql://quillon@127.0.0.1/harvest"},
        {"postgresql://127.0.0.1:5432/harvest?user=q&password=s3cret&sslmode=disable",
         "postgresql://127.0.0.1:5432/harvest?user=q&password=***&sslmode=disable"},
        {"/home/user/dwz.db", "/home/user/dwz.db"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qu::displayStoreAddress(c.address), c.shown);
}

} // namespace
