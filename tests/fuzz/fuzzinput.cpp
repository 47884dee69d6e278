/*
 * Parses a raw fuzz input once, in the constructor, into a flags byte and pieces; bytes, text and
 * texts then read those pieces by index. A static object installs a message handler at load time
 * that drops every Qt message but a fatal one. A failed check and a missing scratch folder both
 * end in abort, so the fuzzer records a crash with its reproducer.
 */
#include "fuzzinput.h"

#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace qu::fuzz {

namespace {

// Qt's warnings (an invalid regular expression object, a bad charset name) are expected
// on fuzzed input; printed, they would drown the fuzzer's own output.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // A fatal message is printed and aborts, so it still shows as a crash; every other message
    // type returns without output.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(message));
        std::abort();
    }
}

// Built during static initialisation, so the handler is in place before the first
// LLVMFuzzerTestOneInput call.
struct Silencer {
    Silencer() { qInstallMessageHandler(quietMessages); }
} silencer;

} // namespace

FuzzInput::FuzzInput(const std::uint8_t* data, std::size_t size)
{
    // An empty input leaves flags_ at 0 and pieces_ empty, so every piece reads as empty.
    if (size == 0)
        return;
    flags_ = data[0];
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    // For example, bytes "0a" 0x1E "b" give the flags '0' (bit 0 clear, so UTF-8) and the pieces
    // "a" and "b".
    pieces_ = rest.split('\x1e');
}

QByteArray FuzzInput::bytes(qsizetype i) const
{
    return i < pieces_.size() ? pieces_.at(i) : QByteArray();
}

QString FuzzInput::text(qsizetype i) const
{
    const QByteArray b = bytes(i);
    if (!flag(0))
        return QString::fromUtf8(b);
    QString out;
    // Integer division drops an odd last byte: 5 bytes give 2 code units.
    out.resize(b.size() / 2);
    for (qsizetype k = 0; k < out.size(); ++k)
        out[k] = QChar(char16_t(quint8(b.at(2 * k)) | (quint8(b.at(2 * k + 1)) << 8)));
    return out;
}

QStringList FuzzInput::texts(qsizetype from) const
{
    QStringList out;
    for (qsizetype i = from; i < pieces_.size(); ++i)
        out << text(i);
    return out;
}

bool hasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair skips both units, so its low half is never tested alone.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return true;
    }
    return false;
}

QString scratchDir()
{
    // Created on first call and shared by every later call.
    static QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a scratch folder: %s\n", qPrintable(dir.errorString()));
        std::abort();
    }
    return dir.path();
}

void checkFailed(const char* file, int line, const char* expression)
{
    std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, expression);
    std::abort();
}

} // namespace qu::fuzz
