#include "rowpipeline.h"

#include "records/resultgrid.h"
#include "records/rowstore.h"

#include <exception>
#include <limits>

namespace qu {

QString rowDropText(RowDrop drop)
{
    switch (drop) {
    case RowDrop::NoContact:
        return QStringLiteral("没有联系方式");
    case RowDrop::LandlineOnly:
        return QStringLiteral("只有座机");
    case RowDrop::NotANumber:
        return QStringLiteral("电话不是号码或没有名称");
    case RowDrop::InGrid:
        return QStringLiteral("表格中已有");
    case RowDrop::InStore:
        return QStringLiteral("库中已有");
    }
    return QString();
}

RowPipeline::RowPipeline(ResultGrid& grid, RowStore& store) : grid_(grid), store_(store) {}

namespace {

RowDrop fromIntake(IntakeDrop drop)
{
    switch (drop) {
    case IntakeDrop::NoContact:
        return RowDrop::NoContact;
    case IntakeDrop::LandlineOnly:
        return RowDrop::LandlineOnly;
    case IntakeDrop::InGrid:
        return RowDrop::InGrid;
    case IntakeDrop::NotANumber:
    case IntakeDrop::None:
        break;
    }
    return RowDrop::NotANumber;
}

} // namespace

RowResult RowPipeline::take(const IntakeFields& row, const IntakeControls& filters)
{
    RowResult result;
    IntakeOutcome outcome = intakeCheck(grid_, filters, row);
    result.statusLine2 = std::move(outcome.statusLine2);
    if (!outcome.accepted) {
        result.drop = fromIntake(outcome.drop);
        return result;
    }
    result.record = std::move(outcome.record);
    // The store before the grid: a merchant stored by an earlier run (its detail address,
    // or the same four columns) is a duplicate like one the grid shows, and is neither
    // shown nor counted. A failing store keeps the row shown and uncounted.
    try {
        const MerchantRecord& r = result.record;
        result.stored = !store_.holdsMerchant(r.title, r.address, r.mobile, r.url) && store_.addRecord(r);
    } catch (const std::exception& e) {
        result.storeError = QString::fromUtf8(e.what());
        if (result.storeError.isEmpty())
            result.storeError = QStringLiteral("Unknown error");
    }
    if (!result.stored && result.storeError.isEmpty()) {
        result.drop = RowDrop::InStore;
        result.statusLine2 = QStringLiteral("去重：") + result.record.title;
        return result;
    }
    intakeShow(grid_, result.record);
    result.shown = true;
    if (result.stored && count_ < std::numeric_limits<qint64>::max())
        ++count_;  // saturates: the count never wraps to a negative number
    return result;
}

} // namespace qu
