/*
 * Forwards every call to the wrapped server store, except that writes failing with
 * StoreUnavailable go into the waiting_ deque, and later writes queue behind them until flush()
 * empties it. The waiting rows and lastError_ are shared by addRecord, addRows and flush; reads
 * and counts never look at them.
 */
#include "records/bufferedstore.h"

#include "records/store.h"

#include <utility>

namespace qu {

namespace {

// Example: 1200 waiting rows are written as batches of 500, 500 and 200.
constexpr size_t FlushBatch = 500;  // rows per transaction when catching up

} // namespace

BufferedStore::BufferedStore(std::unique_ptr<RowStore> server, size_t bound)
    : server_(std::move(server)), bound_(bound)
{
}

BufferedStore::~BufferedStore() = default;

void BufferedStore::initDB()
{
    server_->initDB();
}

// A null `why` keeps the earlier message, so rows queued behind the first failure do not overwrite
// it.
void BufferedStore::keep(const MerchantRecord& record, const StoreUnavailable* why)
{
    if (why)
        lastError_ = QString::fromUtf8(why->what());
    waiting_.push_back(record);
}

bool BufferedStore::addRecord(const MerchantRecord& record)
{
    // A mobile the store cannot hold fails here, as it would on the server, instead of
    // failing a whole batch later.
    scrambleText(record.mobile);
    // Once any row waits, new rows queue behind it without a server call, so rows are written in
    // the order they arrived.
    if (!waiting_.empty()) {
        keep(record, nullptr);
        return true;
    }
    try {
        const bool added = server_->addRecord(record);
        // A false result (the server refused the row) adds zero.
        inserted_ += added;
        return added;
    } catch (const StoreUnavailable& e) {
        keep(record, &e);
        return true;
    }
}

bool BufferedStore::holdsMerchant(const QString& title, const QString& address, const QString& mobiles,
                                  const QString& url)
{
    // Answers false without asking the server while rows wait, so no call waits on a server
    // already known to be away.
    if (!waiting_.empty())
        return false;
    try {
        return server_->holdsMerchant(title, address, mobiles, url);
    } catch (const StoreUnavailable&) {
        return false;
    }
}

qint64 BufferedStore::addRows(const std::vector<MerchantRecord>& records)
{
    for (const MerchantRecord& r : records)
        scrambleText(r.mobile);
    if (!waiting_.empty()) {
        for (const MerchantRecord& r : records)
            keep(r, nullptr);
        // The whole batch counts as accepted, though none of it is written yet.
        return qint64(records.size());
    }
    try {
        const qint64 added = server_->addRows(records);
        inserted_ += added;
        return added;
    } catch (const StoreUnavailable& e) {
        for (const MerchantRecord& r : records)
            keep(r, &e);
        return qint64(records.size());
    }
}

bool BufferedStore::flush()
{
    while (!waiting_.empty()) {
        const size_t n = std::min(FlushBatch, waiting_.size());
        // The batch is copied and erased only after addRows succeeds, so a failed batch stays at
        // the front of the queue and is retried whole.
        const std::vector<MerchantRecord> batch(waiting_.begin(), waiting_.begin() + qsizetype(n));
        try {
            inserted_ += server_->addRows(batch);
        } catch (const StoreUnavailable& e) {
            lastError_ = QString::fromUtf8(e.what());
            return false;
        }
        waiting_.erase(waiting_.begin(), waiting_.begin() + qsizetype(n));
    }
    return true;
}

std::vector<MerchantRecord> BufferedStore::readRows(qint64 beginIndex, qint64 count)
{
    return server_->readRows(beginIndex, count);
}

std::vector<MerchantRecord> BufferedStore::readRowsAfter(std::optional<qint64> afterId, qint64 count)
{
    return server_->readRowsAfter(afterId, count);
}

qint64 BufferedStore::visitRowsAfter(std::optional<qint64> afterId, qint64 count, const RowVisitor& visit)
{
    return server_->visitRowsAfter(afterId, count, visit);
}

qint64 BufferedStore::visitUtf8RowsAfter(std::optional<qint64> afterId, qint64 count, const Utf8RowVisitor& visit)
{
    return server_->visitUtf8RowsAfter(afterId, count, visit);
}

qint64 BufferedStore::getTotalCountDitudata()
{
    return server_->getTotalCountDitudata();
}

RowStore::Extent BufferedStore::extent()
{
    return server_->extent();
}

void BufferedStore::clearData()
{
    waiting_.clear();
    server_->clearData();
}

} // namespace qu
