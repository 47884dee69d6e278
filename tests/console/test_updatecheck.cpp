// The update check: numeric version comparison, the info file, and the check against a
// loopback server (a newer version is offered to the user and nothing else happens; an
// older version or an unreachable server shows nothing).
#include "console/updatecheck.h"
#include "fakes.h"

#include <httplib.h>

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <thread>

using namespace qu;

TEST(UpdateCheck, VersionsCompareNumberByNumber)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {{"1.1.0", "1.1.0", 0}, {"1.10.0", "1.9.3", 1}, {"1.1", "1.1.0", 0},
                          {"1.1.1", "1.1", 1},   {"0.9", "1.0", -1},     {"2", "10", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected) << c.a << " " << c.b;
}

TEST(UpdateCheck, InfoFileAndAddress)
{
    const auto info = parseUpdateInfo("# comment\r\nversion = 1.2.0\r\nurl=http://h:8001/x.tar.gz\nnotes=修复\n");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version, QStringLiteral("1.2.0"));
    EXPECT_EQ(info->url, QStringLiteral("http://h:8001/x.tar.gz"));
    EXPECT_EQ(info->notes, QStringLiteral("修复"));
    EXPECT_FALSE(parseUpdateInfo("<html>not found</html>").has_value());
    EXPECT_EQ(updateInfoUrl(QStringLiteral("update.example")),
              QStringLiteral("http://update.example:8001/update/meituan/s/meituan.inf"));
}

TEST(UpdateCheck, NewerVersionIsOfferedOlderAndUnreachableShowNothing)
{
    httplib::Server server;
    std::string body;
    server.Get("/update/meituan/s/meituan.inf", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&server] { server.listen_after_bind(); });
    const QString url = QStringLiteral("http://127.0.0.1:%1/update/meituan/s/meituan.inf").arg(port);

    const auto check = [](const QString& infoUrl, test::RecordingNotifier& notifier) {
        UpdateChecker checker(nullptr, infoUrl, QStringLiteral("1.1.0"), &notifier);
        QSignalSpy done(&checker, &UpdateChecker::finished);
        checker.start();
        EXPECT_TRUE(done.wait(15000));
        return done.isEmpty() ? false : done.first().first().toBool();
    };

    test::RecordingNotifier newer;
    body = "version=1.2.0\nurl=http://127.0.0.1:1/quillon.tar.gz\n";
    EXPECT_TRUE(check(url, newer));
    ASSERT_EQ(newer.messages.size(), 1);
    EXPECT_TRUE(newer.messages.first().contains(QStringLiteral("1.2.0")));

    test::RecordingNotifier older;
    body = "version=1.0.9\n";
    EXPECT_FALSE(check(url, older));
    EXPECT_TRUE(older.messages.isEmpty());

    server.stop();
    thread.join();
    test::RecordingNotifier unreachable;
    EXPECT_FALSE(check(url, unreachable));
    EXPECT_TRUE(unreachable.messages.isEmpty());
    EXPECT_TRUE(unreachable.errors.isEmpty());
}
