#pragma once
// Table model that shows a ResultGrid in the view StringGrid1: row 0 of the grid is the
// header, data rows follow; column 0 is kept (hidden by the view) so column numbers
// match the grid's.
#include "records/resultgrid.h"

#include <QAbstractTableModel>

namespace qu {

class ResultsModel : public QAbstractTableModel, public ResultGrid::Observer {
    Q_OBJECT
public:
    explicit ResultsModel(ResultGrid* grid, QObject* parent = nullptr);
    ~ResultsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void gridAboutToReset() override;
    void gridReset() override;
    void rowsAboutToBeAppended(int first, int last) override;
    void rowsAppended(int first, int last) override;
    void rowWritten(int row) override;

private:
    ResultGrid* grid_;
};

} // namespace qu
