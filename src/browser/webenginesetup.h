#pragma once
// Qt WebEngine set-up shared by the program and the tests.
//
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
class QWebEngineProfile;
class QString;
class QUrl;

namespace qu {

void prepareWebEngine();
QWebEngineProfile* browserProfile();

// Address of a local file through the `local` scheme (local://files/<absolute path>).
QUrl localFileUrl(const QString& absolutePath);

} // namespace qu
