#pragma once
// What every fuzz target shares: how it reads its input, and how it reports a broken
// property (a crash the fuzzer records with its reproducer).
//
// Input form: the first byte holds flags, the rest is pieces separated by the byte 0x1E.
// Bit 0 of the flags decides how a piece becomes text: clear, UTF-8 (invalid sequences
// become U+FFFD, as everywhere the program decodes UTF-8); set, raw UTF-16 little-endian
// code units, so lone surrogates and every other code unit reach the function as they
// are (an odd last byte is dropped). Targets use the other bits as they like. Seeds are
// plain files: "0" + piece + "\x1e" + piece ... (UTF-8) or "1" + UTF-16LE pieces.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

namespace qu::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size);

    bool flag(int bit) const { return (flags_ >> bit) & 1; }
    qsizetype count() const { return pieces_.size(); }
    // Piece i as bytes / as text; empty when the input has fewer pieces.
    QByteArray bytes(qsizetype i) const;
    QString text(qsizetype i) const;
    // Pieces from..end as texts.
    QStringList texts(qsizetype from = 0) const;

private:
    std::uint8_t flags_ = 0;
    QList<QByteArray> pieces_;
};

// True when the text holds a surrogate that is not part of a pair.
bool hasLoneSurrogate(const QString& text);

// A folder of this process for files the target writes (removed at exit).
QString scratchDir();

[[noreturn]] void checkFailed(const char* file, int line, const char* expression);

} // namespace qu::fuzz

// A property the target checks; a false one aborts, which the fuzzer reports as a crash.
#define QU_FUZZ_CHECK(condition)                                              \
    do {                                                                      \
        if (!(condition))                                                     \
            ::qu::fuzz::checkFailed(__FILE__, __LINE__, #condition);          \
    } while (false)
