#include "records/phone.h"

#include "util/textutil.h"

#include <QList>

namespace qu {

namespace {

// The number separators; folding turns each of them into ','.
constexpr char16_t Separator = u',';

// Full-width and typographic forms folded to their ASCII look-alikes; every number
// separator (and every control character: tabs, line breaks) becomes Separator.
QChar foldChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0xFF10 && u <= 0xFF19)  // full-width digits
        return QChar(char16_t(u'0' + (u - 0xFF10)));
    if ((u >= 0xFF21 && u <= 0xFF3A) || (u >= 0xFF41 && u <= 0xFF5A))  // full-width letters
        return QChar(char16_t(u - 0xFEE0));
    switch (u) {
    case 0xFF0B: return QLatin1Char('+');
    case 0xFF08: return QLatin1Char('(');
    case 0xFF09: return QLatin1Char(')');
    case 0xFF0E: return QLatin1Char('.');
    case 0xFF1A: return QLatin1Char(':');
    case 0xFF03: return QLatin1Char('#');
    case 0xFF0D: case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212:
    case 0xFE58: case 0xFE63: case 0x30FC:
        return QLatin1Char('-');
    case 0x3000: case 0x00A0: case 0x2002: case 0x2003: case 0x2009: case 0x202F:
        return QLatin1Char(' ');
    case u',': case 0xFF0C: case u';': case 0xFF1B: case u'|': case 0xFF5C: case u'/': case 0xFF0F: case 0x3001:
    case u'\\': case 0x2028: case 0x2029: case 0x0085:
        return QChar(Separator);
    default: break;
    }
    if (u < 0x20 || u == 0x7F)
        return QChar(Separator);
    return c;
}

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// One run of digits in a segment and the text between it and the run before it.
struct Group {
    QString digits;
    qsizetype start = 0;  // in the segment
    qsizetype end = 0;
    QString before;
};

// What the text between two runs of digits says about them.
enum class Join {
    Within,     // blanks, hyphens, dots, colons, parentheses: may be inside one number
    Extension,  // 转, 分机, ext, x, #: an extension follows
    Apart,      // anything else (letters, "+"): the runs belong to different numbers
};

Join joinOf(const QString& before)
{
    QString core;
    for (const QChar c : before) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char(':') ||
            c == QLatin1Char('(') || c == QLatin1Char(')'))
            continue;
        core += c.toLower();
    }
    if (core.isEmpty())
        return Join::Within;
    static const QStringList extensionWords = {QStringLiteral("转"), QStringLiteral("分机"), QStringLiteral("ext"),
                                               QStringLiteral("x"), QStringLiteral("#"), QStringLiteral("转分机")};
    return extensionWords.contains(core) ? Join::Extension : Join::Apart;
}

// "+" written right before the run (blanks and an opening parenthesis may stand between).
bool plusBefore(const Group& g)
{
    for (qsizetype i = g.before.size() - 1; i >= 0; --i) {
        const QChar c = g.before.at(i);
        if (c == QLatin1Char('+'))
            return true;
        if (c != QLatin1Char(' ') && c != QLatin1Char('('))
            return false;
    }
    return false;
}

bool isMobile(const QString& d)
{
    return d.size() == 11 && d.at(0) == QLatin1Char('1') && d.at(1) >= QLatin1Char('3') && d.at(1) <= QLatin1Char('9');
}

// 010 and 02x have three digits, 03xx to 09xx four.
bool isAreaCode(const QString& a)
{
    if (a.size() < 3 || a.at(0) != QLatin1Char('0'))
        return false;
    if (a.size() == 3)
        return a == QLatin1String("010") || a.at(1) == QLatin1Char('2');
    return a.size() == 4 && a.at(1) >= QLatin1Char('3') && a.at(1) <= QLatin1Char('9');
}

qsizetype areaCodeLength(const QString& withZero)
{
    return withZero.startsWith(QLatin1String("010")) || withZero.startsWith(QLatin1String("02")) ? 3 : 4;
}

bool isLocalNumber(const QString& d)
{
    return (d.size() == 7 || d.size() == 8) && d.at(0) >= QLatin1Char('2') && d.at(0) <= QLatin1Char('9');
}

struct Parsed {
    bool ok = false;
    bool mobile = false;
    QString text;
    int next = 0;  // first group after the number
};

class SegmentParser {
public:
    SegmentParser(const QString& segment, PhoneNumbers& out) : seg_(segment), out_(out)
    {
        qsizetype i = 0;
        qsizetype last = 0;
        while (i < seg_.size()) {
            if (!isAsciiDigit(seg_.at(i))) {
                ++i;
                continue;
            }
            Group g;
            g.start = i;
            while (i < seg_.size() && isAsciiDigit(seg_.at(i)))
                ++i;
            g.end = i;
            g.digits = seg_.mid(g.start, g.end - g.start);
            g.before = seg_.mid(last, g.start - last);
            last = i;
            groups_ << g;
        }
    }

    void run()
    {
        int stretch = -1;  // first run of digits that fit no form, not yet listed
        int i = 0;
        while (i < groups_.size()) {
            if (stretch >= 0 && joinOf(groups_.at(i).before) != Join::Within) {
                addStretch(stretch, i);
                stretch = -1;
            }
            if (plusBefore(groups_.at(i)) && !groups_.at(i).digits.startsWith(QLatin1String("86"))) {
                // Another country's number: all of it as written.
                if (stretch >= 0)
                    addStretch(stretch, i);
                int end = i + 1;
                while (joins(end))
                    ++end;
                addStretch(i, end);
                stretch = -1;
                i = end;
                continue;
            }
            const Parsed p = numberAt(i);
            if (p.ok) {
                if (stretch >= 0)
                    addStretch(stretch, i);
                stretch = -1;
                add(p.mobile ? out_.mobiles : out_.landlines, p.text);
                i = p.next;
            } else {
                if (stretch < 0)
                    stretch = i;
                ++i;
            }
        }
        if (stretch >= 0)
            addStretch(stretch, int(groups_.size()));
    }

private:
    static void add(QStringList& list, const QString& number)
    {
        if (!list.contains(number))
            list << number;
    }

    bool joins(int k) const { return k < groups_.size() && joinOf(groups_.at(k).before) == Join::Within; }

    // Digits of the runs from `from` on, joined while the text between them allows,
    // until there are at least `min`. Returns the number of runs taken, 0 when the
    // digits end up fewer than `min` or more than `max`.
    int take(int from, qsizetype min, qsizetype max, QString& digits) const
    {
        digits.clear();
        int k = from;
        while (k < groups_.size() && digits.size() < min) {
            if (k > from && !joins(k))
                break;
            digits += groups_.at(k).digits;
            ++k;
        }
        return digits.size() >= min && digits.size() <= max ? k - from : 0;
    }

    Parsed numberAt(int i) const
    {
        const Group& g = groups_.at(i);
        // The country code as a run of its own: "+86", "0086", or a bare "86" in front
        // of a whole number.
        if (i + 1 < groups_.size() && joins(i + 1)) {
            const bool plus = plusBefore(g) && g.digits == QLatin1String("86");
            const bool bare = g.digits == QLatin1String("0086") || g.digits == QLatin1String("86");
            if (plus || bare) {
                Parsed p = afterCountryCode(i + 1);
                if (p.ok || plus)
                    return p;
            }
        }
        if (Parsed p = mobileAt(i); p.ok)
            return p;
        if (Parsed p = serviceAt(i); p.ok)
            return p;
        if (Parsed p = landlineAt(i, false); p.ok)
            return p;
        QString digits;
        if (const int used = take(i, 7, 8, digits); used && isLocalNumber(digits))
            return Parsed{true, false, digits, i + used};
        return {};
    }

    Parsed afterCountryCode(int j) const
    {
        if (Parsed p = mobileAt(j); p.ok)
            return p;
        if (Parsed p = serviceAt(j); p.ok)
            return p;
        return landlineAt(j, true);
    }

    Parsed mobileAt(int j) const
    {
        const QString& d = groups_.at(j).digits;
        // One run with a prefix: 0 (long-distance), 86 or 0086 (country code).
        for (const QLatin1String prefix : {QLatin1String("0"), QLatin1String("86"), QLatin1String("0086")}) {
            if (d.size() == 11 + prefix.size() && d.startsWith(prefix) && isMobile(d.mid(prefix.size())))
                return Parsed{true, true, d.mid(prefix.size()), j + 1};
        }
        QString digits;
        if (const int used = take(j, 11, 11, digits); used && isMobile(digits))
            return Parsed{true, true, digits, j + used};
        return {};
    }

    Parsed serviceAt(int j) const
    {
        QString d;
        const int used = take(j, 10, 10, d);
        if (!used || !(d.startsWith(QLatin1String("400")) || d.startsWith(QLatin1String("800"))))
            return {};
        const QString number = d.left(3) + QLatin1Char('-') + d.mid(3, 3) + QLatin1Char('-') + d.mid(6);
        return withExtension(number, j + used);
    }

    // A landline at run j: the area code as a run of its own followed by the number, or
    // one run of area code and number. After a country code the area code may lack its 0.
    Parsed landlineAt(int j, bool afterCountry) const
    {
        const QString& d = groups_.at(j).digits;
        const QString withZero =
            afterCountry && !d.startsWith(QLatin1Char('0')) ? QLatin1Char('0') + d : d;
        if (isAreaCode(withZero) && joins(j + 1)) {
            QString number;
            const int used = take(j + 1, 7, 8, number);
            if (used)
                return withExtension(withZero + QLatin1Char('-') + number, j + 1 + used);
        }
        if (withZero.size() >= 10 && withZero.size() <= 12) {
            const QString area = withZero.left(areaCodeLength(withZero));
            const QString number = withZero.mid(area.size());
            if (isAreaCode(area) && (number.size() == 7 || number.size() == 8))
                return withExtension(area + QLatin1Char('-') + number, j + 1);
        }
        return {};
    }

    // An extension after a landline: 1 to 6 digits after an extension word, or after a
    // lone "-" when they do not start with 0 (a 0 starts the next area code).
    Parsed withExtension(const QString& number, int k) const
    {
        if (k < groups_.size()) {
            const Group& g = groups_.at(k);
            const bool shortRun = g.digits.size() >= 1 && g.digits.size() <= 6;
            const Join join = joinOf(g.before);
            const bool dash = g.before.trimmed() == QLatin1String("-") && g.digits.at(0) != QLatin1Char('0');
            if (shortRun && (join == Join::Extension || dash))
                return Parsed{true, false, number + QLatin1Char('-') + g.digits, k + 1};
        }
        return Parsed{true, false, number, k};
    }

    // Runs that fit no form, kept as the page wrote them (blanks collapsed).
    void addStretch(int from, int to)
    {
        const Group& first = groups_.at(from);
        const Group& last = groups_.at(to - 1);
        QString text = seg_.mid(first.start, last.end - first.start).simplified();
        if (plusBefore(first))
            text.prepend(QLatin1Char('+'));
        add(out_.landlines, text);
    }

    const QString& seg_;
    PhoneNumbers& out_;
    QList<Group> groups_;
};

bool isDigitAnyWidth(QChar c)
{
    return isAsciiDigit(c) || (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19);
}

} // namespace

PhoneNumbers splitPhoneText(const QString& text)
{
    QString folded;
    folded.reserve(text.size());
    for (const QChar c : text)
        folded += foldChar(c);
    PhoneNumbers out;
    for (const QString& segment : folded.split(QChar(Separator), Qt::SkipEmptyParts))
        SegmentParser(segment, out).run();
    return out;
}

bool phoneTextInWords(const QString& text)
{
    // Takes out 转 and 分机 that stand between digits (blanks allowed around them).
    QString rest;
    rest.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        bool extensionWord = false;
        for (const QString& word : {QStringLiteral("转"), QStringLiteral("分机")}) {
            if (!QStringView(text).mid(i).startsWith(word))
                continue;
            qsizetype b = i - 1;
            while (b >= 0 && text.at(b).isSpace())
                --b;
            qsizetype a = i + word.size();
            while (a < text.size() && text.at(a).isSpace())
                ++a;
            extensionWord = b >= 0 && a < text.size() && isDigitAnyWidth(text.at(b)) && isDigitAnyWidth(text.at(a));
            if (extensionWord) {
                i += word.size();
                break;
            }
        }
        if (!extensionWord)
            rest += text.at(i++);
    }
    return containsHanChar(rest);
}

} // namespace qu
