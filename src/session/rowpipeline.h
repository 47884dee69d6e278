#pragma once
// The row pipeline: the one way a collected merchant row reaches the grid, the store and
// the success counter ("成功采集条数"). Three stages, each with one job:
//   1. intake against the grid content (records/intake.h): the two filter choices, the
//      phone split, the duplicate test against the rows shown;
//   2. the store: a row that the grid's test finds among the stored rows
//      (RowStore::holdsMerchant: the same detail address, title and address, or mobiles)
//      or that the store's insert rule skips, from an earlier run or beyond the rows the
//      grid shows, is a duplicate like one in the grid: "去重：" + title, not shown, not
//      counted, so the same crawl run twice gives the same rows and count;
//   3. the grid (5000-row trim, append) and the counter, which counts the rows the store
//      really inserted, so it stays equal to the rows an export writes. A row the store
//      failed on is shown and not counted.
// No widgets and no signals: the caller (the crawl session) turns the result into events.
// Main thread only; the grid and the store must outlive the pipeline.
#include "records/intake.h"
#include "records/merchantrecord.h"

#include <QString>
#include <optional>

namespace qu {

class RowStore;
class ResultGrid;

// Why a row was not counted.
enum class RowDrop {
    NoContact,     // no phone text while "不要没有联系方式的数据" is chosen
    LandlineOnly,  // no mobile number while "不要座机" is chosen
    NotANumber,    // phone text in words, or no name
    InGrid,        // the grid already shows an equal row
    InStore,       // the store already holds an equal row (not shown either)
};

// A short Chinese label of the reason, for logs and the batch console.
QString rowDropText(RowDrop drop);

struct RowResult {
    bool shown = false;   // appended to the grid
    bool stored = false;  // inserted into the store, and counted
    // Set when the row was neither stored nor failed in the store.
    std::optional<RowDrop> drop;
    // Notice for the second status line (a filter or a duplicate test).
    std::optional<QString> statusLine2;
    // Not empty when the store failed: the row stays shown and is not counted.
    QString storeError;
    MerchantRecord record;  // the row as shown (when shown)
};

class RowPipeline {
public:
    RowPipeline(ResultGrid& grid, RowStore& store);

    // Runs one row through the three stages. Never throws: a store failure comes back in
    // the result.
    RowResult take(const IntakeFields& row, const IntakeControls& filters);

    // The success counter: set at start-up to the rows in the store, 0 after clearing.
    // It stops at the largest 64-bit number.
    qint64 count() const { return count_; }
    void setCount(qint64 count) { count_ = count; }

private:
    ResultGrid& grid_;
    RowStore& store_;
    qint64 count_ = 0;
};

} // namespace qu
