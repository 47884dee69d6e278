/*
 * Stands in for the window's message boxes and for the crawl browser, so the main window can be
 * driven with no dialogs and no page. Each notice, load, script and cookie clear is appended to a
 * public list or counter that tests read afterwards, and tests set answer beforehand to decide
 * every question.
 */
#pragma once
// Fakes for driving the main window without a browser or a person.
#include "crawler/ports.h"
#include "util/notifier.h"

#include <QStringList>

namespace qu::test {

class RecordingNotifier : public Notifier {
public:
    QStringList messages;
    QStringList errors;
    bool answer = false;
    void information(QWidget*, const QString& text) override { messages << text; }
    void error(QWidget*, const QString& text) override { errors << text; }
    bool question(QWidget*, const QString& text) override
    {
        messages << text;
        return answer;
    }
};

class FakeBrowser : public CrawlBrowser {
public:
    QStringList loads;
    QStringList scripts;
    int cookieClears = 0;
    QString url = QStringLiteral("about:blank");
    bool exists() const override { return true; }
    QString currentUrl() const override { return url; }
    // Loading also moves url, so currentUrl reports the last loaded address, as a real browser
    // would after navigating.
    void loadUrl(const QString& u) override
    {
        loads << u;
        url = u;
    }
    void executeJavaScript(const QString& s) override { scripts << s; }
    void clearCookies() override { ++cookieClears; }
};

} // namespace qu::test
