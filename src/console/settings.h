#pragma once
// The program's settings file app/app.ini (relative to the working directory) and the
// proxy file proxy.txt.
//
//   [PROXY]  proxyURL   address of the proxy-list page, stored trimmed
//   [SITE]   domain, host, home   point the program at a copy of the listing site
//   [UPDATE] host       the update server's host (port 8001); default "localhost"
//   [CONTACT] chat, chatLink, messenger, company, web   values of the contact tab
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace qu {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AppSettings {
public:
    // `iniPath` defaults to <cwd>/app/app.ini.
    explicit AppSettings(QString iniPath = QString());

    QString path() const { return path_; }
    QString proxyUrl() const;
    // Writes the trimmed text; throws SettingsError("Unable to write to " + path).
    void setProxyUrl(const QString& text);

    QString value(const QString& section, const QString& key, const QString& fallback = QString()) const;

private:
    QString path_;
};

// Lines of <dir>/proxy.txt (encoding from a byte-order mark, else UTF-8), or nothing
// when the file does not exist or cannot be read.
std::optional<QStringList> readProxyFile(const QString& dir);

// At start-up: creates ProxyList when absent and replaces its content with proxy.txt
// of the working directory when that file exists.
void loadProxyFile();

} // namespace qu
