#pragma once
// Byte-level encoding of CSV records and vCard entries, kept apart from the file
// writers so they can be checked directly.
#include "records/merchantrecord.h"

#include <QByteArray>
#include <QStringList>
#include <QStringView>
#include <string_view>

namespace qu {

// One CSV record (RFC 4180) in UTF-8 with its CRLF: a field is quoted when it holds a
// comma, a double quote, CR or LF, and its quotes are doubled.
QByteArray csvRecord(const QStringList& fields);

// Appends one field of such a record to `out` (no separator, no line end): UTF-8,
// quoted by the same rule.
void appendCsvField(QByteArray& out, QStringView field);

// The same field written at `out`, which must have room for csvFieldMaxBytes(field)
// bytes; returns the end of what was written. For writers that encode many records
// straight into one buffer.
qsizetype csvFieldMaxBytes(QStringView field);
char* writeCsvField(char* out, QStringView field);
// The same for a field that is UTF-8 already, copied as it is; room for
// csvUtf8FieldMaxBytes(field) bytes.
size_t csvUtf8FieldMaxBytes(std::string_view field);
char* writeCsvUtf8Field(char* out, std::string_view field);

// Appends the UTF-8 form of `text` to `out` without an intermediate array.
void appendUtf8(QByteArray& out, QStringView text);

// vCard 3.0 text-value escaping: backslash, comma, semicolon, and line breaks (CRLF,
// CR or LF) as \n.
QString vcardEscape(const QString& value);

// Folds one content line (UTF-8, without line end) into lines of at most 75 octets,
// continuation lines starting with a blank, never splitting a UTF-8 sequence. Every
// line ends in CRLF. Bytes that are not UTF-8 (a run of continuation bytes filling a
// whole line) are cut at the full width.
QByteArray vcardFold(const QByteArray& line);

// The numbers of a landlines column, one entry each: read with the phone normaliser, so
// rows stored by earlier versions ("0571-8888 8888", "(0592)1234567") split right too.
// A text with no number in it stays one entry.
QStringList landlineList(const QString& phone);

// One vCard 3.0 entry for the record, folded, CRLF line ends: each mobile its own
// TEL;TYPE=CELL line, each landline its own TEL;TYPE=WORK line.
QByteArray vcardEntry(const MerchantRecord& record);

} // namespace qu
