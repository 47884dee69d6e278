// The CSV encoder: any fields give one record that an RFC 4180 reader splits back into
// the same fields (as UTF-8; a surrogate that is not part of a pair is written as
// U+FFFD, the UTF-8 replacement character). The encoder of fields that are UTF-8
// already (the export's rows read as the store's bytes) writes each field exactly as
// the QString encoder does. Pieces: the fields.
#include "export/textformats.h"
#include "fuzzinput.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

// A strict RFC 4180 reader for one record ending in CRLF; false when it is not one.
bool readRecord(const QByteArray& record, QList<QByteArray>& fields)
{
    if (!record.endsWith("\r\n"))
        return false;
    const QByteArray body = record.left(record.size() - 2);
    qsizetype i = 0;
    for (;;) {
        QByteArray field;
        if (i < body.size() && body.at(i) == '"') {
            ++i;
            for (;;) {
                if (i >= body.size())
                    return false;  // no closing quote
                if (body.at(i) == '"') {
                    if (i + 1 < body.size() && body.at(i + 1) == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += body.at(i++);
            }
        } else {
            while (i < body.size() && body.at(i) != ',') {
                const char c = body.at(i);
                if (c == '"' || c == '\r' || c == '\n')
                    return false;  // these need quotes
                field += body.at(i++);
            }
        }
        fields << field;
        if (i == body.size())
            return true;
        if (body.at(i) != ',')
            return false;
        ++i;
    }
}

// The UTF-8 a field should come back as: each lone surrogate replaced by U+FFFD (Qt's
// own toUtf8 writes '?' for it, which would read as a real question mark).
QByteArray expectedUtf8(const QString& field)
{
    QString repaired;
    repaired.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c.isHighSurrogate() && i + 1 < field.size() && field.at(i + 1).isLowSurrogate()) {
            repaired += c;
            repaired += field.at(++i);
        } else if (c.isSurrogate()) {
            repaired += QChar(QChar::ReplacementCharacter);
        } else {
            repaired += c;
        }
    }
    return repaired.toUtf8();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    const QStringList fields = in.texts();
    const QByteArray record = csvRecord(fields);
    QList<QByteArray> back;
    QU_FUZZ_CHECK(readRecord(record, back));
    // No fields and one empty field both come out as an empty line.
    QU_FUZZ_CHECK(back.size() == std::max<qsizetype>(1, fields.size()));
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QByteArray utf8 = expectedUtf8(fields.at(i));
        QU_FUZZ_CHECK(back.at(i) == utf8);
        QByteArray fromQString;
        appendCsvField(fromQString, fields.at(i));
        const std::string_view bytes(utf8.constData(), static_cast<size_t>(utf8.size()));
        QByteArray fromUtf8(static_cast<qsizetype>(csvUtf8FieldMaxBytes(bytes)), '\0');
        fromUtf8.resize(writeCsvUtf8Field(fromUtf8.data(), bytes) - fromUtf8.constData());
        QU_FUZZ_CHECK(fromUtf8 == fromQString);
    }
    return 0;
}
