#pragma once
// The run log: a short on-screen trace of the crawl in the memo syslogMemo, written only
// while SyslogCheckBox is checked, newest 30 lines kept, never written to a file.
// Lines read "MM-DD HH:MM:SS ZZZ" + ":" + message (local time; the second MM is the minute).
#include <QDateTime>
#include <QString>
#include <functional>

class QPlainTextEdit;

namespace qu {

// "MM-DD HH:MM:SS ZZZ:" + message.
QString formatRunLogLine(const QDateTime& when, const QString& message);

class RunLog {
public:
    static constexpr int Capacity = 30;
    using Clock = std::function<QDateTime()>;

    // `memo` receives the lines; `clock` gives local time (tests pass a fixed one).
    RunLog(QPlainTextEdit* memo, Clock clock = {});

    // Appends one stamped line and drops the oldest beyond Capacity.
    void append(const QString& message);

private:
    QPlainTextEdit* memo_;
    Clock clock_;
};

} // namespace qu
