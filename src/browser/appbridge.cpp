#include "appbridge.h"

#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace qu {
namespace {

const QString kScriptName = QStringLiteral("quillon-app-bridge");

// %1 is the marker. Everything the bridge uses is captured before any page script
// runs (DocumentCreation), so later changes to console, JSON or Function.prototype by
// the page do not reach it. Arguments are copied by index (no push/concat) for the
// same reason.
const char* const kScriptTemplate = R"JS((function () {
  var marker = "%1";
  var debug = Function.prototype.bind.call(console.debug, console);
  var stringify = JSON.stringify;
  function send(list) { debug(marker + stringify(list)); }
  function method(name, count) {
    return function () {
      if (arguments.length !== count) return undefined;
      var list = [name];
      for (var i = 0; i < count; i++) {
        if (typeof arguments[i] !== "string") return undefined;
        list[i + 1] = arguments[i];
      }
      send(list);
      return "success";
    };
  }
  var app = {
    updateStep: method("updateStep", 1),
    setListId: method("setListId", 1),
    setDataRow: method("setDataRow", 4),
    checkPageEnd: method("checkPageEnd", 1),
    selectCity: method("selectCity", 2)
  };
  // Neither the object nor the global can be replaced or deleted by page scripts: a
  // site script that assigns its own global `app` (a common name) must not cut the
  // bridge. Sloppy-mode assignments are ignored, strict-mode ones throw in the page.
  Object.freeze(app);
  Object.defineProperty(window, "app", { value: app, writable: false, configurable: false, enumerable: false });
  // Each frame reports the load events of its own iframes, seen from the embedding side:
  // that covers cross-origin, about:blank and srcdoc frames alike (profile scripts are
  // not injected into about:blank and srcdoc documents).
  document.addEventListener("load", function (e) {
    var t = e.target;
    if (!t || (t.tagName !== "IFRAME" && t.tagName !== "FRAME")) return;
    send(["%2", String(t.src || (t.srcdoc ? "about:srcdoc" : "about:blank"))]);
  }, true);
})();)JS";

} // namespace

QString bridgeScriptSource()
{
    // The marker holds only letters, digits, '-' and ':', safe inside a JS string literal.
    return QString::fromUtf8(kScriptTemplate).arg(bridgeMarker(), bridgeSubFrameLoadName());
}

void installAppBridge(QWebEngineProfile* profile)
{
    if (!profile || !profile->scripts()->find(kScriptName).isEmpty())
        return;
    QWebEngineScript script;
    script.setName(kScriptName);
    script.setSourceCode(bridgeScriptSource());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    profile->scripts()->insert(script);
}

} // namespace qu
