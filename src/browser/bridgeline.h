#pragma once
// Decoding of the `app` bridge's console lines (appbridge.h describes the bridge). Qt
// Core only, so the decoding is tested and fuzzed without a browser. Any thread.
#include <QString>
#include <QStringList>
#include <optional>

namespace qu {

struct BridgeMessage {
    enum class Kind { Call, SubFrameLoad };
    Kind kind = Kind::Call;
    QString name;       // Call: the method name; SubFrameLoad: empty
    QStringList args;   // Call: the arguments; SubFrameLoad: the frame's address
};

// The marker of this process run (random, 32 hex digits).
const QString& bridgeMarker();

// The name the profile script reports sub-frame load ends under. "#" cannot come from
// `app`: its method names are fixed inside the script.
const QString& bridgeSubFrameLoadName();

// Decodes one console line. Empty when the line is not a well-formed bridge message of
// this run (no marker, bad JSON, a non-string element).
std::optional<BridgeMessage> parseBridgeLine(const QString& line);

} // namespace qu
