// Export figures for 100 000 rows into each format: the writer alone (rows in memory)
// and the whole export job (paged store reads + writer + rename), against
// python3-xlsxwriter and Python's csv module writing the same rows in the same run.
#include "samplerows.h"
#include "export/exportjob.h"
#include "export/exportformats.h"
#include "records/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Rows = 100000;

qu::MerchantRecord row(int i) { return qu::bench::sampleRecord(i); }

double python(const char* kind, const QString& out)
{
    QProcess p;
    p.start("/usr/bin/python3", {QUILLON_PY_WRITERS, kind, out, QString::number(Rows)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::printf("  python %s failed: %s\n", kind, p.readAllStandardError().constData());
        return 0;
    }
    return p.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::currentPath() + "/bench-export-XXXXXX");
    std::vector<qu::MerchantRecord> records;
    for (int i = 0; i < Rows; ++i)
        records.push_back(row(i));
    qu::DBconn db(dir.filePath("dwz.db"));
    db.initDB();
    db.addRows(records);

    std::printf("%d rows per format (rows/s; file size)\n", Rows);
    for (const qu::ExportFormatInfo& info : qu::exportFormats()) {
        const QByteArray extension = info.extension.toUtf8();
        const struct {
            qu::ExportFormat format;
            const char* kind;
        } f{info.format, extension.constData()};
        const QString path = dir.filePath(QStringLiteral("writer.%1").arg(f.kind));
        QElapsedTimer t;
        t.start();
        {
            auto writer = qu::openRowWriter(f.format, path);
            for (const auto& r : records)
                writer->writeRow(r);
            writer->finish();
        }
        const double writerS = t.nsecsElapsed() / 1e9;

        qu::ExportOptions options;
        options.format = f.format;
        options.rowsPerFile = Rows;
        options.basePath = dir.filePath(QStringLiteral("job-%1").arg(f.kind));
        t.restart();
        const auto result = qu::ExportJob(db, options).run();
        const double jobS = t.nsecsElapsed() / 1e9;
        std::printf("%-5s writer only: %9.0f rows/s   export job: %9.0f rows/s   %6.1f MB\n", f.kind, Rows / writerS,
                    Rows / jobS, QFileInfo(result.files.value(0)).size() / 1e6);
    }
    for (const char* kind : {"xlsx", "csv"}) {
        const QString out = dir.filePath(QStringLiteral("python.%1").arg(kind));
        const double s = python(kind, out);
        if (s > 0)
            std::printf("%-5s python reference (%s): %9.0f rows/s   %6.1f MB\n", kind,
                        kind == QByteArray("xlsx") ? "python3-xlsxwriter" : "csv module", Rows / s,
                        QFileInfo(out).size() / 1e6);
    }
    return 0;
}
