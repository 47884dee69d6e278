#include "records/rowstore.h"

#include "records/pgstore.h"
#include "records/store.h"

#include <QRegularExpression>
#include <limits>

namespace qu {

bool RowStore::holdsMerchant(const QString&, const QString&, const QString&, const QString&) { return false; }

RowStore::Extent RowStore::extent()
{
    return Extent{getTotalCountDitudata(), std::numeric_limits<qint64>::max()};
}

bool isServerStoreUrl(const QString& address)
{
    return address.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

std::unique_ptr<RowStore> openStore(const QString& address)
{
    if (isServerStoreUrl(address))
        return std::make_unique<PgStore>(address);
    return std::make_unique<DBconn>(address);
}

QString displayStoreAddress(const QString& address)
{
    if (!isServerStoreUrl(address))
        return address;
    QString shown = address;
    // scheme://user:password@host -> scheme://user:***@host (the user part ends at the last
    // '@' before the host; a password may itself hold '@' when written unescaped).
    static const QRegularExpression userInfo(QStringLiteral("^([a-zA-Z]+://[^:/@]*):[^/]*@"));
    shown.replace(userInfo, QStringLiteral("\\1:***@"));
    // password=... in the query part
    static const QRegularExpression passwordParam(QStringLiteral("([?&]password=)[^&]*"),
                                                  QRegularExpression::CaseInsensitiveOption);
    shown.replace(passwordParam, QStringLiteral("\\1***"));
    return shown;
}

qint64 RowStore::visitRowsAfter(std::optional<qint64> afterId, qint64 count, const RowVisitor& visit)
{
    std::vector<MerchantRecord> page = readRowsAfter(afterId, count);
    for (MerchantRecord& r : page)
        visit(r);
    return static_cast<qint64>(page.size());
}

} // namespace qu
