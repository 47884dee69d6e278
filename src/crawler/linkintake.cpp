#include "linkintake.h"

#include "crawlevents.h"
#include "crawlstate.h"
#include "sites/crawledsite.h"
#include "util/textutil.h"

namespace qu {
namespace {

void removeFirst(QString& text, const QString& part)
{
    const qsizetype at = text.indexOf(part, 0, Qt::CaseSensitive);
    if (at >= 0)
        text.remove(at, part.size());
}

} // namespace

bool takeDetailLink(const QString& link)
{
    CrawlState& state = crawlState();
    if (!state.DetailQueue)
        state.DetailQueue.emplace();
    if (!state.DetailSeenList)
        state.DetailSeenList.emplace();

    QString path = trimText(link);
    if (path.isEmpty())
        return true;
    const QString& host = site().SiteHost;
    removeFirst(path, QStringLiteral("http://") + host + QLatin1Char('/'));
    removeFirst(path, QStringLiteral("https://") + host + QLatin1Char('/'));
    if (path.isEmpty())
        return false;
    if (path.contains(QLatin1String("http"), Qt::CaseSensitive))
        return false;
    if (state.DetailSeenList->contains(path, Qt::CaseSensitive))
        return true;
    const DetailEntry entry{path, state.CrawlCityName, state.CrawlKeyword};
    state.DetailQueue->append(entry);
    state.DetailSeenList->append(path);
    emit crawlEvents().detailGathered(entry);
    return true;
}

} // namespace qu
