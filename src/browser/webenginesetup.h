#pragma once
// Qt WebEngine set-up shared by the program and the tests.
//
//   configureBrowserProcess() before the QApplication exists, in the program only (not in
//                            tests): Chromium's switches for this run and, as root,
//                            the sandbox off (see below).
//   prepareWebEngine()       before the QApplication exists: registers the `local`
//                            scheme (standard, local, not display-isolated) and the
//                            attributes Qt WebEngine needs.
//   browserProfile()         after it exists: the one profile both browsers share, with
//                            its cache and storage in the folder "cache" of the working
//                            directory, the `local` scheme handler and the `app`
//                            script bridge (appbridge.h) installed.
//
// Qt WebEngine runs its pages in its own render processes (QtWebEngineProcess), never
// in this executable, so there is no sub-process role for the program to play.
#include <QString>
#include <QWebEnginePage>

class QWebEngineProfile;
class QUrl;

namespace qu {

struct BrowserProcessOptions {
    bool verbose = false;   // Chromium's own log on standard error (else fatal messages only)
    bool noGpu = false;     // no GPU process: nothing is drawn on a screen (batch mode, offscreen)
    bool root = false;      // running as root (euid 0)
};

// Sets QTWEBENGINE_CHROMIUM_FLAGS (switches the user already gives there are kept) and,
// as root, QTWEBENGINE_DISABLE_SANDBOX: Chromium refuses to start its sandboxed render
// processes as root and would end the whole program with status 1. Returns the line to
// print on standard error (empty when there is nothing to say).
QString configureBrowserProcess(const BrowserProcessOptions& options);

// Chromium ends the process itself (exit status 1) when it cannot start, with its reason
// in its own log only. Between watchBrowserStart() and browserStarted() such an exit
// prints on standard error that the browser could not start and how to see why.
void watchBrowserStart();
void browserStarted();

// Why a render process ended, for a message: "crashed (exit code 11)" ...
QString renderProcessEnd(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

void prepareWebEngine();
QWebEngineProfile* browserProfile();

// Address of a local file through the `local` scheme (local://files/<absolute path>).
QUrl localFileUrl(const QString& absolutePath);

} // namespace qu
