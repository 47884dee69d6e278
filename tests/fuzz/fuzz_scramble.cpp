// The stored form of the mobile column: unscrambling any stored text either gives a
// text or throws ConversionError; scrambling a text of Latin-1 characters reads back
// the same. Pieces: stored text, plain text.
#include "fuzzinput.h"
#include "records/store.h"

using namespace qu;
using namespace qu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    try {
        const QString plain = unscrambleText(in.text(0));
        QU_FUZZ_CHECK(plain.size() == in.text(0).size() / 2);
    } catch (const ConversionError&) {
    }

    const QString plain = in.text(1);
    bool latin1 = true;
    for (const QChar c : plain)
        latin1 = latin1 && c.unicode() <= 0xFF;
    try {
        const QString stored = scrambleText(plain);
        QU_FUZZ_CHECK(latin1);
        QU_FUZZ_CHECK(stored.size() == 2 * plain.size());
        QU_FUZZ_CHECK(unscrambleText(stored) == plain);
    } catch (const ConversionError&) {
        QU_FUZZ_CHECK(!latin1);
    }
    return 0;
}
