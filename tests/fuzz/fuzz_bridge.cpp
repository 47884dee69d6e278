// Decoding of the `app` bridge's console lines: any line a page can print (with or
// without this run's marker, flag bit 1 leaves it out), and the round trip of a call
// the bridge script sends. Pieces: the line after the marker, then a call's name and
// arguments.
#include "browser/bridgeline.h"
#include "fuzzinput.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace qu;
using namespace qu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    const QString line = (in.flag(1) ? QString() : bridgeMarker()) + in.text(0);
    const std::optional<BridgeMessage> msg = parseBridgeLine(line);
    if (in.flag(1) && !line.startsWith(bridgeMarker()))
        QU_FUZZ_CHECK(!msg);

    // What the script sends for app.<name>(args...): the marker and a JSON array of texts.
    const QStringList call = in.texts(1);
    if (call.isEmpty())
        return 0;
    for (const QString& t : call) {
        // JSON text in UTF-8 cannot carry lone surrogates, and Qt's JSON reader drops a
        // U+FEFF at the start of a string (an invisible character; known and accepted).
        if (hasLoneSurrogate(t) || t.startsWith(QChar(0xFEFF)))
            return 0;
    }
    const QJsonArray list = QJsonArray::fromStringList(call);
    const QString sent = bridgeMarker() + QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    const std::optional<BridgeMessage> back = parseBridgeLine(sent);
    QU_FUZZ_CHECK(back.has_value());
    if (call.first() == bridgeSubFrameLoadName()) {
        QU_FUZZ_CHECK(back->kind == BridgeMessage::Kind::SubFrameLoad);
    } else {
        QU_FUZZ_CHECK(back->kind == BridgeMessage::Kind::Call && back->name == call.first());
    }
    QU_FUZZ_CHECK(back->args == call.mid(1));
    return 0;
}
