#pragma once
// Sample merchant rows for the benchmarks: distinct per index, with Chinese text, a
// comma and double quotes in the title (so the CSV writer has to quote), two mobiles.
#include "records/merchantrecord.h"

namespace qu::bench {

inline MerchantRecord sampleRecord(int i)
{
    MerchantRecord r;
    r.title = QStringLiteral("测试商户名称,第%1号\"店\"").arg(i);
    r.mobile = QStringLiteral("138%1 139%1").arg(i, 8, 10, QLatin1Char('0'));
    r.phone = QStringLiteral("010-%1").arg(i, 8, 10, QLatin1Char('0'));
    r.address = QStringLiteral("北京市朝阳区建国路%1号").arg(i);
    r.url = QStringLiteral("https://www.example.com/shop/%1").arg(i);
    r.city = QStringLiteral("北京");
    r.keyword = QStringLiteral("火锅");
    return r;
}

} // namespace qu::bench
