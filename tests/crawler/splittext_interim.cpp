// Stand-in for qu::splitText while src/util has no textutil.cpp (the build uses it
// only then).
#include "util/textutil.h"

namespace qu {

QStringList splitText(const QString& text, const QString& separator)
{
    QStringList out;
    if (separator.isEmpty())
        return {text};
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(separator, from); at >= 0; at = text.indexOf(separator, from)) {
        out.append(text.mid(from, at - from));
        from = at + separator.size();
    }
    out.append(text.mid(from));
    return out;
}

} // namespace qu
