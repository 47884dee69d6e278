/*
 * Builds this run's random bridge marker and turns console lines that carry it into BridgeMessage
 * values. A line counts only if it starts with the marker and the rest is a non-empty JSON array
 * of strings. The first string then picks the kind: the reserved sub-frame name, or a call name.
 * The remaining strings become the arguments.
 */
#include "browser/bridgeline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>

namespace qu {

const QString& bridgeMarker()
{
    // A function-local static is built once, on the first call, so every caller in the run sees
    // the same marker. Each of the four random words is written as 8 zero-padded hex digits: 0x1a
    // becomes "0000001a".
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

const QString& bridgeSubFrameLoadName()
{
    static const QString name = QStringLiteral("#subFrameLoad");
    return name;
}

std::optional<BridgeMessage> parseBridgeLine(const QString& line)
{
    const QString& marker = bridgeMarker();
    if (!line.startsWith(marker))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.mid(marker.size()).toUtf8(), &error);
    // A parse error, or a document that is not an array (an object, say), rejects the line.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray list = doc.array();
    // An empty array has no name to dispatch on.
    if (list.isEmpty())
        return std::nullopt;
    QStringList texts;
    texts.reserve(list.size());
    for (const QJsonValue& v : list) {
        // One number, null or object anywhere rejects the whole line; nothing is converted to
        // text.
        if (!v.isString())
            return std::nullopt;
        texts.append(v.toString());
    }
    BridgeMessage msg;
    // For ["setListId","42"], takeFirst leaves name "setListId" and args ["42"]; for a sub-frame
    // report, name stays empty and args holds the frame's address.
    const QString name = texts.takeFirst();
    if (name == bridgeSubFrameLoadName()) {
        msg.kind = BridgeMessage::Kind::SubFrameLoad;
    } else {
        msg.name = name;
    }
    msg.args = texts;
    return msg;
}

} // namespace qu
