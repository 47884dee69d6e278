#pragma once
// RowStore: where collected rows are kept, whichever database holds them. The crawl's row
// pipeline, the export and the batch mode work against this interface; openStore picks
// the implementation from the store's address:
//   - a postgresql:// (or postgres://) URL: PgStore, a PostgreSQL server shared by
//     several batch workers (records/pgstore.h);
//   - anything else: DBconn, the SQLite file (dwz.db) of one machine (records/store.h).
//
// Both keep the same columns (id, title, mobile, phone, qq, address, url, city, keyword,
// datasource), the mobile column scrambled (scrambleText), single quotes removed from
// title, address and keyword, and the same duplicate rules: a row is not stored again
// when a stored row has the same title, address, mobile and phone, or the same non-empty
// url. Ids grow with every row and are never reused.
//
// Failures throw StoreError (or a subclass, see storeerror.h); a stored row a read cannot
// deliver (a mobile that is not hexadecimal, a damaged part of the file) throws
// BadRowError naming its id and column.
#include "records/merchantrecord.h"
#include "records/storeerror.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qu {

class RowStore {
public:
    virtual ~RowStore() = default;

    // Creates the tables and indexes when missing; existing rows stay as they are.
    virtual void initDB() = 0;

    // Inserts the record (plain mobile, scrambled by the store) unless it is a
    // duplicate of a stored row. True when it was inserted.
    virtual bool addRecord(const MerchantRecord& record) = 0;

    // The same rule for many records in one transaction: all or none. Returns the
    // number of rows inserted.
    virtual qint64 addRows(const std::vector<MerchantRecord>& records) = 0;

    // Whether a stored row would be a duplicate by the results grid's test: the same
    // title and address, the same mobile text (plain, not empty), or the same url (not
    // empty). Wider than the insert rule, so a merchant that a crawl merged with an
    // earlier row is not stored by a later crawl whose grid no longer shows that row.
    // The default finds nothing (the insert rule alone holds); both stores look it up
    // through indexes.
    virtual bool holdsMerchant(const QString& title, const QString& address, const QString& mobiles,
                               const QString& url);

    // Skips the `beginIndex` oldest rows and returns at most `count` in ascending id,
    // mobiles plain.
    virtual std::vector<MerchantRecord> readRows(qint64 beginIndex, qint64 count) = 0;

    // At most `count` stored rows whose id is above `afterId` (no id: from the first
    // row), in ascending id, mobiles plain: the rows readRows gives. For reading the
    // whole store page by page, pass the id of the last row of the previous page; each
    // page costs the same wherever it lies (the id is the key, where an offset steps
    // over every earlier row), so a whole read grows linearly with the rows.
    virtual std::vector<MerchantRecord> readRowsAfter(std::optional<qint64> afterId, qint64 count) = 0;

    // The same rows handed one at a time to `visit`, in one record that may be reused
    // for every row (copy what must be kept). Returns the number of rows. An exception
    // from `visit` ends the read and propagates. The default reads the page with
    // readRowsAfter first; a store may stream instead. A row that cannot be read ends the
    // read with BadRowError after every row before it was visited; reading on after the
    // error's lastId passes the bad rows (what an export that skips them does).
    using RowVisitor = std::function<void(MerchantRecord&)>;
    virtual qint64 visitRowsAfter(std::optional<qint64> afterId, qint64 count, const RowVisitor& visit);

    // The same rows as UTF-8 bytes (see MerchantRowUtf8), for a reader that writes bytes
    // again. The default encodes visitRowsAfter's records; the SQLite file hands over
    // its own bytes.
    using Utf8RowVisitor = std::function<void(const MerchantRowUtf8&)>;
    virtual qint64 visitUtf8RowsAfter(std::optional<qint64> afterId, qint64 count, const Utf8RowVisitor& visit);

    virtual qint64 getTotalCountDitudata() = 0;

    // The number of rows and the highest row id, read together (0 and 0 when empty).
    // Rows added later get higher ids, so "id <= lastId" is the set counted here. The
    // default gives the count and no bound on the id.
    struct Extent {
        qint64 rows = 0;
        qint64 lastId = 0;
    };
    virtual Extent extent();

    // Deletes every row; ids are not reused.
    virtual void clearData() = 0;

protected:
    RowStore() = default;
    RowStore(const RowStore&) = default;
    RowStore& operator=(const RowStore&) = default;
};

// True for an address that names a PostgreSQL server (postgresql:// or postgres://).
bool isServerStoreUrl(const QString& address);

// The store at `address` (see the top of this file). Nothing is opened yet: initDB is
// the first call that reaches the database. Throws StoreAddressError for a
// postgresql:// URL that libpq cannot read.
std::unique_ptr<RowStore> openStore(const QString& address);

// The address as it may be shown: a password in a URL is replaced by "***".
QString displayStoreAddress(const QString& address);

} // namespace qu
