#include "appbridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace qu {
namespace {

// Name of the sub-frame load report. "#" cannot come from `app`: its method names are
// fixed inside the script.
const QString kSubFrameLoad = QStringLiteral("#subFrameLoad");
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

const QString& bridgeMarker()
{
    static const QString marker = [] {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        QString text = QStringLiteral("qu-bridge-");
        for (quint32 w : words)
            text += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
        return text + QLatin1Char(':');
    }();
    return marker;
}

QString bridgeScriptSource()
{
    // The marker holds only letters, digits, '-' and ':', safe inside a JS string literal.
    return QString::fromUtf8(kScriptTemplate).arg(bridgeMarker(), kSubFrameLoad);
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

std::optional<BridgeMessage> parseBridgeLine(const QString& line)
{
    const QString& marker = bridgeMarker();
    if (!line.startsWith(marker))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.mid(marker.size()).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray list = doc.array();
    if (list.isEmpty())
        return std::nullopt;
    QStringList texts;
    texts.reserve(list.size());
    for (const QJsonValue& v : list) {
        if (!v.isString())
            return std::nullopt;
        texts.append(v.toString());
    }
    BridgeMessage msg;
    const QString name = texts.takeFirst();
    if (name == kSubFrameLoad) {
        msg.kind = BridgeMessage::Kind::SubFrameLoad;
    } else {
        msg.name = name;
    }
    msg.args = texts;
    return msg;
}

} // namespace qu
