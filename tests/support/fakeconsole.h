/*
 * Implements every CrawlConsole callback by recording it and acting on nothing. Log text goes into
 * three lists, one per channel. The two status lines keep only the last text set, stop requests
 * and taken cities are counted, and each table row is stored as a Row. Tests drive the crawler,
 * then read these public fields.
 */
#pragma once
// A console for tests: records what the program logs and shows, acts on nothing.
#include "crawler/ports.h"

#include <QStringList>

namespace qu::test {

class FakeConsole : public CrawlConsole {
public:
    QStringList logLines;     // log()
    QStringList sysLines;     // logSys()
    QStringList regLines;     // logSysReg()
    QString status;
    QString status2;
    int stopCount = 0;
    int citiesTaken = 0;      // cityTaken()
    // Value handed back by syslogEnabled(); true unless a test sets it.
    bool syslog = true;
    // Value handed back by proxyPageUrl(); empty unless a test sets it.
    QString proxyPage;

    struct Row {
        QString title, mobile, address, zone, industry, url;
    };
    QList<Row> rows;

    void log(const QString& str) override { logLines.append(str); }
    void logSys(const QString& str) override { sysLines.append(str); }
    void logSysReg(const QString& str) override { regLines.append(str); }
    bool syslogEnabled() const override { return syslog; }
    void setStatusLine(const QString& text) override { status = text; }
    void setStatusLine2(const QString& text) override { status2 = text; }
    void stopCollecting() override { ++stopCount; }
    void cityTaken() override { ++citiesTaken; }
    QString proxyPageUrl() const override { return proxyPage; }
    void addRowToTable(const QString& title, const QString& pMobile, const QString& address, const QString& zone,
                       const QString& industry, const QString& url) override
    {
        rows.append({title, pMobile, address, zone, industry, url});
    }
};

} // namespace qu::test
