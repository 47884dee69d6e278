/*
 * Streams a one-sheet xlsx workbook into a zip archive on disk, so memory stays flat however many
 * rows arrive. The constructor opens the file, writes the fixed package parts as complete deflated
 * entries, then opens the sheet1.xml entry and starts its XML. addRow appends each row's XML to
 * xml_, which is pushed into the open entry's deflate stream whenever it reaches ChunkBytes.
 * finish closes the XML, ends the stream, patches the entry's local header and writes the central
 * directory. The Zip struct owns the file, the entry list and one z_stream reused for every entry;
 * any failure throws ExportError through fail(), and addRow refuses once finish has ended the
 * entry.
 */
#include "export/xlsxsheet.h"

#include "export/rowwriter.h"

#include <QDateTime>
#include <QFile>
#include <QStringEncoder>
#include <algorithm>
#include <cstdio>
#include <zlib.h>

namespace qu {

namespace {

// Sheet XML collected before it is compressed, and the compressor's output chunk.
constexpr qsizetype ChunkBytes = 256 * 1024;

// Fast deflate: about a third of the default level's time for a sheet within a few
// percent of its size (rows of one sheet repeat their markup).
constexpr int DeflateLevel = 3;

// Sizes and offsets are tracked as quint64 and compared against this; crossing it sets tooLarge,
// so zipError reports the size rather than a file error.
constexpr quint32 ZipLimit = 0xFFFFFFFFu;  // sizes and offsets without zip64

// Prepended to every XML part written by the constructor.
const char XmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The part names here must be the same paths the constructor passes to zip_->entry and
// zip_->begin.
const char ContentTypes[] =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "</Types>";

const char PackageRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
    "Target=\"docProps/app.xml\"/>"
    "</Relationships>";

const char AppProperties[] =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
    "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
    "<vt:variant><vt:i4>1</vt:i4></vt:variant></vt:vector></HeadingPairs>"
    "<TitlesOfParts><vt:vector size=\"1\" baseType=\"lpstr\"><vt:lpstr>Sheet1</vt:lpstr></vt:vector></TitlesOfParts>"
    "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged>"
    "<AppVersion>12.0000</AppVersion></Properties>";

const char WorkbookRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

// The sheet's r:id "rId1" resolves through WorkbookRels to worksheets/sheet1.xml; styles come from
// that file's rId2.
const char Workbook[] =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<bookViews><workbookView/></bookViews>"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

// Style 0: the normal font; style 1: bold (the header row).
const char Styles[] =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";

QByteArray coreProperties()
{
    // Uses UTC, while the zip timestamps in the constructor use local time; created and modified
    // get the same value.
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1();
    return "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
           now + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + now +
           "</dcterms:modified></cp:coreProperties>";
}

// Excel's stored column width for a width in characters (the font's digit is 7 pixels,
// plus 5 pixels of padding), as Excel itself writes it.
double storedWidth(double chars)
{
    // Truncates to a multiple of 1/256. Example: 40 chars gives (280 + 5) / 7 = 40.714..., times
    // 256 = 10422.86, cut to 10422, stored as 40.7109375.
    return static_cast<int>((chars * 7 + 5) / 7 * 256) / 256.0;
}

// "A", "B", ..., "Z", "AA", ...
void appendColumnName(QByteArray& out, int column)
{
    // Bijective base 26 built last letter first, then emitted in reverse. Example: column 27
    // (0-based) gives c = 28, 'B' from (27 % 26), then c = 1, 'A', so "AB". The buffer holds at
    // most four letters.
    char name[4];
    int n = 0;
    for (int c = column + 1; c > 0 && n < 4; c = (c - 1) / 26)
        name[n++] = static_cast<char>('A' + (c - 1) % 26);
    while (n > 0)
        out += name[--n];
}

// A cell text starting or ending with one of these gets xml:space="preserve" in addRow, so the
// blanks are kept.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Whether the text at `i` reads as one of Excel's escapes, _xHHHH_.
bool looksLikeEscape(QStringView text, qsizetype i)
{
    // The i + 6 < size test guarantees all seven characters at i exist before they are read.
    return i + 6 < text.size() && text[i] == u'_' && text[i + 1] == u'x' && isHex(text[i + 2]) &&
           isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == u'_';
}

// The text in UTF-8 with XML's three special characters as entities, and as Excel's
// _xHHHH_ escapes: the characters XML cannot hold (controls other than tab and line
// feed, U+FFFE, U+FFFF) and the underscore of a text that would read as an escape.
void appendEscaped(QByteArray& out, QStringView text)
{
    // Output is encoded in runs between special characters, so a surrogate pair, which is never
    // special, is always encoded as one unit.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const auto encode = [&](QStringView run) {
        if (run.isEmpty())
            return;
        const qsizetype start = out.size();
        // Three bytes per UTF-16 unit is enough room; the second resize cuts back to what the
        // encoder actually wrote.
        out.resize(start + run.size() * 3);
        out.resize(encoder.appendToBuffer(out.data() + start, run) - out.constData());
    };
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Example: in "_x0041_" the first underscore is special, so it becomes "_x005F_" and the
        // rest is copied, giving "_x005F_x0041_", which reads back as the original text.
        const bool special = (c < 0x20 && c != u'\t' && c != u'\n') || c == u'&' || c == u'<' || c == u'>' ||
                             c == 0xFFFE || c == 0xFFFF || (c == u'_' && looksLikeEscape(text, i));
        if (!special)
            continue;
        encode(text.mid(from, i - from));
        from = i + 1;
        switch (c) {
        case u'&': out += "&amp;"; break;
        case u'<': out += "&lt;"; break;
        case u'>': out += "&gt;"; break;
        default: {
            char escape[8];
            // "_x" plus four hex digits plus "_" is seven characters and the NUL makes eight; c is
            // at most 0xFFFF, so four digits always suffice. Example: U+0001 becomes "_x0001_".
            std::snprintf(escape, sizeof escape, "_x%04X_", static_cast<unsigned>(c));
            out += escape;
        }
        }
    }
    // The run after the last special character, or the whole text when none was special.
    encode(text.mid(from));
}

// Zip numbers are little-endian: low byte first.
void put16(QByteArray& out, quint32 v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(QByteArray& out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

// The zip archive: entries written one after the other, each compressed as it comes;
// the local header's sizes and checksum are filled in once the entry is complete, and
// the central directory follows the last entry.
struct XlsxSheet::Zip {
    // offset is where the entry's local header starts; packed and size are the compressed and
    // uncompressed byte counts; crc is the running CRC-32 of the uncompressed bytes.
    struct Entry {
        QByteArray name;
        quint32 crc = 0;
        quint64 packed = 0;
        quint64 size = 0;
        quint64 offset = 0;
    };

    QFile file;
    std::vector<Entry> entries;
    // Raw deflate (negative window bits), the form zip method 8 stores; one stream serves all
    // entries through deflateReset.
    z_stream z{};
    bool open = false;     // an entry is being written
    bool zReady = false;   // deflateInit2 succeeded
    bool tooLarge = false; // past what a zip without zip64 holds
    // One timestamp shared by every local and central header, set once by the constructor.
    quint16 dosTime = 0;
    quint16 dosDate = 0;
    // Compressor output chunk, resized to ChunkBytes on each add.
    QByteArray out;

    ~Zip()
    {
        if (zReady)
            deflateEnd(&z);
    }

    bool write(const QByteArray& bytes) { return file.write(bytes) == bytes.size(); }

    // Local header layout: signature, version, flags, method, time, date, then CRC at byte 14 and
    // the two sizes. Flags are 0 (no trailing data descriptor), so end() must patch these zeros in
    // place.
    bool begin(const QByteArray& name)
    {
        Entry e;
        e.name = name;
        // Taken before the header is written, so it points at the header's signature.
        e.offset = static_cast<quint64>(file.pos());
        entries.push_back(e);
        QByteArray h;
        put32(h, 0x04034b50);
        put16(h, 20);  // version needed: deflate
        put16(h, 0);   // flags
        put16(h, 8);   // deflate
        put16(h, dosTime);
        put16(h, dosDate);
        put32(h, 0);  // checksum and sizes: filled in by end()
        put32(h, 0);
        put32(h, 0);
        put16(h, static_cast<quint32>(name.size()));
        put16(h, 0);
        h += name;
        if (!write(h))
            return false;
        // The first entry initialises the stream; later ones reset it, keeping the allocated
        // state.
        if (!zReady) {
            if (deflateInit2(&z, DeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                return false;
            zReady = true;
        } else if (deflateReset(&z) != Z_OK) {
            return false;
        }
        open = true;
        return true;
    }

    // Compresses `data` into the open entry; `last` ends its stream.
    bool add(const char* data, qsizetype size, bool last)
    {
        Entry& e = entries.back();
        // CRC and size cover the uncompressed input and accumulate over calls; 0 is crc32's
        // starting value.
        e.crc = static_cast<quint32>(crc32(e.crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
        e.size += static_cast<quint64>(size);
        // Checked before compressing: the uncompressed total and where the entry's compressed
        // output has reached must both fit 32 bits.
        if (e.size > ZipLimit || e.offset + e.packed > ZipLimit) {
            tooLarge = true;
            return false;
        }
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(size);
        out.resize(ChunkBytes);
        for (;;) {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            // Z_NO_FLUSH lets deflate hold input back for better compression; only the final call
            // with Z_FINISH drains it.
            const int rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR)
                return false;
            const qsizetype produced = out.size() - z.avail_out;
            if (produced > 0 && file.write(out.constData(), produced) != produced)
                return false;
            e.packed += static_cast<quint64>(produced);
            // On the last call, loop until the stream reports its end. Otherwise stop once all
            // input is taken and the chunk was not filled, since a full chunk may mean more output
            // is waiting.
            if (last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0))
                return true;
        }
    }

    // Ends the open entry; false when it is too large for a zip without zip64.
    bool end()
    {
        // Cleared first, so even when the size check fails addRow refuses later rows.
        open = false;
        const Entry& e = entries.back();
        if (e.size > ZipLimit || e.packed > ZipLimit || e.offset > ZipLimit) {
            tooLarge = true;
            return false;
        }
        QByteArray sizes;
        put32(sizes, e.crc);
        put32(sizes, static_cast<quint32>(e.packed));
        put32(sizes, static_cast<quint32>(e.size));
        const qint64 here = file.pos();
        // Seeks back to the CRC field at offset + 14, writes CRC, compressed and uncompressed size
        // in header order, then returns to the end so the next entry or the directory follows.
        return file.seek(static_cast<qint64>(e.offset) + 14) && write(sizes) && file.seek(here);
    }

    bool entry(const QByteArray& name, const QByteArray& content)
    {
        // The whole content goes in one add call marked last; && stops at the first failing step.
        return begin(name) && add(content.constData(), content.size(), true) && end();
    }

    bool directory()
    {
        // Offset of the central directory, recorded in the end record below.
        const quint64 start = static_cast<quint64>(file.pos());
        QByteArray d;
        // One central header per entry in write order, repeating the local header's values plus
        // the local header's offset.
        for (const Entry& e : entries) {
            put32(d, 0x02014b50);
            put16(d, 20);  // made by
            put16(d, 20);  // needed
            put16(d, 0);
            put16(d, 8);
            put16(d, dosTime);
            put16(d, dosDate);
            put32(d, e.crc);
            put32(d, static_cast<quint32>(e.packed));
            put32(d, static_cast<quint32>(e.size));
            put16(d, static_cast<quint32>(e.name.size()));
            put16(d, 0);  // extra
            put16(d, 0);  // comment
            put16(d, 0);  // disk
            put16(d, 0);  // internal attributes
            put32(d, 0);  // external attributes
            put32(d, static_cast<quint32>(e.offset));
            d += e.name;
        }
        const quint64 size = static_cast<quint64>(d.size());
        // Checked before the end record, which stores the directory's start and size as 32-bit
        // fields.
        if (start > ZipLimit || start + size > ZipLimit) {
            tooLarge = true;
            return false;
        }
        put32(d, 0x06054b50);  // end of central directory
        put16(d, 0);
        put16(d, 0);
        // Entry count on this disk and in total; both are the same since there is one disk.
        put16(d, static_cast<quint32>(entries.size()));
        put16(d, static_cast<quint32>(entries.size()));
        put32(d, static_cast<quint32>(size));
        put32(d, static_cast<quint32>(start));
        put16(d, 0);
        return write(d);
    }
};

XlsxSheet::XlsxSheet(const QString& path, std::vector<double> columnWidths)
    : path_(path), widths_(std::move(columnWidths)), zip_(std::make_unique<Zip>())
{
    zip_->file.setFileName(path);
    if (!zip_->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ExportError(
            QStringLiteral("Cannot create \"%1\": %2").arg(path, zip_->file.errorString()).toStdString());
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    // DOS dates count years from 1980 in seven bits, so earlier years are clamped to 1980.
    zip_->dosDate = static_cast<quint16>(((std::max(date.year(), 1980) - 1980) << 9) | (date.month() << 5) | date.day());
    // DOS time has two-second resolution. Example: 13:45:31 becomes (13 << 11) | (45 << 5) | 15.
    zip_->dosTime = static_cast<quint16>((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));

    // The fixed parts are written as complete entries first; the sheet entry is left open last so
    // rows can stream into it. The first failure stops the chain.
    const bool ok = zip_->entry("[Content_Types].xml", QByteArray(XmlHead) + ContentTypes) &&
                    zip_->entry("_rels/.rels", QByteArray(XmlHead) + PackageRels) &&
                    zip_->entry("docProps/app.xml", QByteArray(XmlHead) + AppProperties) &&
                    zip_->entry("docProps/core.xml", QByteArray(XmlHead) + coreProperties()) &&
                    zip_->entry("xl/_rels/workbook.xml.rels", QByteArray(XmlHead) + WorkbookRels) &&
                    zip_->entry("xl/workbook.xml", QByteArray(XmlHead) + Workbook) &&
                    zip_->entry("xl/styles.xml", QByteArray(XmlHead) + Styles) &&
                    zip_->begin("xl/worksheets/sheet1.xml");
    if (!ok)
        fail(zipError());

    // The extra 64 KiB lets the row that crosses ChunkBytes fit without regrowing; flushSheet
    // keeps this room with resize(0).
    xml_.reserve(ChunkBytes + 64 * 1024);
    xml_ += XmlHead;
    xml_ += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
            "<sheetFormatPr defaultRowHeight=\"15\"/>";
    if (!widths_.empty()) {
        xml_ += "<cols>";
        for (size_t c = 0; c < widths_.size(); ++c) {
            const QByteArray n = QByteArray::number(static_cast<qulonglong>(c + 1));
            // One col element per column, 1-based, with min equal to max and the width converted
            // by storedWidth.
            xml_ += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" +
                    QByteArray::number(storedWidth(widths_[c]), 'g', 12) + "\" customWidth=\"1\"/>";
        }
        xml_ += "</cols>";
    }
    xml_ += "<sheetData>";
}

XlsxSheet::~XlsxSheet() = default;

void XlsxSheet::addRow(const QStringView* cells, int count, bool bold)
{
    // zip_->open is cleared by end() in finish, so rows after finish throw.
    if (!zip_->open)
        fail(QStringLiteral("the sheet is already finished"));
    // Row numbers are 1-based and also name every cell of the row, e.g. "C5".
    ++rows_;
    const QByteArray r = QByteArray::number(rows_);
    xml_ += "<row r=\"" + r + "\">";
    for (int c = 0; c < count; ++c) {
        const QStringView text = cells[c];
        // Empty cells are left out; each written cell carries its own column letter, so later
        // cells still land in their columns.
        if (text.isEmpty())
            continue;
        xml_ += "<c r=\"";
        appendColumnName(xml_, c);
        xml_ += r;
        // s="1" picks the bold cellXfs entry of Styles. Inline strings store every cell as text
        // without a shared-strings part.
        xml_ += bold ? "\" s=\"1\" t=\"inlineStr\"><is><t" : "\" t=\"inlineStr\"><is><t";
        // front and back are safe here because empty texts were skipped above.
        if (isBlank(text.front()) || isBlank(text.back()))
            xml_ += " xml:space=\"preserve\"";
        xml_ += '>';
        appendEscaped(xml_, text);
        xml_ += "</t></is></c>";
    }
    xml_ += "</row>";
    // Compresses in chunks rather than per row; smaller remainders wait for the next row or for
    // finish.
    if (xml_.size() >= ChunkBytes)
        flushSheet(false);
}

void XlsxSheet::flushSheet(bool last)
{
    if (!zip_->add(xml_.constData(), xml_.size(), last))
        fail(zipError());
    xml_.resize(0);  // keeps the reserved room (clear() would free it and regrow it each chunk)
}

QString XlsxSheet::zipError() const
{
    // tooLarge is set only by the size checks in Zip, so any other failure reports the file's
    // error text.
    return zip_->tooLarge ? QStringLiteral("the sheet is larger than an xlsx file without zip64 can hold (4 GiB)")
                          : zip_->file.errorString();
}

void XlsxSheet::finish()
{
    // Closes sheetData and the worksheet; flushSheet(true) then ends the deflate stream, and only
    // after that can end() patch the sizes and directory() follow.
    xml_ += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
            "footer=\"0.3\"/></worksheet>";
    flushSheet(true);
    if (!zip_->end() || !zip_->directory())
        fail(zipError());
    if (!zip_->file.flush())
        fail(zip_->file.errorString());
    zip_->file.close();
}

void XlsxSheet::fail(const QString& why)
{
    // Every failure, whether of the zip, the file or a call after finish, reaches the caller as an
    // ExportError naming the file.
    throw ExportError(QStringLiteral("Cannot write \"%1\": %2").arg(path_, why).toStdString());
}

} // namespace qu
