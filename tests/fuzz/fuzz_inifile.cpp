// The INI reader on any file, and the writer's promise that a value it sets reads back
// the same. Pieces: file bytes, section, key, value.
#include "fuzzinput.h"
#include "util/inifile.h"

#include <QFile>

using namespace qu;
using namespace qu::fuzz;

namespace {

// Section and key names as the program uses them: ASCII letters and digits.
bool plainName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!(c.isDigit() || (c.unicode() < 0x80 && c.isLetter())))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    const QString path = scratchDir() + QStringLiteral("/app.ini");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(in.bytes(0));
    }
    const QString section = in.text(1);
    const QString key = in.text(2);
    readIniValue(path, section, key);

    // A carriage return is the one character the writer drops from a value.
    QString value = in.text(3);
    value.remove(QLatin1Char('\r'));
    if (plainName(section) && plainName(key) && !hasLoneSurrogate(value) && writeIniValue(path, section, key, value))
        QU_FUZZ_CHECK(readIniValue(path, section, key) == value);
    return 0;
}
