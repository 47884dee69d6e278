#pragma once
// The `app` script bridge between page scripts and the program.
//
// A profile script, installed once on the shared profile, defines a global `app` in
// every frame of every page before any page script runs. Its five methods
//
//   updateStep(p_step)  setListId(ids)  setDataRow(title, phone, addr, url)
//   checkPageEnd(str)   selectCity(url, name)
//
// accept exactly that many string arguments, forward the call and return "success" at
// once; any other call (wrong count, a number, undefined, null, an object) sends
// nothing and returns undefined. The global and the object are read-only and cannot be
// deleted or redefined, so a page whose own scripts use the name `app` keeps the
// bridge (its assignments are ignored, or throw in strict-mode code).
//
// Transport: each call becomes one console.debug line "<marker>" + JSON array
// [name, arg0, arg1, ...]. The marker is random per process run and lives only in the
// script's closure, together with a private reference to the original console.debug
// captured at document creation, so a page that replaces console.debug neither breaks
// the bridge nor sees its traffic, and a line a page prints itself is never taken for
// a bridge message. The lines arrive in QWebEnginePage::javaScriptConsoleMessage
// (BridgePage) on the main thread, in call order, from every frame (QWebChannel would
// reach the main frame only).
//
// The same script reports the load event of every sub-frame (Qt 6.4's loadFinished
// covers the main frame only) under a name no page can send through `app`; the report
// comes from the frame that embeds it (the iframe element's load event).
//
// Known limit: Qt WebEngine does not inject profile scripts into about:blank and srcdoc
// frames, so `app` is undefined there (their load ends are still reported). The crawl
// calls `app` from the main frame only, and the site's frames have real addresses.
#include "browser/bridgeline.h"

#include <QString>

class QWebEngineProfile;

namespace qu {

// The profile script's source text (for this run's marker).
QString bridgeScriptSource();

// Installs the profile script once per profile; later calls do nothing.
void installAppBridge(QWebEngineProfile* profile);

} // namespace qu
