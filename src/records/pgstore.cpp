#include "records/pgstore.h"

#include "records/pgconn.h"
#include "records/store.h"
#include "util/textutil.h"

#include <algorithm>
#include <utility>

namespace qu {

namespace {

// Text columns without a length limit: dwz.db does not enforce its VARCHAR lengths
// either, and a long title must not fail the insert.
const char* const CreateSchema =
    "BEGIN;"
    "SELECT pg_advisory_xact_lock(hashtext('quillon:schema'));"
    "CREATE TABLE IF NOT EXISTS ditudata (id BIGSERIAL PRIMARY KEY, title TEXT, mobile TEXT, phone TEXT, qq TEXT,"
    " address TEXT, url TEXT, city TEXT, keyword TEXT, datasource TEXT);"
    "CREATE TABLE IF NOT EXISTS keywordmeta (id BIGSERIAL PRIMARY KEY, ditu_type INTEGER, keyword TEXT,"
    " status INTEGER, type INTEGER);"
    "CREATE UNIQUE INDEX IF NOT EXISTS ditudata_dup ON ditudata (md5(title), md5(address), md5(mobile), md5(phone));"
    "CREATE UNIQUE INDEX IF NOT EXISTS ditudata_url ON ditudata (url) WHERE url <> '';"
    "CREATE INDEX IF NOT EXISTS ditudata_mobile ON ditudata (md5(mobile));"
    "COMMIT;";

// The grid's duplicate test against the stored rows, each term on an index (the url term
// names the partial index's condition so the planner can use it).
const char* const HoldsMerchant =
    "SELECT 1 FROM ditudata WHERE (md5(title) = md5($1) AND md5(address) = md5($2))"
    " OR ($3 <> '' AND md5(mobile) = md5($3)) OR (url = $4 AND url <> '') LIMIT 1";

constexpr int MaxBatchAttempts = 5;

const char* const InsertRow =
    "INSERT INTO ditudata(title,mobile,phone,qq,address,url,city,keyword,datasource) "
    "VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9) ON CONFLICT DO NOTHING";

// The nine values of one row: mobile scrambled, quotes stripped from title, address and
// keyword, a null text sent as empty text (never NULL), as dwz.db stores them.
std::vector<PgValue> rowValues(const MerchantRecord& r)
{
    const auto text = [](const QString& s) { return PgValue(s.isNull() ? QStringLiteral("") : s); };
    return {text(stripQuotes(r.title)), text(scrambleText(r.mobile)), text(r.phone),
            text(r.qq),                 text(stripQuotes(r.address)), text(r.url),
            text(r.city),               text(stripQuotes(r.keyword)), text(r.datasource)};
}

} // namespace

PgStore::PgStore(QString url) : session_(std::make_unique<PgSession>(std::move(url))) {}

PgStore::~PgStore() = default;

const QString& PgStore::url() const
{
    return session_->url();
}

void PgStore::initDB()
{
    session_->run([](PgConnection& db) {
        try {
            db.execScript(CreateSchema);
        } catch (const StoreUnavailable&) {
            throw;
        } catch (const StoreError&) {
            db.execScript("ROLLBACK");
            throw;
        }
    });
}

bool PgStore::addRecord(const MerchantRecord& record)
{
    const std::vector<PgValue> values = rowValues(record);  // a bad mobile throws before any statement
    return session_->run([&](PgConnection& db) {
        // A single insert can also be the one the server ends when writers deadlock on
        // the unique indexes (a batch holding this merchant's url, this insert its four
        // columns); it runs again like a batch.
        for (int attempt = 1;; ++attempt) {
            try {
                return db.execPrepared("insert_row", InsertRow, values).affected() > 0;
            } catch (const PgTransactionConflict&) {
                if (attempt == MaxBatchAttempts)
                    throw;
            }
        }
    });
}

bool PgStore::holdsMerchant(const QString& title, const QString& address, const QString& mobiles, const QString& url)
{
    const auto text = [](const QString& s) { return PgValue(s.isNull() ? QStringLiteral("") : s); };
    const std::vector<PgValue> values = {text(stripQuotes(title)), text(stripQuotes(address)),
                                         text(scrambleText(mobiles)), text(url)};
    return session_->run(
        [&](PgConnection& db) { return db.execPrepared("holds_merchant", HoldsMerchant, values).rows() > 0; });
}

qint64 PgStore::addRows(const std::vector<MerchantRecord>& records)
{
    std::vector<std::vector<PgValue>> all;
    all.reserve(records.size());
    for (const MerchantRecord& r : records)
        all.push_back(rowValues(r));
    return session_->run([&](PgConnection& db) {
        // Two batches holding the same merchants in other orders can deadlock on the
        // unique indexes; the server then ends one of them, which runs again.
        for (int attempt = 1;; ++attempt) {
            db.execScript("BEGIN");
            try {
                qint64 inserted = 0;
                for (const std::vector<PgValue>& values : all)
                    inserted += db.execPrepared("insert_row", InsertRow, values).affected();
                db.execScript("COMMIT");
                return inserted;
            } catch (const StoreUnavailable&) {
                throw;  // the server ends the transaction with the session
            } catch (const PgTransactionConflict&) {
                db.execScript("ROLLBACK");
                if (attempt == MaxBatchAttempts)
                    throw;
            } catch (...) {
                try {
                    db.execScript("ROLLBACK");
                } catch (const StoreError&) {
                    // The first error is the one worth reporting.
                }
                throw;
            }
        }
    });
}

namespace {

// Row i of a page of SELECT id,title,mobile,... into `r`. A mobile that is not
// hexadecimal throws BadRowError naming the row.
void readRecord(const PgResult& page, int i, MerchantRecord& r, const QString& store)
{
    r.id = page.int64(i, 0);
    r.title = page.text(i, 1);
    try {
        r.mobile = unscrambleText(page.text(i, 2));
    } catch (const ConversionError& e) {
        throw BadRowError(BadRows{r.id, r.id, {r.id}, QStringLiteral("mobile"), QString::fromUtf8(e.what())}, store);
    }
    r.phone = page.text(i, 3);
    r.qq = page.text(i, 4);
    r.address = page.text(i, 5);
    r.url = page.text(i, 6);
    r.city = page.text(i, 7);
    r.keyword = page.text(i, 8);
    r.datasource = page.text(i, 9);
}

std::vector<MerchantRecord> recordsOf(const PgResult& page, const QString& store)
{
    std::vector<MerchantRecord> rows;
    rows.reserve(size_t(page.rows()));
    for (int i = 0; i < page.rows(); ++i) {
        MerchantRecord r;
        readRecord(page, i, r, store);
        rows.push_back(std::move(r));
    }
    return rows;
}

} // namespace

std::vector<MerchantRecord> PgStore::readRows(qint64 beginIndex, qint64 count)
{
    if (count <= 0)
        return {};
    const PgResult page = session_->run([&](PgConnection& db) {
        return db.exec("SELECT id,title,mobile,phone,qq,address,url,city,keyword,datasource FROM ditudata "
                       "ORDER BY id LIMIT $1 OFFSET $2",
                       {count, std::max<qint64>(beginIndex, 0)});
    });
    return recordsOf(page, displayStoreAddress(url()));
}

std::vector<MerchantRecord> PgStore::readRowsAfter(std::optional<qint64> afterId, qint64 count)
{
    if (count <= 0)
        return {};
    return recordsOf(pageAfter(afterId, count), displayStoreAddress(url()));
}

qint64 PgStore::visitRowsAfter(std::optional<qint64> afterId, qint64 count, const RowVisitor& visit)
{
    if (count <= 0)
        return 0;
    // Row by row, so the rows before a bad one are visited before its error.
    const PgResult page = pageAfter(afterId, count);
    const QString store = displayStoreAddress(url());
    MerchantRecord r;
    for (int i = 0; i < page.rows(); ++i) {
        readRecord(page, i, r, store);
        visit(r);
    }
    return page.rows();
}

PgResult PgStore::pageAfter(std::optional<qint64> afterId, qint64 count)
{
    return session_->run([&](PgConnection& db) {
        if (!afterId)
            return db.exec("SELECT id,title,mobile,phone,qq,address,url,city,keyword,datasource FROM ditudata "
                           "ORDER BY id LIMIT $1",
                           {count});
        return db.exec("SELECT id,title,mobile,phone,qq,address,url,city,keyword,datasource FROM ditudata "
                       "WHERE id > $2 ORDER BY id LIMIT $1",
                       {count, *afterId});
    });
}

qint64 PgStore::getTotalCountDitudata()
{
    return session_->run([](PgConnection& db) { return db.exec("SELECT count(*) FROM ditudata").int64(0, 0); });
}

RowStore::Extent PgStore::extent()
{
    return session_->run([](PgConnection& db) {
        const PgResult r = db.exec("SELECT count(*), coalesce(max(id), 0) FROM ditudata");
        return Extent{r.int64(0, 0), r.int64(0, 1)};
    });
}

void PgStore::clearData()
{
    session_->run([](PgConnection& db) { db.execScript("DELETE FROM ditudata; DELETE FROM keywordmeta;"); });
}

} // namespace qu
