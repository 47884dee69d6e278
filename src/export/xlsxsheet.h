#pragma once
// XlsxSheet: a workbook of one sheet (xlsx) written as a stream. Each row goes straight
// into the compressed sheet part, so memory stays flat for any number of rows and no
// temporary file is needed; the sheet is complete only after finish().
//
// Every cell is text (an inline string), so phone numbers keep their leading zeros and
// nothing is taken for a number, a date or a formula. Empty texts leave their cell
// empty. Characters XML cannot hold (controls other than tab and line feed) are written
// as Excel's _xHHHH_ escapes; texts with leading or trailing blanks keep them. Rows
// marked bold use a bold font. Column widths are in Excel's character units.
//
// The package: content types, relationships, document properties, workbook, styles and
// the sheet, in a zip archive (deflate at a fast level) without zip64 extensions, so the
// sheet's XML must stay below 4 GiB: about 1 million rows of 4 KB each. finish() fails
// past that instead of writing a broken file.
//
// zlib underneath; this header does not expose it. Failures throw ExportError.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

namespace qu {

class XlsxSheet {
public:
    // Creates (truncates) `path`; `columnWidths`: one width per column from A.
    XlsxSheet(const QString& path, std::vector<double> columnWidths);
    ~XlsxSheet();
    XlsxSheet(const XlsxSheet&) = delete;
    XlsxSheet& operator=(const XlsxSheet&) = delete;

    // Appends the next row (row 1 first); cells from column A.
    void addRow(const QStringView* cells, int count, bool bold = false);

    // Rows written so far.
    qint64 rows() const { return rows_; }

    // Completes the sheet and the package and closes the file.
    void finish();

private:
    struct Zip;

    void cell(int column, QStringView text, bool bold);
    void flushSheet(bool last);
    QString zipError() const;
    [[noreturn]] void fail(const QString& why);

    QString path_;
    std::vector<double> widths_;
    std::unique_ptr<Zip> zip_;
    QByteArray xml_;  // sheet XML not yet compressed
    qint64 rows_ = 0;
};

} // namespace qu
