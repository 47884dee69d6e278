/*
 * Small text, file and environment helpers used across the program. The trimming functions share
 * isBlankOrControl, so "blank" means any code at or below U+0020, and trimKeyword adds U+3000 to
 * that. stripNonTextChars relies on isNonTextChar to judge each position together with its
 * neighbours. loadScriptFile is the one reader of the page-script library, and
 * scriptLibraryProblem calls it to turn its failures into a message for the user.
 */
#include "textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace qu {

namespace {
// This covers space, tab, CR, LF and every other C0 control; U+007F and U+00A0 fall outside it.
inline bool isBlankOrControl(QChar c) { return c.unicode() <= 0x20; }
} // namespace

QString trimText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    // Returning the argument itself when nothing is trimmed avoids a copy.
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

QString trimKeyword(const QString& text)
{
    const auto blank = [](QChar c) { return c.unicode() == 0x3000 || isBlankOrControl(c); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QStringList splitText(const QString& text, const QString& separator)
{
    QStringList pieces;
    if (separator.isEmpty()) {
        pieces << text;
        return pieces;
    }
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        pieces << text.mid(from, at - from);
        // The search resumes after the separator, so matches never overlap. Example: "aaa" split
        // by "aa" gives "" and "a".
        from = at + separator.size();
    }
    pieces << text.mid(from);
    return pieces;
}

QString trimTrailingDelimiter(const QString& text, const QString& delimiters)
{
    const QString trimmed = trimText(text);
    if (trimmed.size() == text.size() && !text.isEmpty() && delimiters.contains(text.back()))
        return text.left(qMax<qsizetype>(0, text.size() - delimiters.size()));
    return trimmed;
}

QString utf8ValueText(QByteArrayView bytes)
{
    // Stateless decodes the whole buffer in one call, with no carried state. ConvertInitialBom
    // turns a leading byte order mark into the character U+FEFF instead of dropping it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool containsHanChar(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            return false;
        if (u >= 0x4E00 && u <= 0x9FA5)
            return true;
    }
    return false;
}

bool isNonTextChar(const QString& text, qsizetype index)
{
    const char16_t c = text.at(index).unicode();
    if (c == 0 || c == 0xFFFE || c == 0xFFFF)
        return true;
    // A high surrogate counts as non-text unless a low surrogate follows it, and a low one unless
    // a high surrogate precedes it. A well-formed pair therefore keeps both halves.
    if (QChar::isHighSurrogate(c))
        return index + 1 >= text.size() || !text.at(index + 1).isLowSurrogate();
    if (QChar::isLowSurrogate(c))
        return index == 0 || !text.at(index - 1).isHighSurrogate();
    return false;
}

QString stripNonTextChars(const QString& text)
{
    qsizetype first = 0;
    // The first scan finds the first character to drop. When there is none, the argument is
    // returned unchanged.
    while (first < text.size() && !isNonTextChar(text, first))
        ++first;
    if (first == text.size())
        return text;
    // The clean prefix is copied in one step and only the rest is tested. The tests read the
    // original text, so neighbour checks stay correct even after earlier drops.
    QString out = text.left(first);
    out.reserve(text.size());
    for (qsizetype i = first; i < text.size(); ++i) {
        if (!isNonTextChar(text, i))
            out += text.at(i);
    }
    return out;
}

QString stripQuotes(const QString& text)
{
    QString out = text;
    out.remove(QLatin1Char('\''));
    return out;
}

bool ensureDirectory(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).isDir())
        return false;
    // mkdir, not mkpath: a missing parent is a failure, never created on the way.
    return QDir().mkdir(path);
}

QString loadScriptFile()
{
    const QDir cwd = QDir::current();
    QString path = cwd.filePath(QStringLiteral("libs/jqlite"));
    if (!QFileInfo(path).isFile())
        path = cwd.filePath(QStringLiteral("jqlite"));  // used without a further check

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ScriptFileError("cannot open the page-script library " + path.toStdString() + ": " +
                              file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // readAll reports a failure only through error(), so the check comes after the read.
    if (file.error() != QFileDevice::NoError)
        throw ScriptFileError("cannot read the page-script library " + path.toStdString() + ": " +
                              file.errorString().toStdString());

    // UTF-8 (a leading byte-order mark is dropped); lines are joined with nothing
    // between them, so every CR and LF goes.
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

QString scriptLibraryProblem()
{
    try {
        // Content made only of whitespace counts as empty; trimmed() here removes any Unicode
        // space.
        if (loadScriptFile().trimmed().isEmpty())
            return QStringLiteral("无法开始采集：脚本库 libs/jqlite 是空文件");
    } catch (const ScriptFileError& e) {
        // The exception text already names the path and the system's reason, and it is placed in
        // the user message.
        return QStringLiteral("无法开始采集：缺少脚本库 libs/jqlite 或无法读取（%1）").arg(QString::fromUtf8(e.what()));
    }
    // An empty string means the library was read and holds content.
    return QString();
}

} // namespace qu
