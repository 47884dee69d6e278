/*
 * Reads and writes single INI values as plain text lines. readIniValue finds the section header,
 * then the first matching key line, strips an inline comment with valueOf and undoes quoting with
 * unquote. writeIniValue quotes any value whose plain form would read back differently, then
 * replaces, inserts or appends one line and writes the whole file through QSaveFile. Both use
 * sectionOf and commentAt, so headers and comments parse the same way.
 */
#include "inifile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <optional>

namespace qu {
namespace {

QString unquote(const QString& value)
{
    // Only a value that both starts and ends with a quote is decoded.
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
        return value;
    QString out;
    const QString inner = value.mid(1, value.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        // Backslash-n becomes a line break and a backslash before any other character yields that
        // character, so "a\"b\\c" reads a"b\c. A trailing lone backslash is kept.
        if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size()) {
            ++i;
            out += inner[i] == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : inner[i];
        } else {
            out += inner[i];
        }
    }
    return out;
}

// Where an inline comment starts in `text`: a ";" right after a blank or a tab. A ";"
// with no blank before it (a URL's "a;b") is part of the value.
qsizetype commentAt(const QString& text)
{
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(';') && (text.at(i - 1) == QLatin1Char(' ') || text.at(i - 1) == QLatin1Char('\t')))
            return i;
    }
    return -1;
}

// The name of a section header line ("[SITE]", "[SITE]   ; comment"), or no value.
std::optional<QString> sectionOf(const QString& trimmedLine)
{
    if (!trimmedLine.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype comment = commentAt(trimmedLine);
    // "[SITE]   ; comment" gives "SITE". "[SITE" gives no value, so readIniValue treats it as an
    // ordinary line.
    const QString header = comment < 0 ? trimmedLine : trimmedLine.left(comment).trimmed();
    if (!header.endsWith(QLatin1Char(']')))
        return std::nullopt;
    return header.mid(1, header.size() - 2).trimmed();
}

// The value text of a key line after its "=", without an inline comment. A value in
// double quotes ends at its closing quote; a comment may follow it.
QString valueOf(const QString& afterEquals)
{
    const QString v = afterEquals.trimmed();
    // Escaped characters are skipped on the way to the closing quote. The quoted part is returned
    // only when nothing, or a ";", follows it; otherwise the plain comment rule below applies.
    if (v.startsWith(QLatin1Char('"'))) {
        for (qsizetype i = 1; i < v.size(); ++i) {
            if (v.at(i) == QLatin1Char('\\')) {
                ++i;
                continue;
            }
            if (v.at(i) == QLatin1Char('"')) {
                const QString rest = v.mid(i + 1).trimmed();
                if (rest.isEmpty() || rest.startsWith(QLatin1Char(';')))
                    return v.left(i + 1);
                break;
            }
        }
    }
    // Runs on the untrimmed text so the blank after "=" counts: " ; note" finds the comment at 1
    // and gives an empty value.
    const qsizetype comment = commentAt(afterEquals);  // "key= ; note" has no value
    return comment < 0 ? v : afterEquals.left(comment).trimmed();
}

} // namespace

QString readIniValue(const QString& path, const QString& section, const QString& key, const QString& fallback)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    QString text = QString::fromUtf8(file.readAll());
    // The byte-order mark is dropped so the first line's "[" is seen.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    bool inSection = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        // Splitting on "\n" alone is enough: trimming removes the "\r" of CRLF lines.
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (const auto name = sectionOf(line)) {
            // Another header ends the section, and a repeated header of the same name turns
            // reading back on.
            inSection = name->compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines whose key is empty.
        if (eq <= 0)
            continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return unquote(valueOf(line.mid(eq + 1)));
    }
    return fallback;
}

bool writeIniValue(const QString& path, const QString& section, const QString& key, const QString& value)
{
    // Examples: " x" and "a ;b" are quoted, while "a;b" stays plain.
    QString encoded = value;
    // Quoted when the plain form would read back differently: surrounding blanks, quotes,
    // line breaks, or a ";" after a blank (an inline comment).
    if (value != value.trimmed() || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n')) ||
        value.contains(QLatin1Char('\r')) || commentAt(value) >= 0) {
        encoded = value;
        // Backslashes are doubled first so the escapes added next are not doubled again. A "\r" is
        // dropped because unquote has no escape for it.
        encoded.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        encoded.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        encoded.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        encoded.remove(QLatin1Char('\r'));
        encoded = QLatin1Char('"') + encoded + QLatin1Char('"');
    }
    const QString newLine = key + QLatin1Char('=') + encoded;

    QStringList lines;
    QFile in(path);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QString text = QString::fromUtf8(in.readAll());
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        // CRLF becomes LF, and the file is written back with LF endings only.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        lines = text.split(QLatin1Char('\n'));
        // The empty piece after a final newline is dropped so the join below does not add a blank
        // line.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    qsizetype sectionAt = -1;
    qsizetype insertAt = -1;
    bool done = false;
    // Only the first occurrence of the section is searched. insertAt follows the last non-empty
    // line, so a new key goes before the blank lines that lead to the next section.
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        const QString line = lines[i].trimmed();
        if (const auto name = sectionOf(line)) {
            if (sectionAt >= 0)
                break;  // end of our section
            if (name->compare(section, Qt::CaseInsensitive) == 0) {
                sectionAt = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionAt < 0)
            continue;
        if (!line.isEmpty())
            insertAt = i + 1;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && !line.startsWith(QLatin1Char(';')) && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            // The whole line is replaced, including any inline comment, and the key is written in
            // the caller's letter case.
            lines[i] = newLine;
            done = true;
        }
    }
    if (!done) {
        if (sectionAt >= 0) {
            lines.insert(insertAt, newLine);
        } else {
            // A blank line separates the new section unless the file already ends with one.
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QString();
            lines << QLatin1Char('[') + section + QLatin1Char(']') << newLine;
        }
    }
    // QSaveFile writes a temporary file, and commit replaces the target only on success, so a
    // failed write leaves the old file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return out.commit();
}

} // namespace qu
