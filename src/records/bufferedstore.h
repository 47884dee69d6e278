#pragma once
// BufferedStore: a RowStore in front of a store on a server (PgStore) that keeps the rows
// of a crawl while the server cannot be reached, and writes them when it is back.
//
// addRecord and addRows go to the server while it answers. When the server is away
// (StoreUnavailable), the rows are kept in memory in their order and the call reports
// them as accepted; from then on new rows join the waiting ones without trying the server
// (no call waits for a connection time-out). flush(), which the caller runs with a
// back-off, writes the waiting rows; the duplicate rules apply then, so a waiting row the
// server already holds is dropped there. inserted() counts the rows really written.
//
// The bound: full() turns true when `bound` rows wait. The caller then stops taking new
// rows (the batch worker pauses its crawl); rows of fetches already running are still
// kept, so no fetched row is ever dropped.
//
// Other calls (reads, counts, set-up) go straight to the server and throw when it is away.
// Main thread only.
#include "records/rowstore.h"

#include <QString>
#include <deque>
#include <memory>

namespace qu {

class BufferedStore : public RowStore {
public:
    static constexpr size_t DefaultBound = 20000;

    explicit BufferedStore(std::unique_ptr<RowStore> server, size_t bound = DefaultBound);
    ~BufferedStore() override;

    void initDB() override;
    bool addRecord(const MerchantRecord& record) override;
    qint64 addRows(const std::vector<MerchantRecord>& records) override;
    // The server's answer; nothing while it is away (the rows then wait and are written
    // by the insert rule when it is back).
    bool holdsMerchant(const QString& title, const QString& address, const QString& mobiles,
                       const QString& url) override;
    std::vector<MerchantRecord> readRows(qint64 beginIndex, qint64 count) override;
    std::vector<MerchantRecord> readRowsAfter(std::optional<qint64> afterId, qint64 count) override;
    qint64 visitRowsAfter(std::optional<qint64> afterId, qint64 count, const RowVisitor& visit) override;
    qint64 visitUtf8RowsAfter(std::optional<qint64> afterId, qint64 count, const Utf8RowVisitor& visit) override;
    qint64 getTotalCountDitudata() override;
    Extent extent() override;  // the server's rows; rows still waiting are not counted
    void clearData() override;

    // Writes the waiting rows, oldest first, in batches. True when none is left waiting;
    // false when the server went away again (the rest waits, lastError() says why).
    // Other store errors propagate.
    bool flush();

    size_t waiting() const { return waiting_.size(); }
    bool full() const { return waiting_.size() >= bound_; }
    size_t bound() const { return bound_; }
    void setBound(size_t bound) { bound_ = bound; }
    qint64 inserted() const { return inserted_; }
    // Why the last write went to the waiting rows (the server's message).
    const QString& lastError() const { return lastError_; }

private:
    void keep(const MerchantRecord& record, const StoreUnavailable* why);

    std::unique_ptr<RowStore> server_;
    size_t bound_;
    std::deque<MerchantRecord> waiting_;
    qint64 inserted_ = 0;
    QString lastError_;
};

} // namespace qu
