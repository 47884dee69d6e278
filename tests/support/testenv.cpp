/*
 * Manages the temporary folders of one test executable. enterTestEnvironment creates them and
 * enters the working one, and an atexit handler removes them. workDir and
 * headlessProgramEnvironment point into the working folder. installJqlite and makeRunFolder build
 * program folders there.
 */
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <unistd.h>

namespace qu::test {
namespace {
QTemporaryDir* g_dir = nullptr;
QTemporaryDir* g_runtime = nullptr;
} // namespace

// Before enterTestEnvironment has run, this falls back to the process's current directory.
QString workDir() { return g_dir ? g_dir->path() : QDir::currentPath(); }

void installJqlite(const QString& dir)
{
    QDir().mkpath(dir + QStringLiteral("/libs"));
    const QString target = dir + QStringLiteral("/libs/jqlite");
    // QFile::copy does not overwrite an existing file, so the old copy is removed first.
    QFile::remove(target);
    QFile::copy(QStringLiteral(QUILLON_JQUERY_SOURCE), target);
}

bool makeRunFolder(const QString& dir, const QString& exe)
{
    // Clears any earlier contents so the copy to ./quillon cannot fail on an existing file.
    QDir(dir).removeRecursively();
    const QString program = dir + QStringLiteral("/quillon");
    if (!QDir().mkpath(dir + QStringLiteral("/app")) || !QFile::copy(exe, program))
        return false;
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    installJqlite(dir);
    return true;
}

QProcessEnvironment headlessProgramEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), workDir() + QStringLiteral("/config"));
    return env;
}

void enterTestEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only for processes running as root, and only when the variable is not already set.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        g_runtime = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quillon-xdg-XXXXXX"));
        // Gives the runtime folder owner-only read, write and search rights.
        QFile::setPermissions(g_runtime->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", g_runtime->path().toLocal8Bit());
    }
    g_dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quillon-test-XXXXXX"));
    QDir::setCurrent(g_dir->path());
    // atexit handlers run after main returns, so the folders outlive every test and the
    // application object.
    std::atexit([] {
        QDir::setCurrent(QDir::tempPath());
        delete g_dir;
        g_dir = nullptr;
        delete g_runtime;
        g_runtime = nullptr;
    });
}

} // namespace qu::test
