/*
 * Presents a ResultGrid to a Qt view: the grid's row 0 supplies the column headers, and grid rows
 * 1 onward become view rows 0 onward. The model registers itself as the grid's observer when it is
 * built and unregisters when it is destroyed. It turns the grid's reset, append and write
 * callbacks into Qt's model signals, so the view follows the grid without copying it.
 */
#include "resultsmodel.h"

namespace qu {

ResultsModel::ResultsModel(ResultGrid* grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid)
{
    grid_->setObserver(this);
}

ResultsModel::~ResultsModel() { grid_->setObserver(nullptr); }

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    // The grid's count includes the header row, so a grid that holds only its header shows 0 rows.
    return parent.isValid() ? 0 : grid_->rowCount() - 1;
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ResultGrid::ColumnCount;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    // View row 0 reads grid row 1, one row past the header.
    return grid_->cell(index.column(), index.row() + 1);
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal && section >= 0 && section < ResultGrid::ColumnCount)
        return grid_->cell(section, 0);
    return {};
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const
{
    // Cells can be selected and copied, never edited.
    return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
}

void ResultsModel::gridAboutToReset() { beginResetModel(); }
void ResultsModel::gridReset() { endResetModel(); }

// Grid row r is view row r - 1 (the grid's row 0 is the header).
void ResultsModel::rowsAboutToBeAppended(int first, int last) { beginInsertRows(QModelIndex(), first - 1, last - 1); }
void ResultsModel::rowsAppended(int, int) { endInsertRows(); }

void ResultsModel::rowWritten(int row)
{
    // Grid row 5 refreshes view row 4, across every column.
    emit dataChanged(index(row - 1, 0), index(row - 1, ResultGrid::ColumnCount - 1));
}

} // namespace qu
