#include "resultgrid.h"

namespace qu {

ResultGrid::ResultGrid() : rows_(2) {}

void ResultGrid::setHeaders(const Row& headers)
{
    if (observer_)
        observer_->gridAboutToReset();
    rows_[0] = headers;
    if (observer_)
        observer_->gridReset();
}

void ResultGrid::appendRow(const QString& title, const QString& mobile, const QString& phone,
                           const QString& address, const QString& city, const QString& keyword,
                           const QString& url)
{
    ++rowCounter_;
    bool added = false;
    if (rowCounter_ >= rowCount()) {
        if (observer_)
            observer_->rowsAboutToBeAppended(rowCount(), rowCount());
        rows_.emplace_back();
        added = true;
    }
    Row& r = rows_[static_cast<size_t>(rowCounter_)];
    r[ColNumber] = QString::number(rowCounter_);
    r[ColTitle] = title;
    r[ColMobile] = mobile;
    r[ColPhone] = phone;
    r[ColAddress] = address;
    r[ColCity] = city;
    r[ColKeyword] = keyword;
    r[ColUrl] = url;
    if (observer_) {
        if (added)
            observer_->rowsAppended(rowCounter_, rowCounter_);
        else
            observer_->rowWritten(rowCounter_);
    }
}

void ResultGrid::empty()
{
    if (observer_)
        observer_->gridAboutToReset();
    rows_.resize(2);
    rows_[1] = Row{};
    rowCounter_ = 0;
    if (observer_)
        observer_->gridReset();
}

bool ResultGrid::clearDataIftoomany()
{
    if (rowCount() > MaxRowCount) {
        empty();
        return true;
    }
    return false;
}

} // namespace qu
