#pragma once
// PgStore: the rows kept in a PostgreSQL database, shared by batch workers on several
// machines (a RowStore; see records/rowstore.h for the rules both stores keep).
//
// Tables (created by initDB when missing, under one advisory lock so workers starting
// together do not trip over each other): ditudata and keywordmeta with the columns of
// dwz.db, ids from a sequence. The duplicate rules are unique indexes, so two workers
// inserting the same merchant at the same moment store it once:
//   - ditudata_dup on the md5 of title, address, mobile and phone (exact texts of any
//     length; the digests keep the index entries small);
//   - ditudata_url on url where url is not empty.
// An insert that meets either index is skipped (ON CONFLICT DO NOTHING).
//
// The object holds one connection, opened on first use. When it breaks, the call throws
// StoreUnavailable and the next call connects again, so a caller that waits and retries
// goes on once the server is back. Calls are serialised by a mutex: the export may read
// from another thread.
#include "records/rowstore.h"

#include <QString>
#include <memory>

namespace qu {

class PgResult;
class PgSession;

class PgStore : public RowStore {
public:
    // `url`: postgresql://user:password@host:port/database. Throws StoreAddressError
    // when libpq cannot read it; does not connect.
    explicit PgStore(QString url);
    ~PgStore() override;

    const QString& url() const;

    void initDB() override;
    bool addRecord(const MerchantRecord& record) override;
    qint64 addRows(const std::vector<MerchantRecord>& records) override;
    bool holdsMerchant(const QString& title, const QString& address, const QString& mobiles,
                       const QString& url) override;
    std::vector<MerchantRecord> readRows(qint64 beginIndex, qint64 count) override;
    std::vector<MerchantRecord> readRowsAfter(std::optional<qint64> afterId, qint64 count) override;
    qint64 visitRowsAfter(std::optional<qint64> afterId, qint64 count, const RowVisitor& visit) override;
    qint64 getTotalCountDitudata() override;
    Extent extent() override;
    void clearData() override;

private:
    // The rows after `afterId` (all from the first when empty), at most `count`.
    PgResult pageAfter(std::optional<qint64> afterId, qint64 count);

    std::unique_ptr<PgSession> session_;
};

} // namespace qu
