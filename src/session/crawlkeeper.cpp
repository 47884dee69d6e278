/*
 * Lists the cities a continued crawl walks, the city in progress first, and turns them into the
 * short text of names shown to the user.
 */
#include "crawlkeeper.h"

namespace qu {

QStringList KeptCrawl::citiesToWalk() const
{
    QStringList out;
    if (!cityInProgress.isEmpty())
        out << cityInProgress;
    out << cityQueue;
    return out;
}

QString KeptCrawl::cityNames(int atMost) const
{
    QStringList names;
    const QStringList cities = citiesToWalk();
    for (const QString& c : cities) {
        if (names.size() == atMost)
            break;
        const qsizetype at = c.indexOf(QLatin1Char('@'));
        // Shows the part after the first '@' of a "code@name" entry, or the whole entry when it
        // has no '@'.
        names << (at >= 0 ? c.mid(at + 1) : c);
    }
    QString text = names.join(QStringLiteral("、"));
    // The total counts every city, so seven cities with atMost 5 show five names and then "等 7
    // 个城市".
    if (cities.size() > atMost)
        text += QStringLiteral(" 等 %1 个城市").arg(cities.size());
    return text;
}

} // namespace qu
