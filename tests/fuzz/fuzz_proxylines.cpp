// The proxy list's line split on any text (a proxy.txt or a proxy page in whatever
// encoding): no line keeps a line break, and the lines are the text's lines.
#include "crawler/proxypool.h"
#include "fuzzinput.h"

using namespace qu;
using namespace qu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    const QString text = in.text(0);
    const QStringList lines = proxyLines(text);
    for (const QString& line : lines)
        QU_FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));

    QString expected = text;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    expected.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList expectedLines = expected.split(QLatin1Char('\n'));
    if (expectedLines.last().isEmpty())
        expectedLines.removeLast();
    QU_FUZZ_CHECK(lines == expectedLines);
    return 0;
}
