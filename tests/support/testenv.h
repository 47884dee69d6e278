#pragma once
// Test environment: every test executable runs inside a fresh temporary working
// directory, removed at exit, so no test touches files outside it.
#include <QProcessEnvironment>
#include <QString>

namespace qu::test {

// The temporary working directory of this test executable.
QString workDir();

// Copies Debian's jQuery to <dir>/libs/jqlite (creating libs/).
void installJqlite(const QString& dir);

// A run folder for the program's executable `exe` at `dir`, made afresh: app/, the
// executable as ./quillon and libs/jqlite. False when the folder or the copy fails.
bool makeRunFolder(const QString& dir, const QString& exe);

// The environment the tests start the program in: headless (offscreen, no Chromium
// sandbox) and with the user's settings folder inside the test folder.
QProcessEnvironment headlessProgramEnvironment();

// Creates the temporary working directory, enters it and sets the variables a headless
// Qt (and Qt WebEngine) run needs when they are not set.
void enterTestEnvironment();

} // namespace qu::test
