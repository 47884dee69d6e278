/*
 * Turns escaped page text back into plain characters. decodeJsonString walks JSON string contents
 * and decodeHtmlText walks HTML text; each copies ordinary characters and replaces the escapes it
 * recognises. Both pass every decoded code point through appendCodePoint, so the handling of
 * invalid code points and of the no-break space sits in one place. unicodeEscapeAt and referenceAt
 * only recognise an escape and report its value and extent. When they fail, the caller copies one
 * character and moves on, so malformed input stays as written. The named-reference table is built
 * once, on first use, and then shared.
 */
#include "util/textdecode.h"
#include "util/textutil.h"

#include <QHash>

namespace qu {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// The four hex digits of a \u escape starting at `at` (the backslash), or -1.
int unicodeEscapeAt(const QString& s, qsizetype at)
{
    // Six characters are needed: the backslash, "u" and four hex digits. A shorter tail at the end
    // of the text returns -1 before any index can run past it.
    if (at + 6 > s.size() || s.at(at) != QLatin1Char('\\') || s.at(at + 1) != QLatin1Char('u'))
        return -1;
    int value = 0;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        const int h = hexDigitValue(s.at(i));
        if (h < 0)
            return -1;
        value = value * 16 + h;
    }
    return value;
}

void appendCodePoint(QString& out, char32_t code)
{
    // Zero, values past U+10FFFF and lone surrogate halves cannot stand in the output, so each
    // becomes U+FFFD. This is where a lone surrogate escape, or the 0x110000 clamp from
    // referenceAt, ends up.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = Replacement;
    if (code == 0xA0)
        code = U' ';
    // fromUcs4 writes a code above U+FFFF as a surrogate pair, so a single call covers both cases.
    out += QString::fromUcs4(&code, 1);
}

const QHash<QString, char32_t>& namedReferences()
{
    // A function-local static, initialised once on the first call; the language makes that
    // initialisation thread-safe. Lookups are case-sensitive, so "&AMP;" stays as written.
    static const QHash<QString, char32_t> names = {
        {QStringLiteral("amp"), U'&'},       {QStringLiteral("lt"), U'<'},        {QStringLiteral("gt"), U'>'},
        {QStringLiteral("quot"), U'"'},      {QStringLiteral("apos"), U'\''},     {QStringLiteral("nbsp"), 0xA0},
        {QStringLiteral("middot"), 0xB7},    {QStringLiteral("times"), 0xD7},     {QStringLiteral("divide"), 0xF7},
        {QStringLiteral("yen"), 0xA5},       {QStringLiteral("copy"), 0xA9},      {QStringLiteral("reg"), 0xAE},
        {QStringLiteral("deg"), 0xB0},       {QStringLiteral("plusmn"), 0xB1},    {QStringLiteral("laquo"), 0xAB},
        {QStringLiteral("raquo"), 0xBB},     {QStringLiteral("ndash"), 0x2013},   {QStringLiteral("mdash"), 0x2014},
        {QStringLiteral("lsquo"), 0x2018},   {QStringLiteral("rsquo"), 0x2019},   {QStringLiteral("ldquo"), 0x201C},
        {QStringLiteral("rdquo"), 0x201D},   {QStringLiteral("bull"), 0x2022},    {QStringLiteral("hellip"), 0x2026},
        {QStringLiteral("trade"), 0x2122},   {QStringLiteral("ensp"), U' '},      {QStringLiteral("emsp"), U' '},
        {QStringLiteral("thinsp"), U' '},
    };
    return names;
}

// The character of the reference starting at `at` ("&"), with its length; 0 length when
// the text there is no well-formed reference.
std::pair<char32_t, qsizetype> referenceAt(const QString& s, qsizetype at)
{
    constexpr qsizetype MaxLength = 32;  // any name, and numbers with leading zeros
    // The first ";" after the "&" bounds the reference. If it is more than 32 characters away, or
    // directly follows the "&" as in "&;", there is no reference.
    const qsizetype semicolon = s.indexOf(QLatin1Char(';'), at + 1);
    if (semicolon < 0 || semicolon - at > MaxLength || semicolon == at + 1)
        return {0, 0};
    const QString body = s.mid(at + 1, semicolon - at - 1);
    // The length runs from "&" through ";". For example, "&amp;" gives 5, which is how far the
    // caller skips.
    const qsizetype length = semicolon - at + 1;
    if (body.startsWith(QLatin1Char('#'))) {
        const bool hex = body.size() > 1 && (body.at(1) == QLatin1Char('x') || body.at(1) == QLatin1Char('X'));
        const QString digits = body.mid(hex ? 2 : 1);
        // Rejects "&#;" and "&#x;": a number sign with no digits.
        if (digits.isEmpty())
            return {0, 0};
        char32_t value = 0;
        for (const QChar c : digits) {
            // Decimal digits must be ASCII; QChar::isDigit alone would also accept the digits of
            // other scripts.
            const int d = hex ? hexDigitValue(c) : (c.isDigit() && c.unicode() < 128 ? c.unicode() - u'0' : -1);
            if (d < 0)
                return {0, 0};
            // The clamp keeps a long run of digits from overflowing char32_t. For example,
            // "&#99999999;" stops at 0x110000, which appendCodePoint then turns into U+FFFD.
            value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(d), 0x110000);
        }
        return {value, length};
    }
    const auto it = namedReferences().constFind(body);
    if (it == namedReferences().constEnd())
        return {0, 0};
    return {it.value(), length};
}

} // namespace

QString decodeJsonString(const QString& s)
{
    // Without a backslash nothing can change, so the argument is returned without building a copy.
    if (!s.contains(QLatin1Char('\\')))
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        // A backslash as the last character has no escape letter after it and is copied as is.
        if (c != QLatin1Char('\\') || i + 1 >= s.size()) {
            out += c;
            ++i;
            continue;
        }
        const char16_t e = s.at(i + 1).unicode();
        switch (e) {
        case u'"': case u'\\': case u'/': out += QChar(e); i += 2; continue;
        case u'b': out += QChar(u'\b'); i += 2; continue;
        case u'f': out += QChar(u'\f'); i += 2; continue;
        case u'n': out += QChar(u'\n'); i += 2; continue;
        case u'r': out += QChar(u'\r'); i += 2; continue;
        case u't': out += QChar(u'\t'); i += 2; continue;
        default: break;
        }
        const int unit = unicodeEscapeAt(s, i);
        if (unit < 0) {  // not an escape JSON knows: keep it as written
            out += c;
            ++i;
            continue;
        }
        i += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = unicodeEscapeAt(s, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendCodePoint(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                i += 6;
                continue;
            }
        }
        appendCodePoint(out, char32_t(unit));  // a lone surrogate becomes U+FFFD
    }
    return out;
}

QString decodeHtmlText(const QString& s)
{
    // Without an "&" no reference can occur, so the argument is returned uncopied.
    if (!s.contains(QLatin1Char('&')))
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        if (s.at(i) == QLatin1Char('&')) {
            const auto [code, length] = referenceAt(s, i);
            if (length > 0) {
                appendCodePoint(out, code);
                i += length;
                continue;
            }
        }
        // Either plain text or an "&" that starts no reference; the character is copied and the
        // scan moves one place on.
        out += s.at(i++);
    }
    return out;
}

// Unescaped, the pattern reads "((?:[^"\\]++|\\.)*+)". Because "." matches no line break in the
// program's patterns, a backslash before a line break ends the match there.
QString jsonStringCapture()
{
    // Possessive: the contents end at the first unescaped quote, with no backtracking.
    return QStringLiteral("\"((?:[^\"\\\\]++|\\\\.)*+)\"");
}

} // namespace qu
