// Process set-up before Qt starts: which runtime folder the program uses, and which Qt
// messages are chatter kept off the terminal.
#include "app/startup.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qu;

namespace {

// lstat reports a symlink's own mode rather than its target's. Returns the permission bits,
// including setuid, setgid and sticky, or 0 when the path does not exist.
mode_t modeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Each test gets its own root, named after the test and emptied first, so folders left by an
// earlier run cannot change the choice.
class RuntimeDir : public ::testing::Test {
protected:
    QString root;      // stands for the temporary folder
    QString ownName;   // <root>/quillon-runtime-<uid>

    void SetUp() override
    {
        root = test::workDir() + QStringLiteral("/tmp-") +
               QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root));
        // The name uses the effective uid, the same id whose ownership the tests check.
        ownName = root + QStringLiteral("/quillon-runtime-%1").arg(::geteuid());
    }

    // mkpath follows the umask, so the mode is set afterwards with chmod.
    QString makeDir(const QString& name, mode_t mode) const
    {
        const QString path = root + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }
};

TEST_F(RuntimeDir, AUsableFolderOfTheEnvironmentIsKept)
{
    const QString mine = makeDir(QStringLiteral("mine"), 0700);
    // A 0700 folder of this user, passed as the current value, is returned as it is, and no
    // private folder is made.
    EXPECT_EQ(chooseRuntimeDir(mine, root), mine);
    EXPECT_FALSE(QFileInfo::exists(ownName));
}

TEST_F(RuntimeDir, UnsetOrUnusableGivesAPrivateFolder)
{
    QFile file(root + QStringLiteral("/afile"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString open = makeDir(QStringLiteral("open"), 0755);
    // The four unusable values are unset, missing, a plain file and a 0755 folder. Each one gives
    // ownName at 0700: the first pass creates it and later passes reuse it.
    const QStringList unusable = {QString(), root + QStringLiteral("/missing"), file.fileName(), open};
    for (const QString& current : unusable) {
        EXPECT_EQ(chooseRuntimeDir(current, root), ownName) << current.toStdString();
        EXPECT_EQ(modeOf(ownName), 0700u);
    }
    // The environment's folder is not chmodded, and the missing one is not created.
    EXPECT_EQ(modeOf(open), 0755u) << "the environment's folder is left as it is";
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/missing")));
}

TEST_F(RuntimeDir, OwnFolderWithLooseModeIsTightened)
{
    // An existing private folder at 0777 is reused, and its mode is lowered to 0700.
    makeDir(QFileInfo(ownName).fileName(), 0777);
    EXPECT_EQ(chooseRuntimeDir(QString(), root), ownName);
    EXPECT_EQ(modeOf(ownName), 0700u);
}

TEST_F(RuntimeDir, ALinkInPlaceOfTheOwnFolderIsNeverUsed)
{
    const QString elsewhere = makeDir(QStringLiteral("elsewhere"), 0755);
    // ownName becomes a symlink to a 0755 folder. The choice falls on a new 0700 folder named
    // ownName plus "-" and a suffix, and the target's mode is not touched.
    ASSERT_TRUE(QFile::link(elsewhere, ownName));
    const QString chosen = chooseRuntimeDir(QString(), root);
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_NE(chosen, ownName);
    EXPECT_TRUE(chosen.startsWith(ownName + QLatin1Char('-'))) << chosen.toStdString();
    EXPECT_EQ(modeOf(chosen), 0700u);
    EXPECT_EQ(modeOf(elsewhere), 0755u) << "the link's target is left as it is";
}

TEST_F(RuntimeDir, FoldersOfAnotherUserAreNeverUsed)
{
    // chown to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Root may write anywhere: ownership, not writability, is what excludes these.
    const QString theirs = makeDir(QStringLiteral("theirs"), 0700);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    makeDir(QFileInfo(ownName).fileName(), 0700);
    ASSERT_EQ(::chown(QFile::encodeName(ownName).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    // Both the environment's folder and the private folder now belong to nobody, so neither is
    // chosen; the "-" suffixed form is used instead.
    const QString chosen = chooseRuntimeDir(theirs, root);
    EXPECT_NE(chosen, theirs);
    EXPECT_TRUE(chosen.startsWith(ownName + QLatin1Char('-'))) << chosen.toStdString();
    EXPECT_EQ(modeOf(chosen), 0700u);
}

TEST(Chatter, OnlyKnownStartUpMessagesAndPageConsolesAreDropped)
{
    struct Case {
        QtMsgType type;
        const char* category;
        const char* message;
        bool chatter;
    };
    // A message is chatter only for a matching type, category and text. The graphics-backend text
    // is kept at QtCriticalMsg, so the type is checked as well as the text. Warnings in the "js"
    // category, the page consoles, are dropped.
    const Case cases[] = {
        {QtWarningMsg, "default", "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'", true},
        {QtWarningMsg, "default", "QStandardPaths: wrong permissions on runtime directory /run/user/0, 0755 instead of 0700", true},
        {QtInfoMsg, "default", "Sandboxing disabled by user.", true},
        {QtWarningMsg, "default", "No suitable graphics backend found", true},
        {QtWarningMsg, "default", "This plugin does not support propagateSizeHints()", true},
        {QtInfoMsg, "qt.webenginecontext", "GL Type: desktop", true},
        {QtDebugMsg, "qt.webengine.libraryinfo", "Qt WebEngine resources path: /usr/share/qt6/resources", true},
        {QtWarningMsg, "js", "crbug/1173575, non-JS module files deprecated.", true},
        {QtWarningMsg, "js", "Uncaught TypeError: Cannot read properties of null (reading 'click')", true},
        {QtWarningMsg, "default", "WebEngineContext used before QtWebEngineCore::initialize() or OpenGL context creation failed.", true},
        // Anything else is shown: it may be the only hint of a real fault.
        {QtWarningMsg, "default", "QSocketNotifier: Invalid socket 12 and type 'Read', disabling...", false},
        {QtWarningMsg, "qt.qpa.xcb", "could not connect to display", false},
        {QtWarningMsg, "default", "Release of profile requested but WebEnginePage still not deleted. Expect troubles !", false},
        {QtCriticalMsg, "default", "No suitable graphics backend found", false},
        {QtFatalMsg, "default", "This application failed to start because no Qt platform plugin could be initialized.", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isChatter(c.type, c.category, QString::fromUtf8(c.message)), c.chatter) << c.message;
}

} // namespace
