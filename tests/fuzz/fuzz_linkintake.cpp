// Link intake: any number of reported links (pieces) into a fresh queue. What is queued
// is a non-empty path on the site, without "http", each once.
#include "crawler/crawlstate.h"
#include "crawler/linkintake.h"
#include "sites/crawledsite.h"
#include "fuzzinput.h"

#include <QSet>

using namespace qu;
using namespace qu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    crawlState().resetForTests();
    site().SiteHost = QStringLiteral("www.localhost:8080");
    const QStringList links = in.texts();
    if (links.isEmpty())
        return 0;
    for (const QString& link : links)
        takeDetailLink(link);

    const CrawlState& st = crawlState();
    QU_FUZZ_CHECK(st.DetailQueue && st.DetailSeenList);
    QSet<QString> seen;
    for (const QString& path : detailPaths(*st.DetailQueue)) {
        QU_FUZZ_CHECK(!path.isEmpty());
        QU_FUZZ_CHECK(!path.contains(QLatin1String("http")));
        QU_FUZZ_CHECK(!seen.contains(path));
        seen.insert(path);
    }
    return 0;
}
