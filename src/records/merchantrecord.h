#pragma once
// One collected merchant row. `mobile` holds mobile numbers separated by single blanks
// (plain text here; the store keeps it scrambled on disk), `phone` the landline rest.
#include <QString>

namespace qu {

struct MerchantRecord {
    qint64 id = 0;  // store row id; 0 when not stored
    QString title;
    QString mobile;
    QString phone;
    QString qq;
    QString address;
    QString url;
    QString city;
    QString keyword;
    QString datasource;
};

} // namespace qu
