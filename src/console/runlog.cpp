#include "runlog.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace qu {

QString formatRunLogLine(const QDateTime& when, const QString& message)
{
    return when.toString(QStringLiteral("MM-dd HH:mm:ss zzz")) + QStringLiteral(":") + message;
}

RunLog::RunLog(QPlainTextEdit* memo, Clock clock) : memo_(memo), clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] { return QDateTime::currentDateTime(); };
}

void RunLog::append(const QString& message)
{
    memo_->appendPlainText(formatRunLogLine(clock_(), message));
    // One line per call, so at most one line is ever over the cap; the loop only guards
    // against a message that itself holds line breaks.
    QTextDocument* doc = memo_->document();
    for (int i = 0; i < 4 && doc->blockCount() > Capacity; ++i) {
        QTextCursor cursor(doc->firstBlock());
        cursor.select(QTextCursor::BlockUnderCursor);
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

} // namespace qu
