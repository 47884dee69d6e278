// The text helpers on any text: trimming, splitting, the trailing-delimiter rule, the
// removal of characters no export carries, the Han test and quote removal. Pieces: text, separator.
#include "fuzzinput.h"
#include "util/textutil.h"

using namespace qu;
using namespace qu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    const QString text = in.text(0);
    const QString separator = in.text(1);

    const QString trimmed = trimText(text);
    QU_FUZZ_CHECK(trimmed.isEmpty() || (trimmed.front().unicode() > 0x20 && trimmed.back().unicode() > 0x20));
    QU_FUZZ_CHECK(text.contains(trimmed));
    QU_FUZZ_CHECK(trimText(trimmed) == trimmed);

    const QStringList pieces = splitText(text, separator);
    QU_FUZZ_CHECK(!pieces.isEmpty());
    QU_FUZZ_CHECK(pieces.join(separator) == text);
    if (!separator.isEmpty()) {
        for (const QString& piece : pieces)
            QU_FUZZ_CHECK(!piece.contains(separator));
    }

    const QString cut = trimTrailingDelimiter(text, separator);
    QU_FUZZ_CHECK(cut.size() <= text.size());

    const QString clean = stripNonTextChars(text);
    QU_FUZZ_CHECK(clean.size() <= text.size());
    for (qsizetype i = 0; i < clean.size(); ++i)
        QU_FUZZ_CHECK(!isNonTextChar(clean, i));
    QU_FUZZ_CHECK(stripNonTextChars(clean) == clean);

    containsHanChar(text);
    QU_FUZZ_CHECK(!stripQuotes(text).contains(QLatin1Char('\'')));
    return 0;
}
