/*
 * Serves `local` requests straight from disk. The URL's decoded path is used as a file system
 * path: a folder becomes a generated HTML list of its entries, and a file is read whole into
 * memory. Either body reaches the job through a QBuffer parented to the job, so the buffer lives
 * as long as the request. A file that cannot be opened fails the request as not found.
 */
#include "filescheme.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

namespace qu {
namespace {

QByteArray contentTypeFor(const QFileInfo& info)
{
    // Without a suffix, only the exact name jqlite is served as script; every other extensionless
    // file, such as cty, is served as HTML.
    if (info.suffix().isEmpty())
        return info.fileName() == QLatin1String("jqlite") ? QByteArrayLiteral("text/javascript;charset=utf-8")
                                                          : QByteArrayLiteral("text/html;charset=utf-8");
    // Lowercased, so "PAGE.HTM" matches the same as "page.htm".
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return QByteArrayLiteral("text/html;charset=utf-8");
    if (suffix == QLatin1String("js"))
        return QByteArrayLiteral("text/javascript;charset=utf-8");
    if (suffix == QLatin1String("css"))
        return QByteArrayLiteral("text/css;charset=utf-8");
    // Other suffixes fall back to Qt's MIME database: a .png file gets image/png.
    return QMimeDatabase().mimeTypeForFile(info).name().toLatin1();
}

QByteArray folderListing(const QDir& dir)
{
    QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>";
    html += dir.absolutePath().toHtmlEscaped().toUtf8();
    html += "</title></head><body><ul>";
    // Folders come before files, then names in order; "." and ".." are left out, so the list has
    // no parent link.
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name);
    for (const QFileInfo& e : entries) {
        const QString name = e.fileName() + (e.isDir() ? QStringLiteral("/") : QString());
        html += "<li><a href=\"";
        // The name is percent-encoded so a space or "#" cannot break the relative link, while the
        // visible text is HTML-escaped separately. Folders get a trailing "/".
        html += QUrl::toPercentEncoding(e.fileName()) + (e.isDir() ? "/" : "");
        html += "\">" + name.toHtmlEscaped().toUtf8() + "</a></li>";
    }
    html += "</ul></body></html>";
    return html;
}

} // namespace

void TFileScheme::requestStarted(QWebEngineUrlRequestJob* job)
{
    // FullyDecoded turns "%20" back into a space, so QFileInfo sees the real name; the URL's host
    // is not used.
    const QString path = job->requestUrl().path(QUrl::FullyDecoded);
    const QFileInfo info(path);
    QByteArray body;
    QByteArray type;
    if (info.isDir()) {
        body = folderListing(QDir(path));
        type = QByteArrayLiteral("text/html;charset=utf-8");
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        body = file.readAll();
        type = contentTypeFor(info);
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
}

} // namespace qu
