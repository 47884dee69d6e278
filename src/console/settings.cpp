/*
 * Reads and writes the ini settings through readIniValue and writeIniValue. Each call goes to the
 * file at path_, with nothing cached in between. Also loads proxy.txt into the shared crawl
 * state's ProxyList.
 */
#include "settings.h"

#include "crawler/crawlstate.h"
#include "crawler/proxypool.h"
#include "util/inifile.h"
#include "util/textutil.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace qu {

AppSettings::AppSettings(QString iniPath) : path_(std::move(iniPath))
{
    if (path_.isEmpty())
        path_ = QDir::current().absoluteFilePath(QStringLiteral("app/app.ini"));
}

QString AppSettings::proxyUrl() const { return value(QStringLiteral("PROXY"), QStringLiteral("proxyURL")); }

QString AppSettings::value(const QString& section, const QString& key, const QString& fallback) const
{
    return readIniValue(path_, section, key, fallback);
}

void AppSettings::setProxyUrl(const QString& text)
{
    // The text is trimmed before it is written. A failed write throws with the path in native
    // separators.
    if (!writeIniValue(path_, QStringLiteral("PROXY"), QStringLiteral("proxyURL"), trimText(text)))
        throw SettingsError(("Unable to write to " + QDir::toNativeSeparators(path_)).toStdString());
}

std::optional<QStringList> readProxyFile(const QString& dir)
{
    QFile file(QDir(dir).absoluteFilePath(QStringLiteral("proxy.txt")));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // The encoding is taken from a byte-order mark when there is one, else UTF-8.
    auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString text = decoder.decode(bytes);
    // Any leading U+FEFF still in the text is dropped, so the first proxy line does not start with
    // it.
    if (!text.isEmpty() && text.front() == QChar(0xFEFF))
        text.remove(0, 1);
    return proxyLines(text);
}

void loadProxyFile()
{
    CrawlState& s = crawlState();
    // ProxyList exists after this even when there is no file. An absent or unreadable file leaves
    // its current contents untouched.
    if (!s.ProxyList)
        s.ProxyList.emplace();
    if (auto lines = readProxyFile(QDir::currentPath()))
        *s.ProxyList = *lines;
}

} // namespace qu
