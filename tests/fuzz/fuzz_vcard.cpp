// The vCard encoder. Folding any bytes gives lines of at most 75 octets that unfold to
// the input, and for valid UTF-8 never cuts a character; an entry of any record is
// folded UTF-8 from BEGIN to END. Pieces: bytes to fold, then the record's title,
// mobile, phone, address, url, city, keyword.
#include "export/textformats.h"
#include "fuzzinput.h"

#include <QStringDecoder>

using namespace qu;
using namespace qu::fuzz;

namespace {

bool validUtf8(const QByteArray& bytes)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    return !decode.hasError();
}

// Lines of a folded text (each ended by CRLF), checked for length.
QList<QByteArray> foldedLines(const QByteArray& folded)
{
    QU_FUZZ_CHECK(folded.endsWith("\r\n"));
    QList<QByteArray> lines = folded.left(folded.size() - 2).split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        QU_FUZZ_CHECK(line.size() <= 75);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    const QByteArray line = in.bytes(0);
    const QByteArray folded = vcardFold(line);
    if (!line.contains('\r') && !line.contains('\n')) {
        const QList<QByteArray> lines = foldedLines(folded);
        QByteArray unfolded = lines.first();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QU_FUZZ_CHECK(lines.at(i).startsWith(' '));
            unfolded += lines.at(i).mid(1);
        }
        QU_FUZZ_CHECK(unfolded == line);
        if (validUtf8(line)) {
            for (const QByteArray& l : lines)
                QU_FUZZ_CHECK(validUtf8(l));
        }
    }

    MerchantRecord r;
    r.title = in.text(1);
    r.mobile = in.text(2);
    r.phone = in.text(3);
    r.address = in.text(4);
    r.url = in.text(5);
    r.city = in.text(6);
    r.keyword = in.text(7);
    const QByteArray entry = vcardEntry(r);
    QU_FUZZ_CHECK(entry.startsWith("BEGIN:VCARD\r\n") && entry.endsWith("END:VCARD\r\n"));
    QU_FUZZ_CHECK(validUtf8(entry));
    foldedLines(entry);
    return 0;
}
