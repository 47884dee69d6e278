#pragma once
// Feeds a RunReport (runreport.h) from a crawl session's signals and the crawl core's
// events (crawler/crawlevents.h): it is how the report "hangs off" a crawl, in the window,
// in batch mode and in tests alike. Every crawl the session starts begins a new report.
//
// changed() is emitted after every counted event; a view that redraws on it should
// coalesce (the window redraws at most twice a second). Main thread.
#include "session/runreport.h"

#include <QObject>

namespace qu {

class CrawlSession;

class RunReportCollector : public QObject {
    Q_OBJECT
public:
    explicit RunReportCollector(CrawlSession& session, QObject* parent = nullptr);

    const RunReport& report() const { return report_; }

signals:
    void changed();

private:
    RunReport report_;
};

} // namespace qu
