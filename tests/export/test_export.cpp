// Export writers and the export job. Files are read back by independent readers
// (openpyxl, Python's csv module, vobject) run by /usr/bin/python3.
#include "export/exportformats.h"
#include "export/exportjob.h"
#include "export/textformats.h"
#include "records/sqlconn.h"
#include "records/store.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using qu::ExportFormat;
using qu::ExportJob;
using qu::MerchantRecord;

// A record with the characters that break naive writers: Chinese, double quotes,
// commas, semicolons, backslashes, line breaks. Single quotes only where the store
// keeps them (it removes them from title, address and keyword).
MerchantRecord sample(int i)
{
    MerchantRecord r;
    switch (i % 4) {
    case 0: r.title = QStringLiteral("老北京\"铜锅\"涮肉,第%1家\n二楼").arg(i); break;
    case 1: r.title = QStringLiteral("Café;%1\\分店").arg(i); break;
    case 2: r.title = QStringLiteral("%1").arg(i); break;
    default: r.title = QStringLiteral("很长的商户名称用来测试折行很长的商户名称用来测试折行很长的商户名称%1").arg(i);
    }
    r.mobile = i % 3 == 0 ? QString() : QStringLiteral("138%1 139%1").arg(i, 8, 10, QLatin1Char('0'));
    r.phone = i % 5 == 0 ? QString() : QStringLiteral("010-%1 400-123-4567-8").arg(20000000 + i);
    r.address = QStringLiteral("朝阳区\"建国路\";%1号,B座").arg(i);
    r.url = QStringLiteral("https://www.localhost/shop/%1?a=1,2").arg(i);
    r.city = QStringLiteral("北京");
    r.keyword = QStringLiteral("火锅,烧烤");
    return r;
}

QStringList values(const MerchantRecord& r, const QString& prefix)
{
    return {prefix + r.title, r.mobile, r.phone, r.address, r.city, r.keyword, r.url};
}

QString dir(const QString& name)
{
    const QString path = QDir(qu::test::workDir()).filePath(name);
    QDir().mkpath(path);
    return path;
}

// A store with `count` sample rows.
qu::DBconn storeWith(const QString& name, int count)
{
    qu::DBconn db(QDir(qu::test::workDir()).filePath(name));
    db.initDB();
    std::vector<MerchantRecord> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(sample(i));
    EXPECT_EQ(db.addRows(rows), count);
    return db;
}

// The files as the independent reader sees them: one JSON object per file.
QJsonArray readBack(const QString& kind, const QStringList& files)
{
    const QString out = QDir(qu::test::workDir()).filePath(kind + "-readback.json");
    QProcess python;
    python.start("/usr/bin/python3", QStringList{QUILLON_READBACK_SCRIPT, kind, out} + files);
    EXPECT_TRUE(python.waitForFinished(300000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile f(out);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).array();
}

QStringList strings(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& s : v.toArray())
        out << s.toString();
    return out;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(ExportText, CsvQuotingFollowsRfc4180)
{
    struct Case {
        QStringList fields;
        QByteArray expected;
    };
    const Case cases[] = {
        {{"a", "", "b c"}, "a,,b c\r\n"},
        {{"x,y"}, "\"x,y\"\r\n"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
        {{"line1\nline2", "cr\r"}, "\"line1\nline2\",\"cr\r\"\r\n"},
        {{QStringLiteral("中文"), "it's"}, QStringLiteral("中文,it's\r\n").toUtf8()},
        // A surrogate without its pair (text that went through no repair) becomes the
        // replacement character, also beside a quote; a pair stays whole.
        {{QString(QChar(0xDC00)) + "a", QString(QChar(0xD800)) + "\"", QStringLiteral("😀")},
         "\xEF\xBF\xBD" "a,\"\xEF\xBF\xBD\"\"\",\xF0\x9F\x98\x80\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qu::csvRecord(c.fields), c.expected) << c.fields.join('|').toStdString();
}

// The Excel writer's cells as openpyxl reads them: XML's special characters, blanks at
// either end, tab and line feed kept; other controls written as Excel's _xHHHH_ escapes
// (openpyxl shows them as written; Excel turns them back), an underscore that would read
// as an escape escaped itself; NUL and U+FFFF left out; empty texts leave the cell
// empty; texts over Excel's 32767 characters cut; bold header, column widths, a sound
// archive.
TEST(ExportText, XlsxCellsKeepEveryCharacter)
{
    const QString path = dir("out-xlsxcells") + "/cells.xlsx";
    const QString longText = QString(40000, QChar(u'长'));
    MerchantRecord r;
    r.title = QString::fromUtf16(u"a & b <c> \"d\" 'e' 火锅");
    r.mobile = QStringLiteral(" 13800000001 ");
    r.address = QStringLiteral("tab\tand\nline\r\nend");
    r.city = QString::fromUtf16(u"nul\u0000 x\u0001 y\uFFFF", 10);
    r.keyword = QStringLiteral("_x0041_ and _x12_");
    r.url = longText;
    {
        auto writer = qu::openRowWriter(ExportFormat::Excel, path);
        writer->writeRow(r);
        writer->finish();
    }
    const QJsonObject book = readBack("xlsx-cells", {path})[0].toObject();
    EXPECT_TRUE(book["zipError"].isNull()) << book["zipError"].toString().toStdString();
    const QJsonArray rows = book["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(strings(rows[0]), qu::exportColumnHeaders());
    const QJsonArray cells = rows[1].toArray();
    ASSERT_EQ(cells.size(), 7);
    EXPECT_EQ(cells[0].toString(), QString::fromUtf16(u"a & b <c> \"d\" 'e' 火锅"));
    EXPECT_EQ(cells[1].toString(), " 13800000001 ");
    EXPECT_TRUE(cells[2].isNull());  // empty phone: no cell
    EXPECT_EQ(cells[3].toString(), "tab\tand\nline_x000D_\nend");
    EXPECT_EQ(cells[4].toString(), "nul x_x0001_ y");
    EXPECT_EQ(cells[5].toString(), "_x005F_x0041_ and _x12_");
    EXPECT_EQ(cells[6].toString(), longText.left(32767));
    EXPECT_EQ(book["bold"].toArray(), QJsonArray({true, true, true, true, true, true, true}));
    EXPECT_EQ(book["widths"].toArray()[0].toDouble(), 40.7109375);
    EXPECT_EQ(book["widths"].toArray()[4].toDouble(), 10.7109375);
}

TEST(ExportText, VCardEscapingAndFolding)
{
    EXPECT_EQ(qu::vcardEscape("a\\b,c;d\r\ne\rf\ng"), "a\\\\b\\,c\\;d\\ne\\nf\\ng");

    // 3-octet characters: a fold point inside a character must move before it.
    const QByteArray line = "NOTE:" + QStringLiteral("汉").repeated(60).toUtf8() + "x";
    const QByteArray folded = qu::vcardFold(line);
    ASSERT_TRUE(folded.endsWith("\r\n"));
    const QList<QByteArray> lines = folded.chopped(2).split('\n');
    ASSERT_GT(lines.size(), 2);
    QByteArray unfolded;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray l = lines[i];
        if (i + 1 < lines.size()) {
            ASSERT_TRUE(l.endsWith('\r'));
            l.chop(1);
        }
        EXPECT_LE(l.size(), 75);
        if (i > 0) {
            ASSERT_TRUE(l.startsWith(' '));
            l.remove(0, 1);
        }
        EXPECT_EQ(QString::fromUtf8(l).toUtf8(), l) << "line " << i << " splits a character";
        unfolded += l;
    }
    EXPECT_EQ(unfolded, line);
    EXPECT_EQ(qu::vcardFold("FN:short"), "FN:short\r\n");
    EXPECT_EQ(qu::vcardFold(QByteArray(75, 'a')), QByteArray(75, 'a') + "\r\n");

    // Not UTF-8: 80 continuation bytes leave no character start to fold before. The
    // fold cuts at the full width instead of looping for ever.
    const QByteArray continuation(80, '\x80');
    EXPECT_EQ(qu::vcardFold(continuation), QByteArray(75, '\x80') + "\r\n " + QByteArray(5, '\x80') + "\r\n");
}

// Each number of the landlines column its own WORK line, also for texts stored by
// earlier versions.
TEST(ExportText, VCardGivesEachLandlineItsOwnLine)
{
    struct Case {
        const char* what;
        QString phone;
        QList<QByteArray> lines;
    };
    const Case cases[] = {
        {"two landlines", "0592-1234567 010-12345678-8001",
         {"TEL;TYPE=WORK:0592-1234567", "TEL;TYPE=WORK:010-12345678-8001"}},
        {"service number", "400-123-4567", {"TEL;TYPE=WORK:400-123-4567"}},
        {"earlier form with a blank inside", "0571-8888 8888", {"TEL;TYPE=WORK:0571-88888888"}},
        {"earlier form in parentheses", "(0592)1234567 95555", {"TEL;TYPE=WORK:0592-1234567", "TEL;TYPE=WORK:95555"}},
        {"no number in it", "N/A", {"TEL;TYPE=WORK:N/A"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        MerchantRecord r;
        r.title = QStringLiteral("店");
        r.mobile = QStringLiteral("13812345678 13912345678");
        r.phone = c.phone;
        QList<QByteArray> work, cell;
        for (const QByteArray& line : qu::vcardEntry(r).split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.startsWith("TEL;TYPE=WORK"))
                work << l;
            if (l.startsWith("TEL;TYPE=CELL"))
                cell << l;
        }
        EXPECT_EQ(work, c.lines) << c.what;
        EXPECT_EQ(cell, (QList<QByteArray>{"TEL;TYPE=CELL:13812345678", "TEL;TYPE=CELL:13912345678"})) << c.what;
    }
}

// The main export path: 45000 rows at 20000 per file in every format, read back by
// independent readers, all values and the title prefix intact.
TEST(ExportJob, SplitsIntoFilesAndRoundTripsEveryFormat)
{
    constexpr int Total = 45000;
    qu::DBconn db = storeWith("big.db", Total);
    const QString prefix = QStringLiteral("【前缀】");
    const std::vector<MerchantRecord> stored = db.readRows(0, Total);
    ASSERT_EQ(int(stored.size()), Total);

    // Every format of the table; the reader script must know a new one.
    for (const qu::ExportFormatInfo& info : qu::exportFormats()) {
        const QByteArray extension = info.extension.toUtf8();
        const struct {
            ExportFormat format;
            const char* kind;
        } f{info.format, extension.constData()};
        const QString folder = dir(QStringLiteral("out-%1").arg(f.kind));
        qu::ExportOptions options;
        options.format = f.format;
        options.rowsPerFile = 20000;
        options.titlePrefix = prefix;
        options.basePath = folder + "/商户";
        qint64 lastDone = 0;
        int calls = 0;
        const ExportJob::Result result = ExportJob(db, options).run([&](qint64 done, qint64 total) {
            EXPECT_EQ(total, Total);
            EXPECT_GT(done, lastDone);
            lastDone = done;
            ++calls;
            return true;
        });
        ASSERT_EQ(result.outcome, ExportJob::Outcome::Written) << f.kind;
        EXPECT_EQ(result.rows, Total);
        EXPECT_EQ(lastDone, Total);
        EXPECT_GT(calls, 3);
        const QStringList expectedNames{folder + "/商户_1." + f.kind, folder + "/商户_2." + f.kind,
                                        folder + "/商户_3." + f.kind};
        ASSERT_EQ(result.files, expectedNames);
        // Only the final files remain: no temporary files left behind.
        EXPECT_EQ(entries(folder), (QStringList{QStringLiteral("商户_1.") + f.kind, QStringLiteral("商户_2.") + f.kind,
                                                QStringLiteral("商户_3.") + f.kind}));

        const QJsonArray files = readBack(f.kind, result.files);
        ASSERT_EQ(files.size(), 3);
        const int sizes[] = {20000, 20000, 5000};
        int index = 0;
        for (int file = 0; file < 3; ++file) {
            const QJsonObject content = files[file].toObject();
            if (!content["header"].isNull()) {
                EXPECT_EQ(strings(content["header"]), qu::exportColumnHeaders()) << f.kind;
            }
            const QJsonArray rows = content["rows"].toArray();
            ASSERT_EQ(rows.size(), sizes[file]) << f.kind << " file " << file + 1;
            int mismatches = 0;
            for (const QJsonValue& row : rows) {
                const QStringList expected = values(stored[size_t(index)], prefix);
                if (strings(row) != expected && ++mismatches <= 3)
                    ADD_FAILURE() << f.kind << " row " << index << ":\n got  "
                                  << strings(row).join('|').toStdString() << "\n want " << expected.join('|').toStdString();
                ++index;
            }
            EXPECT_EQ(mismatches, 0) << f.kind << " file " << file + 1;
        }
    }
}

// Characters an Excel sheet cannot carry, in rows a store of an earlier version may hold
// (intake drops them now): U+FFFE and U+FFFF made sheet1.xml not well-formed, so every row
// of the file was lost; a NUL cut the cell. The writer drops them and keeps the rest.
TEST(ExportJob, ExcelDropsCharactersXmlCannotCarry)
{
    const QChar nul(u'\0');
    MerchantRecord bad = sample(2);
    bad.title = QStringLiteral("前") + QChar(0xFFFE) + QStringLiteral("中") + QChar(0xFFFF) + QStringLiteral("后");
    bad.address = QStringLiteral("路") + nul + QStringLiteral("1号") + nul;
    qu::DBconn db(QDir(qu::test::workDir()).filePath("nonchars.db"));
    db.initDB();
    ASSERT_EQ(db.addRows({sample(1), bad, sample(3)}), 3);

    qu::ExportOptions options;
    options.format = ExportFormat::Excel;
    options.basePath = dir("out-nonchars") + "/x";
    const ExportJob::Result result = ExportJob(db, options).run();
    ASSERT_EQ(result.files.size(), 1);
    const QJsonArray files = readBack("xlsx", result.files);
    ASSERT_EQ(files.size(), 1);
    const QJsonArray rows = files[0].toObject()["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    const QStringList row = strings(rows[1]);
    EXPECT_EQ(row[0], QStringLiteral("前中后"));
    EXPECT_EQ(row[3], QStringLiteral("路1号"));
    EXPECT_EQ(strings(rows[2]), values(sample(3), QString()));
}

TEST(ExportJob, CsvBytesStartWithBomHeaderAndCrlf)
{
    qu::DBconn db = storeWith("small.db", 3);
    const QString folder = dir("out-csvbytes");
    qu::ExportOptions options;
    options.format = ExportFormat::Csv;
    options.basePath = folder + "/x";
    const auto result = ExportJob(db, options).run();
    ASSERT_EQ(result.files, QStringList{folder + "/x_1.csv"});
    QFile f(result.files[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF" + QStringLiteral("标题名称,手机,座机,地址,城市,关键字,来源网址\r\n").toUtf8()));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
}

// The CSV export writes the store's own bytes; the file must be what encoding the rows
// as the store's read decodes them gives: a title that starts with a byte order mark
// keeps it, bytes that are not UTF-8 become replacement characters, a mobile of
// characters above U+007F (two UTF-8 bytes each) comes out plain.
TEST(ExportJob, CsvOfTheStoredBytesIsTheCsvOfTheDecodedRows)
{
    MerchantRecord bom = sample(0);
    bom.title = QChar(0xFEFF) + QStringLiteral("带标记的\"名称\"");
    MerchantRecord latin = sample(1);
    latin.mobile = QStringLiteral("café 138\u00FF");
    qu::DBconn db(QDir(qu::test::workDir()).filePath("utf8bytes.db"));
    db.initDB();
    ASSERT_EQ(db.addRows({bom, latin, sample(2), sample(3)}), 4);
    {
        qu::SqlConnection raw(db.path());
        // A cut multi-byte sequence and a lone continuation byte, and a text of bytes.
        raw.exec("UPDATE ditudata SET address = CAST(X'E4B8AD41E4B8FF80' AS TEXT) WHERE id = 3");
        raw.exec("UPDATE ditudata SET city = X'E58C97E4BAAC' WHERE id = 4");
    }
    const QString prefix = QStringLiteral("前缀,");
    QByteArray expected = "\xEF\xBB\xBF" + qu::csvRecord(qu::exportColumnHeaders());
    const std::vector<MerchantRecord> stored = db.readRows(0, 10);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_TRUE(stored[0].title.startsWith(QChar(0xFEFF)));
    EXPECT_EQ(stored[1].mobile, latin.mobile);
    EXPECT_TRUE(stored[2].address.contains(QChar(QChar::ReplacementCharacter)));
    EXPECT_EQ(stored[3].city, QStringLiteral("北京"));
    for (const MerchantRecord& r : stored)
        expected += qu::csvRecord(values(r, prefix));

    qu::ExportOptions options;
    options.format = ExportFormat::Csv;
    options.titlePrefix = prefix;
    options.pageRows = 3;
    options.basePath = dir("out-utf8bytes") + "/x";
    const auto result = ExportJob(db, options).run();
    ASSERT_EQ(result.files.size(), 1);
    QFile f(result.files[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
}

TEST(ExportJob, ExistingFilesAreReportedAndOnlyReplacedWhenAsked)
{
    qu::DBconn db = storeWith("exist.db", 25);
    const QString folder = dir("out-exist");
    {
        QFile f(folder + "/a_2.csv");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    qu::ExportOptions options;
    options.format = ExportFormat::Csv;
    options.rowsPerFile = 10;
    options.basePath = folder + "/a";
    const auto refused = ExportJob(db, options).run();
    EXPECT_EQ(refused.outcome, ExportJob::Outcome::WouldOverwrite);
    EXPECT_EQ(refused.files, QStringList{folder + "/a_2.csv"});
    EXPECT_EQ(entries(folder), QStringList{"a_2.csv"});

    options.overwrite = true;
    const auto written = ExportJob(db, options).run();
    EXPECT_EQ(written.outcome, ExportJob::Outcome::Written);
    EXPECT_EQ(entries(folder), (QStringList{"a_1.csv", "a_2.csv", "a_3.csv"}));
    const QJsonArray back = readBack("csv", written.files);
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[1].toObject()["rows"].toArray().size(), 10);
    EXPECT_EQ(back[2].toObject()["rows"].toArray().size(), 5);
}

// An earlier export under the same base name with more files: its surplus files are
// reported with the ones to be replaced, and removed by the export that replaces them.
// Other files that only look alike stay.
TEST(ExportJob, EarlierLongerExportIsReportedAndRemoved)
{
    qu::DBconn db = storeWith("earlier.db", 25);
    const QString folder = dir("out-earlier");
    const QStringList others{"a_0.csv", "a_05.csv", "a_x.csv", "a_6.xlsx", "b_6.csv", "a_6.csv.bak", "a_.csv", "xa_6.csv"};
    for (const QString& name : QStringList{"a_1.csv", "a_2.csv", "a_3.csv", "a_4.csv", "a_12.csv"} + others) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    qu::ExportOptions options;
    options.format = ExportFormat::Csv;
    options.rowsPerFile = 10;
    options.basePath = folder + "/a";
    EXPECT_EQ(ExportJob::earlierFiles(options.basePath, options.format, 3),
              (QStringList{folder + "/a_4.csv", folder + "/a_12.csv"}));

    const auto refused = ExportJob(db, options).run();
    EXPECT_EQ(refused.outcome, ExportJob::Outcome::WouldOverwrite);
    EXPECT_EQ(refused.files, (QStringList{folder + "/a_1.csv", folder + "/a_2.csv", folder + "/a_3.csv"}));
    EXPECT_EQ(refused.earlier, (QStringList{folder + "/a_4.csv", folder + "/a_12.csv"}));
    EXPECT_EQ(entries(folder).size(), 5 + others.size());

    options.overwrite = true;
    const auto written = ExportJob(db, options).run();
    EXPECT_EQ(written.outcome, ExportJob::Outcome::Written);
    EXPECT_EQ(written.replaced, refused.files);
    EXPECT_EQ(written.earlier, refused.earlier);
    QStringList expected = QStringList{"a_1.csv", "a_2.csv", "a_3.csv"} + others;
    expected.sort();
    EXPECT_EQ(entries(folder), expected);

    // Only surplus files exist (no name of the new export): asked all the same.
    QFile stray(folder + "/a_9.csv");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    options.overwrite = false;
    options.rowsPerFile = 100;
    QFile::remove(folder + "/a_1.csv");
    const auto asked = ExportJob(db, options).run();
    EXPECT_EQ(asked.outcome, ExportJob::Outcome::WouldOverwrite);
    EXPECT_TRUE(asked.files.isEmpty());
    EXPECT_EQ(asked.earlier, (QStringList{folder + "/a_2.csv", folder + "/a_3.csv", folder + "/a_9.csv"}));
}

// Folder and base names are used as typed, percent signs and all.
TEST(ExportJob, FileNamesKeepPercentSigns)
{
    EXPECT_EQ(ExportJob::fileNames("/tmp/C%2B%2B/x%1", ExportFormat::Excel, 3, 2),
              (QStringList{"/tmp/C%2B%2B/x%1_1.xlsx", "/tmp/C%2B%2B/x%1_2.xlsx"}));
    qu::DBconn db = storeWith("percent.db", 3);
    const QString folder = dir("out-%2B%1");
    qu::ExportOptions options;
    options.format = ExportFormat::Csv;
    options.basePath = folder + "/%3";
    const auto result = ExportJob(db, options).run();
    EXPECT_EQ(result.files, QStringList{folder + "/%3_1.csv"});
    EXPECT_EQ(entries(folder), QStringList{"%3_1.csv"});
}

// The rows are those stored when the export starts. Rows deleted while it runs (the
// store cleared from the main window) before it wrote them fail it without a file; rows
// added meanwhile wait for the next export.
TEST(ExportJob, RowsDeletedDuringTheExportFailIt)
{
    struct Case {
        const char* what;
        const char* sql;  // run at the first progress report
        bool fails;
    };
    const Case cases[] = {
        {"store cleared", "DELETE FROM ditudata", true},
        {"later rows deleted", "DELETE FROM ditudata WHERE id > 2500", true},
        {"rows already written deleted", "DELETE FROM ditudata WHERE id <= 10", false},
        {"rows added", "INSERT INTO ditudata(title,mobile) VALUES('new','')", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        qu::DBconn db = storeWith(QStringLiteral("during%1.db").arg(++n), 5000);
        const QString folder = dir(QStringLiteral("out-during%1").arg(n));
        qu::ExportOptions options;
        options.format = ExportFormat::Csv;
        options.rowsPerFile = 1000;
        options.pageRows = 500;
        options.basePath = folder + "/d";
        bool changed = false;
        const auto change = [&](qint64, qint64) {
            if (!changed) {
                qu::SqlConnection(db.path()).exec(QString::fromLatin1(c.sql));
                changed = true;
            }
            return true;
        };
        if (c.fails) {
            try {
                ExportJob(db, options).run(change);
                ADD_FAILURE() << c.what << ": no failure";
            } catch (const qu::ExportError& e) {
                EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("没有写入任何文件")), -1) << e.what();
            }
            EXPECT_TRUE(entries(folder).isEmpty()) << c.what;
        } else {
            const auto result = ExportJob(db, options).run(change);
            EXPECT_EQ(result.rows, 5000) << c.what;
            EXPECT_EQ(result.files.size(), 5) << c.what;
        }
    }
}

// Cancelled and failed exports leave no file behind, neither final nor temporary,
// and keep an existing file as it was.
TEST(ExportJob, CancelOrFailureLeavesNothingBehind)
{
    qu::DBconn db = storeWith("cancel.db", 5000);
    for (ExportFormat format : {ExportFormat::Excel, ExportFormat::Csv, ExportFormat::VCard}) {
        const QString folder = dir("out-cancel-" + qu::exportExtension(format));
        qu::ExportOptions options;
        options.format = format;
        options.rowsPerFile = 1000;
        options.pageRows = 500;
        options.basePath = folder + "/c";
        qint64 seen = 0;
        const auto result = ExportJob(db, options).run([&](qint64 done, qint64) {
            seen = done;
            return done < 2500;  // cancel in the middle of the third file
        });
        EXPECT_EQ(result.outcome, ExportJob::Outcome::Cancelled);
        EXPECT_EQ(seen, 2500);
        EXPECT_TRUE(entries(folder).isEmpty()) << entries(folder).join(' ').toStdString();
    }

    // A stored row the store cannot read (bad mobile) in the second file: the first,
    // already complete, file is dropped too, and the old file stays.
    {
        qu::SqlConnection raw(db.path());
        raw.exec("INSERT INTO ditudata(title,mobile) VALUES('bad','ZZ')");
        raw.exec("INSERT INTO ditudata(title,mobile) VALUES('after','')");
    }
    const QString folder = dir("out-fail");
    {
        QFile f(folder + "/f_1.csv");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    qu::ExportOptions options;
    options.format = ExportFormat::Csv;
    options.rowsPerFile = 4000;
    options.overwrite = true;
    options.basePath = folder + "/f";
    EXPECT_THROW(ExportJob(db, options).run(), qu::BadRowError);
    EXPECT_EQ(entries(folder), QStringList{"f_1.csv"});
    QFile old(folder + "/f_1.csv");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");

    options.basePath = folder + "/missing/f";
    EXPECT_THROW(ExportJob(db, options).run(), qu::ExportError);
}

// Rows the store cannot deliver fail the export unless it is asked to pass over them:
// then every other row is written, in order, the passed-over ids are listed, and a file
// name the shorter export no longer uses (here from an earlier export) is not left over.
TEST(ExportJob, SkipBadRowsWritesTheOthersAndListsTheSkipped)
{
    qu::DBconn db = storeWith("skip.db", 25);
    {
        qu::SqlConnection raw(db.path());
        raw.exec("UPDATE ditudata SET mobile = 'ZZ' WHERE id = 5 OR id BETWEEN 12 AND 16");
    }
    const QString folder = dir("out-skip");
    for (const char* name : {"s_1.csv", "s_3.csv"}) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    qu::ExportOptions options;
    options.format = ExportFormat::Csv;
    options.rowsPerFile = 10;
    options.pageRows = 4;
    options.overwrite = true;
    options.basePath = folder + "/s";
    try {
        ExportJob(db, options).run();
        ADD_FAILURE() << "a bad row must fail the export";
    } catch (const qu::BadRowError& e) {
        EXPECT_EQ(e.rows().ids, QList<qint64>{5});
        EXPECT_EQ(e.rows().column, "mobile");
    }
    EXPECT_EQ(entries(folder), (QStringList{"s_1.csv", "s_3.csv"}));

    options.skipBadRows = true;
    const auto result = ExportJob(db, options).run();
    ASSERT_EQ(result.outcome, ExportJob::Outcome::Written);
    EXPECT_EQ(result.rows, 19);
    EXPECT_EQ(qu::badRowIdText(result.skipped), "5, 12-16");
    EXPECT_EQ(result.files, (QStringList{folder + "/s_1.csv", folder + "/s_2.csv"}));
    EXPECT_EQ(entries(folder), (QStringList{"s_1.csv", "s_2.csv"}));
    const QJsonArray files = readBack("csv", result.files);
    ASSERT_EQ(files.size(), 2);
    QList<QStringList> rows;
    for (const QJsonValue& file : files) {
        for (const QJsonValue& row : file.toObject()["rows"].toArray())
            rows << strings(row);
    }
    QList<QStringList> expected;
    for (int id = 1; id <= 25; ++id) {
        if (id != 5 && (id < 12 || id > 16))
            expected << values(sample(id - 1), QString());
    }
    EXPECT_EQ(rows, expected);
}

TEST(ExportJob, BadOptionsAndEmptyStore)
{
    qu::DBconn empty = storeWith("empty.db", 0);
    qu::ExportOptions options;
    options.basePath = dir("out-empty") + "/e";
    const auto result = ExportJob(empty, options).run();
    EXPECT_EQ(result.outcome, ExportJob::Outcome::Written);
    EXPECT_TRUE(result.files.isEmpty());
    EXPECT_TRUE(entries(dir("out-empty")).isEmpty());

    for (qint64 rows : {qint64(0), qint64(-5), qint64(1048576)}) {
        options.rowsPerFile = rows;
        EXPECT_THROW(ExportJob(empty, options).run(), qu::ExportError) << rows;
    }
    options.format = ExportFormat::Csv;
    options.rowsPerFile = 2000000;
    EXPECT_NO_THROW(ExportJob(empty, options).run());

    // The largest rows-per-file a CSV export takes still names one file for its rows.
    options.rowsPerFile = ExportJob::maxRowsPerFile(ExportFormat::Csv);
    options.basePath = dir("out-one") + "/one";
    qu::DBconn three = storeWith("three.db", 3);
    const auto one = ExportJob(three, options).run();
    EXPECT_EQ(one.rows, 3);
    EXPECT_EQ(one.files, QStringList{dir("out-one") + "/one_1.csv"});
}

} // namespace
