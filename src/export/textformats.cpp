#include "export/textformats.h"

#include "records/phone.h"

#include <QStringEncoder>
#include <cstring>

namespace qu {

namespace {

constexpr qsizetype MaxLineOctets = 75;  // without the CRLF

bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Content line "NAME:value" with the value escaped.
QByteArray textLine(const char* name, const QString& value)
{
    return QByteArray(name) + ':' + vcardEscape(value).toUtf8();
}

} // namespace

namespace {

char* encodeUtf8(char* out, QStringView text)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    return encoder.appendToBuffer(out, text);
}

bool csvNeedsQuotes(QStringView field)
{
    for (const QChar q : field) {
        const char16_t c = q.unicode();
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

} // namespace

void appendUtf8(QByteArray& out, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + text.size() * 3);  // UTF-8 needs at most 3 bytes per UTF-16 unit
    out.resize(encodeUtf8(out.data() + start, text) - out.constData());
}

qsizetype csvFieldMaxBytes(QStringView field)
{
    return field.size() * 3 + 2;  // a doubled quote takes 2 bytes of the 3 a unit may need
}

char* writeCsvField(char* out, QStringView field)
{
    if (!csvNeedsQuotes(field))
        return encodeUtf8(out, field);
    *out++ = '"';
    qsizetype from = 0;
    for (qsizetype quote = field.indexOf(u'"'); quote >= 0; quote = field.indexOf(u'"', from)) {
        out = encodeUtf8(out, field.mid(from, quote - from));
        *out++ = '"';
        *out++ = '"';
        from = quote + 1;
    }
    out = encodeUtf8(out, field.mid(from));
    *out++ = '"';
    return out;
}

size_t csvUtf8FieldMaxBytes(std::string_view field)
{
    return field.size() * 2 + 2;  // each quote doubled, and the enclosing pair
}

namespace {

// Whether any of the eight bytes of `word` is zero.
constexpr bool hasZeroByte(quint64 word)
{
    return ((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) != 0;
}

// Whether `text` holds a comma, a double quote, a CR or an LF: eight bytes at a time.
// These are ASCII, so no byte of a multi-byte UTF-8 sequence is taken for one.
bool csvUtf8NeedsQuotes(std::string_view text)
{
    constexpr quint64 Ones = 0x0101010101010101ULL;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        quint64 word;
        std::memcpy(&word, text.data() + i, 8);
        if (hasZeroByte(word ^ (Ones * ',')) || hasZeroByte(word ^ (Ones * '"')) ||
            hasZeroByte(word ^ (Ones * '\r')) || hasZeroByte(word ^ (Ones * '\n')))
            return true;
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

} // namespace

char* writeCsvUtf8Field(char* out, std::string_view field)
{
    if (!csvUtf8NeedsQuotes(field)) {
        std::memcpy(out, field.data(), field.size());
        return out + field.size();
    }
    *out++ = '"';
    for (const char c : field) {
        *out++ = c;
        if (c == '"')
            *out++ = '"';
    }
    *out++ = '"';
    return out;
}

void appendCsvField(QByteArray& out, QStringView field)
{
    const qsizetype start = out.size();
    out.resize(start + csvFieldMaxBytes(field));
    out.resize(writeCsvField(out.data() + start, field) - out.constData());
}

QStringList landlineList(const QString& phone)
{
    const PhoneNumbers numbers = splitPhoneText(phone);
    QStringList out = numbers.landlines + numbers.mobiles;
    if (out.isEmpty() && !phone.trimmed().isEmpty())
        out << phone.trimmed();  // no number in it: the text as it stands
    return out;
}

QByteArray csvRecord(const QStringList& fields)
{
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        appendCsvField(out, fields.at(i));
    }
    out += "\r\n";
    return out;
}

QString vcardEscape(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u',': out += QLatin1String("\\,"); break;
        case u';': out += QLatin1String("\\;"); break;
        case u'\r':
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\\n");
            break;
        case u'\n': out += QLatin1String("\\n"); break;
        default: out += c;
        }
    }
    return out;
}

QByteArray vcardFold(const QByteArray& line)
{
    QByteArray out;
    qsizetype pos = 0;
    qsizetype room = MaxLineOctets;
    while (line.size() - pos > room) {
        qsizetype cut = pos + room;
        while (cut > pos && isUtf8Continuation(line.at(cut)))
            --cut;
        // A run of continuation bytes as long as the line (not UTF-8) has no character
        // start to move to: cut at the full width so the loop always moves on.
        if (cut == pos)
            cut = pos + room;
        out += line.mid(pos, cut - pos);
        out += "\r\n ";
        pos = cut;
        room = MaxLineOctets - 1;  // the leading blank counts
    }
    out += line.mid(pos);
    out += "\r\n";
    return out;
}

QByteArray vcardEntry(const MerchantRecord& r)
{
    QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    const QString name = vcardEscape(r.title);
    out += vcardFold("N:" + name.toUtf8() + ";;;;");
    out += vcardFold("FN:" + name.toUtf8());
    for (const QString& mobile : r.mobile.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out += vcardFold(textLine("TEL;TYPE=CELL", mobile));
    for (const QString& landline : landlineList(r.phone))
        out += vcardFold(textLine("TEL;TYPE=WORK", landline));
    if (!r.address.isEmpty()) {
        out += vcardFold("ADR;TYPE=WORK:;;" + vcardEscape(r.address).toUtf8() + ";;;;");
        out += vcardFold(textLine("LABEL;TYPE=WORK", r.address));
    }
    if (!r.url.isEmpty())
        out += vcardFold(textLine("URL", r.url));
    QStringList note;
    if (!r.city.isEmpty())
        note << QStringLiteral("城市：") + r.city;
    if (!r.keyword.isEmpty())
        note << QStringLiteral("关键字：") + r.keyword;
    if (!note.isEmpty())
        out += vcardFold(textLine("NOTE", note.join(QLatin1Char('\n'))));
    out += "END:VCARD\r\n";
    return out;
}

} // namespace qu
