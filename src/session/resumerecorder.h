#pragma once
// Keeps the crawl a session runs in a CrawlKeeper (crawlkeeper.h), updated as it changes,
// so that it can be continued after a kill, a reboot or a stop:
//   - a crawl start keeps the new crawl, replacing the kept one (a continued crawl keeps
//     what it was continued from);
//   - each city start keeps the city in progress and the queue after it;
//   - each gathered detail path and each finished one is kept;
//   - a crawl that walked every city is forgotten when it ends; a stopped one stays.
// Changes are gathered and written together once control returns to the event loop (a
// page of links is one write), so a killed process loses at most what happened in the
// event it was killed in. flush() writes at once.
//
// A failing keeper is reported once through failed() and tried again at the next write;
// the crawl goes on. Main thread.
#include "session/crawlkeeper.h"

#include <QObject>
#include <QTimer>

namespace qu {

class CrawlSession;

class ResumeRecorder : public QObject {
    Q_OBJECT
public:
    ResumeRecorder(CrawlSession& session, CrawlKeeper& keeper, QObject* parent = nullptr);
    ~ResumeRecorder() override;

    void flush();

signals:
    void failed(const QString& message);

private:
    template <typename Call>
    bool guarded(Call call);

    CrawlSession& session_;
    CrawlKeeper& keeper_;
    KeptChanges pending_;
    QTimer flushSoon_;
    bool failedOnce_ = false;
};

} // namespace qu
