#include "records/rowstore.h"

#include "records/pgstore.h"
#include "records/store.h"

#include <QRegularExpression>
#include <array>
#include <limits>
#include <utility>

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

std::string nulSafe(std::string message)
{
    for (size_t at = message.find('\0'); at != std::string::npos; at = message.find('\0', at + 2))
        message.replace(at, 1, "\\0");
    return message;
}

QString readableStoreError(const QString& message, const QString& store)
{
    QStringList parts;
    QString part;
    const auto endPart = [&] {
        part = part.trimmed();
        if (!part.isEmpty())
            parts << part;
        part.clear();
    };
    for (const QChar c : message) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n')
            endPart();
        else if (u == 0)
            part += QStringLiteral("\\0");
        else if (u < 0x20 || u == 0x7F)
            part += QStringLiteral("\\x") + QString::number(int(u), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else
            part += c;
    }
    endPart();
    QString text = parts.join(QStringLiteral(" — "));
    if (text.isEmpty())
        text = QStringLiteral("Unknown error");
    if (!store.isEmpty() && !text.contains(store))
        text = QStringLiteral("Store \"%1\": %2").arg(store, text);
    return text;
}

namespace {

// "12", "12-14": one run of consecutive ids.
QString idRun(qint64 first, qint64 last)
{
    return first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
}

} // namespace

QString badRowIdText(const QList<BadRows>& rows)
{
    // Runs of consecutive ids, across entries too (one bad row after another comes as
    // one entry each); a damaged part whose ids are hidden is one run of its range.
    QList<std::pair<qint64, qint64>> runs;
    const auto add = [&runs](qint64 first, qint64 last) {
        if (!runs.isEmpty() && runs.back().second < first && first - runs.back().second == 1)
            runs.back().second = last;
        else
            runs.append({first, last});
    };
    for (const BadRows& bad : rows) {
        if (bad.ids.isEmpty()) {
            add(bad.firstId, bad.lastId);
            continue;
        }
        for (qint64 id : bad.ids)
            add(id, id);
    }
    QStringList parts;
    for (const auto& [first, last] : runs)
        parts << idRun(first, last);
    return parts.join(QStringLiteral(", "));
}

namespace {

QString badRowMessage(const BadRows& rows, const QString& store)
{
    const bool one = rows.ids.size() == 1;
    QString text = QStringLiteral("%1 %2 of the store \"%3\"")
                       .arg(one ? QStringLiteral("Row") : QStringLiteral("Rows"), badRowIdText({rows}), store);
    text += rows.column.isEmpty() ? QStringLiteral(" cannot be read: ") : QStringLiteral(", column %1: ").arg(rows.column);
    return text + rows.reason;
}

} // namespace

BadRowError::BadRowError(const BadRows& rows, const QString& store)
    : StoreError(badRowMessage(rows, store).toStdString()), rows_(rows)
{
}

qint64 RowStore::visitRowsAfter(std::optional<qint64> afterId, qint64 count, const RowVisitor& visit)
{
    std::vector<MerchantRecord> page = readRowsAfter(afterId, count);
    for (MerchantRecord& r : page)
        visit(r);
    return static_cast<qint64>(page.size());
}

qint64 RowStore::visitUtf8RowsAfter(std::optional<qint64> afterId, qint64 count, const Utf8RowVisitor& visit)
{
    std::array<QByteArray, MerchantTextFields.size()> texts;
    return visitRowsAfter(afterId, count, [&](MerchantRecord& r) {
        MerchantRowUtf8 row;
        row.id = r.id;
        for (size_t i = 0; i < texts.size(); ++i) {
            texts[i] = (r.*MerchantTextFields[i].text).toUtf8();
            row.*MerchantTextFields[i].bytes = std::string_view(texts[i].constData(), static_cast<size_t>(texts[i].size()));
        }
        visit(row);
    });
}

} // namespace qu
