// What only the PostgreSQL store meets: several writers at once, a server that is not
// there or turns us away, and a connection that breaks under a running store.
#include "pgtest.h"
#include "records/pgconn.h"
#include "records/pgstore.h"

#include <QTcpServer>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using qu::MerchantRecord;
using qu::PgStore;

MerchantRecord merchant(int i)
{
    MerchantRecord r;
    r.title = QStringLiteral("店%1").arg(i);
    r.mobile = QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0'));
    r.address = QStringLiteral("路%1号").arg(i);
    r.url = QStringLiteral("https://www.localhost/deal/%1").arg(i);
    r.city = QStringLiteral("厦门");
    r.keyword = QStringLiteral("火锅");
    return r;
}

// A loopback port where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

template <class E>
std::string errorOf(const std::function<void()>& op)
{
    try {
        op();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("<other error> ") + e.what();
    }
    return "<no error>";
}

// Four workers store the same 300 merchants, each in its own order, some by single
// inserts and some in batches: every merchant is stored once.
TEST(PgStore, WritersAtOnceStoreEachMerchantOnce)
{
    const QString url = qu::test::pgFreshUrl();
    std::vector<std::thread> workers;
    std::vector<qint64> inserted(4, 0);
    std::vector<std::string> errors(4);
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            try {
                PgStore store(url);
                store.initDB();  // all four create the tables at the same moment
                std::vector<MerchantRecord> rows;
                for (int i = 0; i < 300; ++i)
                    rows.push_back(merchant(i));
                std::shuffle(rows.begin(), rows.end(), std::mt19937(unsigned(w)));
                if (w % 2 == 0) {
                    for (const MerchantRecord& r : rows)
                        inserted[size_t(w)] += store.addRecord(r);
                } else {
                    for (size_t i = 0; i < rows.size(); i += 50)
                        inserted[size_t(w)] += store.addRows(std::vector<MerchantRecord>(rows.begin() + i, rows.begin() + i + 50));
                }
            } catch (const std::exception& e) {
                errors[size_t(w)] = e.what();
            }
        });
    }
    for (std::thread& t : workers)
        t.join();
    for (const std::string& e : errors)
        EXPECT_EQ(e, "");
    PgStore store(url);
    EXPECT_EQ(store.getTotalCountDitudata(), 300);
    EXPECT_EQ(inserted[0] + inserted[1] + inserted[2] + inserted[3], 300);
    qu::PgConnection raw(url);
    EXPECT_EQ(raw.exec("select count(distinct url) from ditudata").int64(0, 0), 300);
}

TEST(PgStore, ServerNotThereOrTurningUsAway)
{
    const QString good = qu::test::pgFreshUrl();
    const QString refused = QStringLiteral("postgresql://quillon:pw@127.0.0.1:%1/quillon").arg(closedPort());

    // Refused: the server may come later (a worker waits for it).
    std::string m = errorOf<qu::StoreUnavailable>([&] { PgStore(refused).initDB(); });
    EXPECT_EQ(m.rfind("PostgreSQL: ", 0), 0u) << m;
    EXPECT_NE(m.find("127.0.0.1"), std::string::npos) << m;
    EXPECT_NE(m.find("refused"), std::string::npos) << m;

    // A wrong password or database: waiting cannot help, so not "unavailable".
    const QString badPassword = qu::test::pgUrlWithPassword(good, QStringLiteral("wrong-secret"));
    m = errorOf<qu::StoreError>([&] {
        try {
            PgStore(badPassword).initDB();
        } catch (const qu::StoreUnavailable& e) {
            throw std::runtime_error(std::string("unavailable: ") + e.what());
        }
    });
    EXPECT_NE(m.find("password authentication failed for user \"quillon\""), std::string::npos) << m;
    EXPECT_EQ(m.find("wrong-secret"), std::string::npos) << m;
    QString noDatabase = good;
    noDatabase.replace(QStringLiteral("/quillon?"), QStringLiteral("/nosuchdb?"));
    m = errorOf<qu::StoreError>([&] { PgStore(noDatabase).initDB(); });
    EXPECT_NE(m.find("database \"nosuchdb\" does not exist"), std::string::npos) << m;

    // A statement against tables never made: an error of the statement, the store goes on.
    PgStore store(good);
    m = errorOf<qu::StoreError>([&] { store.getTotalCountDitudata(); });
    EXPECT_NE(m.find("relation \"ditudata\" does not exist"), std::string::npos) << m;
    store.initDB();
    EXPECT_EQ(store.getTotalCountDitudata(), 0);
}

// The server ends the store's session (as a restart or a network cut does): the call in
// flight fails as unavailable, the next one connects again, nothing is stored twice.
TEST(PgStore, BrokenConnectionIsReportedAndTheNextCallReconnects)
{
    const QString url = qu::test::pgFreshUrl() + QStringLiteral("&application_name=victim");
    PgStore store(url);
    store.initDB();
    ASSERT_TRUE(store.addRecord(merchant(1)));

    qu::PgConnection admin(qu::test::pgServerUrl());
    const auto cut = [&] {
        EXPECT_EQ(admin.exec("select count(pg_terminate_backend(pid)) from pg_stat_activity where application_name = 'victim'")
                      .int64(0, 0),
                  1);
    };
    cut();
    EXPECT_THROW(store.addRecord(merchant(2)), qu::StoreUnavailable);
    EXPECT_TRUE(store.addRecord(merchant(2)));
    EXPECT_FALSE(store.addRecord(merchant(1)));

    cut();
    std::vector<MerchantRecord> batch = {merchant(3), merchant(4)};
    EXPECT_THROW(store.addRows(batch), qu::StoreUnavailable);
    EXPECT_EQ(store.addRows(batch), 2);
    cut();
    EXPECT_THROW(store.readRows(0, 10), qu::StoreUnavailable);
    EXPECT_EQ(store.readRows(0, 10).size(), 4u);
}

} // namespace
