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
    IntakeOutcome outcome = intakeRow(grid_, filters, row);
    result.statusLine2 = std::move(outcome.statusLine2);
    if (!outcome.accepted) {
        result.drop = fromIntake(outcome.drop);
        return result;
    }
    result.shown = true;
    result.record = std::move(outcome.record);
    try {
        result.stored = store_.addRecord(result.record);
    } catch (const std::exception& e) {
        result.storeError = QString::fromUtf8(e.what());
        if (result.storeError.isEmpty())
            result.storeError = QStringLiteral("Unknown error");
        return result;
    }
    if (result.stored) {
        if (count_ < std::numeric_limits<qint64>::max())
            ++count_;  // saturates: the count never wraps to a negative number
    } else
        result.drop = RowDrop::InStore;
    return result;
}

} // namespace qu
