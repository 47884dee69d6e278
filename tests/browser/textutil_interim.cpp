// Interim trimText and loadScriptFile for these tests while src/util has no
// textutil.cpp yet; the build drops this file as soon as that one exists. Follows the
// contract in util/textutil.h.
#include "util/textutil.h"

#include <QDir>
#include <QFile>

namespace qu {

QString trimText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString loadScriptFile()
{
    QString path = QDir::current().absoluteFilePath(QStringLiteral("libs/jqlite"));
    if (!QFile::exists(path))
        path = QDir::current().absoluteFilePath(QStringLiteral("jqlite"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ScriptFileError(("cannot open " + path).toStdString());
    QString text = QString::fromUtf8(file.readAll());
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

} // namespace qu
