#pragma once
// Process set-up shared by the desktop program and the batch mode, done in main() before
// the application object exists, so that what reaches the user's terminal is the
// program's own messages and real errors, not Qt's start-up chatter.
//
//   useRuntimeDir()         XDG_RUNTIME_DIR pointing at a folder this user owns (mode 700):
//                           the environment's when usable, else a private one in the
//                           temporary folder. Without this Qt warns on every start of a
//                           root shell, a cron job or an ssh session without a login manager.
//   installMessageFilter()  Qt's debug and info messages and the known start-up warnings
//                           ("No suitable graphics backend found" from the offscreen
//                           platform, "Sandboxing disabled by user" ...) and the console
//                           messages of web pages are dropped unless --verbose; every other warning and all errors reach standard
//                           error as Qt would print them.
#include <QString>
#include <QtGlobal>

namespace qu {

// The runtime folder to use given the environment's value `current` (may be empty): `current`
// when it is a folder owned by this user and writable, else `<tempRoot>/quillon-runtime-<uid>`
// (created with mode 700; a folder of that name owned by someone else, or a link, is never
// used: a fresh private folder is made instead). Empty when no folder could be made.
QString chooseRuntimeDir(const QString& current, const QString& tempRoot);

// Sets XDG_RUNTIME_DIR from chooseRuntimeDir(the environment's value, the temporary folder).
void useRuntimeDir();

// Whether a Qt message is chatter that only --verbose shows: start-up reports and web
// pages' console messages.
bool isChatter(QtMsgType type, const char* category, const QString& message);

void installMessageFilter(bool verbose);

// The run folder is the folder of the executable (it holds dwz.db, app/ and libs/); the
// program looks its files up in the working folder, so it must be started from there.
// None of these needs the application object.
QString executableFolder();
bool workingInRunFolder();
// One line for standard error: how to start the program from its run folder (`desktop`:
// also its desktop entry quillon.desktop there).
QString runFolderHint(bool desktop = false);

} // namespace qu
