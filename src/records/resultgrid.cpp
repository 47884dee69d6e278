#include "resultgrid.h"

namespace qu {

ResultGrid::ResultGrid() : rows_(2)
{
    indexRow(rows_[1], +1);
}

void ResultGrid::count(QHash<QString, int>& keys, const QString& key, int delta)
{
    auto it = keys.find(key);
    if (it == keys.end()) {
        if (delta > 0)
            keys.insert(key, delta);
        return;
    }
    it.value() += delta;
    if (it.value() <= 0)
        keys.erase(it);
}

void ResultGrid::indexRow(const Row& row, int delta)
{
    const std::pair<QString, QString> pair{row[ColTitle], row[ColAddress]};
    auto it = titleAddress_.find(pair);
    if (it == titleAddress_.end()) {
        if (delta > 0)
            titleAddress_.insert(pair, delta);
    } else if ((it.value() += delta) <= 0) {
        titleAddress_.erase(it);
    }
    count(mobiles_, row[ColMobile], delta);
    count(urls_, row[ColUrl], delta);
}

ResultGrid::BulkChange::BulkChange(ResultGrid& grid) : grid_(grid), observer_(grid.observer_)
{
    if (observer_)
        observer_->gridAboutToReset();
    grid_.observer_ = nullptr;
}

ResultGrid::BulkChange::~BulkChange()
{
    grid_.observer_ = observer_;
    if (observer_)
        observer_->gridReset();
}

bool ResultGrid::hasTitleAndAddress(const QString& title, const QString& address) const
{
    return titleAddress_.contains(std::pair<QString, QString>{title, address});
}

bool ResultGrid::hasMobiles(const QString& mobiles) const { return mobiles_.contains(mobiles); }

bool ResultGrid::hasUrl(const QString& url) const { return urls_.contains(url); }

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
    if (!added)
        indexRow(r, -1);  // an existing row is written over
    r[ColNumber] = QString::number(rowCounter_);
    r[ColTitle] = title;
    r[ColMobile] = mobile;
    r[ColPhone] = phone;
    r[ColAddress] = address;
    r[ColCity] = city;
    r[ColKeyword] = keyword;
    r[ColUrl] = url;
    indexRow(r, +1);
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
    titleAddress_.clear();
    mobiles_.clear();
    urls_.clear();
    indexRow(rows_[1], +1);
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
