// The pattern helper: a short pattern (invalid ones must throw PatternError, nothing
// else) against any subject, lone surrogates included. Pieces: pattern, subject.
#include "fuzzinput.h"
#include "util/pattern.h"

using namespace qu;
using namespace qu::fuzz;

namespace {
// Longer patterns only fuzz PCRE2's compiler: the program's patterns are its own and
// short; the subjects are what comes from outside.
constexpr qsizetype MaxPatternChars = 64;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    const QString pattern = in.text(0).left(MaxPatternChars);
    const QString subject = in.text(1);
    try {
        const Pattern p(pattern);
        const FirstMatch first = p.firstMatch(subject);
        const QStringList all = p.allMatches(subject);
        // Matches never overlap, so together they are never longer than the subject.
        qsizetype total = 0;
        for (const QString& m : all)
            total += m.size();
        QU_FUZZ_CHECK(total <= subject.size());
        // The first match of the list is the first match.
        QU_FUZZ_CHECK(first.matched == !all.isEmpty());
        if (first.matched)
            QU_FUZZ_CHECK(first.group1.size() <= subject.size());
    } catch (const PatternError&) {
    }
    return 0;
}
