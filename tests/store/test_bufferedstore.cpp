// Rows kept while the store's server is away, written when it is back: against a server
// store that can be switched off, and against the test cluster with its session cut.
#include "pgtest.h"
#include "records/bufferedstore.h"
#include "records/pgconn.h"
#include "records/pgstore.h"
#include "records/store.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

using qu::BufferedStore;
using qu::MerchantRecord;

MerchantRecord merchant(int i)
{
    MerchantRecord r;
    r.title = QStringLiteral("店%1").arg(i);
    r.mobile = QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0'));
    r.url = QStringLiteral("https://www.localhost/deal/%1").arg(i);
    return r;
}

// A server store with the url rule that can be taken away.
class SwitchableServer : public qu::RowStore {
public:
    bool down = false;
    int calls = 0;  // writes that reached the server (also while down)
    std::vector<MerchantRecord> rows;

    void initDB() override { check(); }
    bool addRecord(const MerchantRecord& r) override
    {
        ++calls;
        check();
        return insert(r);
    }
    qint64 addRows(const std::vector<MerchantRecord>& records) override
    {
        ++calls;
        check();
        qint64 n = 0;
        for (const MerchantRecord& r : records)
            n += insert(r);
        return n;
    }
    std::vector<MerchantRecord> readRows(qint64, qint64) override { check(); return rows; }
    std::vector<MerchantRecord> readRowsAfter(std::optional<qint64>, qint64) override { check(); return rows; }
    qint64 getTotalCountDitudata() override { check(); return qint64(rows.size()); }
    void clearData() override { check(); rows.clear(); }

private:
    void check() const
    {
        if (down)
            throw qu::StoreUnavailable("PostgreSQL: connection to server at \"127.0.0.1\", port 1 failed: Connection refused");
    }
    bool insert(const MerchantRecord& r)
    {
        for (const MerchantRecord& s : rows)
            if (s.url == r.url)
                return false;
        rows.push_back(r);
        return true;
    }
};

TEST(BufferedStore, RowsWaitWhileTheServerIsAwayAndAreWrittenOnce)
{
    auto owned = std::make_unique<SwitchableServer>();
    SwitchableServer& server = *owned;
    BufferedStore store(std::move(owned), 5);

    EXPECT_TRUE(store.addRecord(merchant(1)));
    EXPECT_FALSE(store.addRecord(merchant(1)));  // the server's duplicate rule
    server.down = true;
    EXPECT_TRUE(store.addRecord(merchant(2)));  // kept, reported as accepted
    EXPECT_NE(store.lastError().indexOf("Connection refused"), -1);
    const int callsWhenLost = server.calls;
    EXPECT_TRUE(store.addRecord(merchant(3)));
    EXPECT_EQ(store.addRows({merchant(1), merchant(4)}), 2);  // merchant 1 again: the server decides later
    EXPECT_EQ(server.calls, callsWhenLost);  // rows join the waiting ones without trying the server
    EXPECT_EQ(store.waiting(), 4u);
    EXPECT_FALSE(store.full());
    EXPECT_THROW(store.getTotalCountDitudata(), qu::StoreUnavailable);
    MerchantRecord badMobile = merchant(9);
    badMobile.mobile = QStringLiteral("电话");
    EXPECT_THROW(store.addRecord(badMobile), qu::ConversionError);  // never kept

    EXPECT_FALSE(store.flush());
    EXPECT_EQ(store.waiting(), 4u);
    // Past the bound: full, and still nothing dropped.
    store.addRecord(merchant(5));
    store.addRecord(merchant(6));
    EXPECT_TRUE(store.full());
    EXPECT_EQ(store.waiting(), 6u);

    server.down = false;
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(store.waiting(), 0u);
    EXPECT_FALSE(store.full());
    QSet<QString> urls;
    for (const MerchantRecord& r : server.rows)
        urls << r.url;
    EXPECT_EQ(server.rows.size(), 6u);
    EXPECT_EQ(urls.size(), 6);
    EXPECT_EQ(store.inserted(), 6);  // merchant 1 counted once
    EXPECT_TRUE(store.addRecord(merchant(7)));  // straight to the server again
    EXPECT_EQ(server.rows.size(), 7u);
}

// The real server: the store's session is cut under it; the row that met the cut waits
// and the flush (connecting again) writes it.
TEST(BufferedStore, ACutSessionOnTheRealServerLosesNoRow)
{
    const QString url = qu::test::pgFreshUrl() + QStringLiteral("&application_name=buffered_victim");
    BufferedStore store(std::make_unique<qu::PgStore>(url));
    store.initDB();
    ASSERT_TRUE(store.addRecord(merchant(1)));
    qu::PgConnection(qu::test::pgServerUrl())
        .exec("select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'buffered_victim'");
    EXPECT_TRUE(store.addRecord(merchant(2)));
    EXPECT_EQ(store.waiting(), 1u);
    EXPECT_TRUE(store.addRecord(merchant(3)));
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(store.getTotalCountDitudata(), 3);
    EXPECT_EQ(store.inserted(), 3);
}

} // namespace
