#pragma once
// Test environment: every test executable runs inside a fresh temporary working
// directory, removed at exit, so no test touches files outside it.
#include <QString>

namespace qu::test {

// The temporary working directory of this test executable.
QString workDir();

// Copies Debian's jQuery to <dir>/libs/jqlite (creating libs/).
void installJqlite(const QString& dir);

// Creates the temporary working directory, enters it and sets the variables a headless
// Qt (and Qt WebEngine) run needs when they are not set.
void enterTestEnvironment();

} // namespace qu::test
