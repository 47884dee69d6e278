// Export figures:
//  1. the writers alone, 100 000 rows in memory per format, against python3-xlsxwriter
//     and Python's csv module writing the same rows (pywriters.py);
//  2. the whole export job from stores of 100 000 and 1 000 000 generated rows, CSV and
//     xlsx, each run in a child process of its own (so its peak resident memory is its
//     own), against Python reading the same store with sqlite3 into the csv module or
//     into python3-xlsxwriter (constant memory, strings_to_urls off; pyexport.py). The
//     CSV files of both must be byte for byte the same.
//     Where the program is built too: the whole command as a user runs it
//     (`quillon --export csv|xlsx` in a run folder whose dwz.db is that store), process
//     start to exit, against the same Python run.
// Printed ratios: 1M job time / 100k job time (linear reads give about 10), Python
// time / job time, peak RSS of the job at both sizes.
//  3. where Debian's libxlsxwriter-dev is installed: the same sheet written with
//     libxlsxwriter (constant memory, strings as the program writes them), as a writer
//     alone and as a whole job reading the store page by page, beside the program's own
//     xlsx writer.
//
// usage: bench_export [ROWS...]        (default 100000 1000000)
//   QUILLON_BENCH_STORES=DIR keeps the generated stores in DIR and reuses them.
//   bench_export --job csv|xlsx|xlsx-lib STORE OUTBASE   (the child: one export job)
#include "samplerows.h"
#include "export/exportjob.h"
#include "export/exportformats.h"
#include "export/rowwriter.h"
#include "records/store.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <optional>
#include <unistd.h>
#ifdef QUILLON_BENCH_LIBXLSXWRITER
#include <xlsxwriter.h>
#endif

namespace {

constexpr int WriterRows = 100000;

qu::MerchantRecord row(int i) { return qu::bench::sampleRecord(i); }

// Peak resident memory of this process (VmHWM; getrusage's maxrss would report the
// parent's peak in a child started by fork and exec).
long peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

#ifdef QUILLON_BENCH_LIBXLSXWRITER
// The program's sheet (bold header, seven text columns, the same widths) through
// libxlsxwriter in constant-memory mode.
class LibXlsxSheet {
public:
    explicit LibXlsxSheet(const QString& path)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        book_ = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        sheet_ = workbook_add_worksheet(book_, nullptr);
        bold_ = workbook_add_format(book_);
        format_set_bold(bold_);
        const double widths[] = {40, 28, 22, 50, 10, 12, 45};
        for (lxw_col_t c = 0; c < 7; ++c)
            worksheet_set_column(sheet_, c, c, widths[c], nullptr);
        const QStringList headers = qu::exportColumnHeaders();
        for (lxw_col_t c = 0; c < 7; ++c)
            worksheet_write_string(sheet_, 0, c, headers.at(c).toUtf8().constData(), bold_);
    }
    void add(const qu::MerchantRecord& r)
    {
        const QString* cells[] = {&r.title, &r.mobile, &r.phone, &r.address, &r.city, &r.keyword, &r.url};
        ++row_;
        for (lxw_col_t c = 0; c < 7; ++c) {
            cell_ = cells[c]->toUtf8();
            worksheet_write_string(sheet_, row_, c, cell_.constData(), nullptr);
        }
    }
    bool close() { return workbook_close(book_) == LXW_NO_ERROR; }

private:
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* bold_ = nullptr;
    lxw_row_t row_ = 0;
    QByteArray cell_;
};
#endif

// The child: one export job of the whole store into one file.
int runJob(const QString& kind, const QString& store, const QString& outBase)
{
    qu::DBconn db(store);
#ifdef QUILLON_BENCH_LIBXLSXWRITER
    if (kind == QLatin1String("xlsx-lib")) {
        QElapsedTimer t;
        t.start();
        LibXlsxSheet sheet(outBase + QStringLiteral("_1.xlsx"));
        std::optional<qint64> last;
        qint64 rows = 0;
        for (;;) {
            const qint64 n = db.visitRowsAfter(last, 10000, [&](qu::MerchantRecord& r) {
                sheet.add(r);
                last = r.id;
            });
            rows += n;
            if (n < 10000)
                break;
        }
        const bool ok = sheet.close();
        std::printf("%.6f %ld %lld\n", t.nsecsElapsed() / 1e9, peakRssKiB(), static_cast<long long>(rows));
        return ok && rows > 0 ? 0 : 1;
    }
#endif
    qu::ExportOptions options;
    options.format = kind == QLatin1String("csv") ? qu::ExportFormat::Csv : qu::ExportFormat::Excel;
    options.rowsPerFile = std::min<qint64>(qu::ExportJob::maxRowsPerFile(options.format), 1000000000);
    options.basePath = outBase;
    options.overwrite = true;
    QElapsedTimer t;
    t.start();
    const auto result = qu::ExportJob(db, options).run();
    std::printf("%.6f %ld %lld\n", t.nsecsElapsed() / 1e9, peakRssKiB(), static_cast<long long>(result.rows));
    return result.rows > 0 ? 0 : 1;
}

struct Run {
    double inside = 0;  // seconds reported by the process itself
    double wall = 0;    // seconds of the whole process, start to exit
    long rssKiB = 0;
    bool ok = false;
};

Run runProcess(const QString& program, const QStringList& args)
{
    Run r;
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(30 * 60 * 1000) || p.exitCode() != 0) {
        std::printf("  %s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return r;
    }
    r.wall = t.nsecsElapsed() / 1e9;
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() >= 2) {
        r.inside = f[0].toDouble();
        r.rssKiB = f[1].toLong();
        r.ok = true;
    }
    return r;
}

#ifdef QUILLON_EXE
// A run folder for the program (its executable, app/) in `dir`; its store is linked in
// by runCommand.
QString makeRunFolder(const QTemporaryDir& dir)
{
    const QString run = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(run + QStringLiteral("/app"));
    QFile::copy(QStringLiteral(QUILLON_EXE), run + QStringLiteral("/quillon"));
    QFile::setPermissions(run + QStringLiteral("/quillon"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QProcess warmUp;  // the copied executable read once, as Python's files are by its earlier runs
    warmUp.start(run + QStringLiteral("/quillon"), {QStringLiteral("--help")});
    warmUp.waitForFinished(60000);
    return run;
}

// `quillon --export kind` of `store` (hard-linked, or copied, as the run folder's
// dwz.db) into one file at `outBase`_1: the process's wall time.
Run runCommand(const QString& run, const QString& kind, const QString& store, const QString& outBase)
{
    const QString db = run + QStringLiteral("/dwz.db");
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(db + QLatin1String(suffix));
    if (::link(QFile::encodeName(store).constData(), QFile::encodeName(db).constData()) != 0)
        QFile::copy(store, db);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(run);
    Run r;
    QElapsedTimer t;
    t.start();
    p.start(run + QStringLiteral("/quillon"), {QStringLiteral("--export"), kind, QStringLiteral("--rows-per-file"),
                                               QStringLiteral("1000000"), QStringLiteral("--out"), outBase});
    if (!p.waitForFinished(30 * 60 * 1000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("  quillon --export %s failed: %s\n", qPrintable(kind), p.readAllStandardError().constData());
        return r;
    }
    r.wall = t.nsecsElapsed() / 1e9;
    r.ok = true;
    return r;
}
#endif

// A store of `rows` sample rows at `path`; reused when it already holds them.
void ensureStore(const QString& path, int rows)
{
    qu::DBconn db(path);
    if (QFileInfo::exists(path) && db.getTotalCountDitudata() == rows) {
        db.initDB();  // a kept store of an earlier build gets today's indexes before any run
        return;
    }
    QFile::remove(path);
    db.initDB();
    QElapsedTimer t;
    t.start();
    constexpr int Batch = 50000;
    for (int first = 0; first < rows; first += Batch) {
        std::vector<qu::MerchantRecord> batch;
        for (int i = first; i < std::min(rows, first + Batch); ++i)
            batch.push_back(row(i));
        db.addRows(batch);
    }
    std::printf("  (store of %d rows generated in %.1f s, %.0f MB)\n", rows, t.nsecsElapsed() / 1e9,
                QFileInfo(path).size() / 1e6);
}

QByteArray sha1(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(&f);
    return h.result().toHex();
}

double python(const char* kind, const QString& out)
{
    QProcess p;
    p.start("/usr/bin/python3", {QUILLON_PY_WRITERS, kind, out, QString::number(WriterRows)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::printf("  python %s failed: %s\n", kind, p.readAllStandardError().constData());
        return 0;
    }
    return p.readAllStandardOutput().trimmed().toDouble();
}

void writerFigures(const QTemporaryDir& dir)
{
    std::vector<qu::MerchantRecord> records;
    for (int i = 0; i < WriterRows; ++i)
        records.push_back(row(i));
    std::printf("writers alone, %d rows in memory (rows/s; file size)\n", WriterRows);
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
        std::printf("  %-5s writer: %9.0f rows/s   %6.1f MB\n", f.kind, WriterRows / (t.nsecsElapsed() / 1e9),
                    QFileInfo(path).size() / 1e6);
    }
#ifdef QUILLON_BENCH_LIBXLSXWRITER
    {
        const QString path = dir.filePath(QStringLiteral("libxlsxwriter.xlsx"));
        QElapsedTimer t;
        t.start();
        LibXlsxSheet sheet(path);
        for (const auto& r : records)
            sheet.add(r);
        sheet.close();
        std::printf("  xlsx  libxlsxwriter (constant memory): %9.0f rows/s   %6.1f MB\n",
                    WriterRows / (t.nsecsElapsed() / 1e9), QFileInfo(path).size() / 1e6);
    }
#endif
    for (const char* kind : {"xlsx", "csv"}) {
        const QString out = dir.filePath(QStringLiteral("python.%1").arg(kind));
        const double s = python(kind, out);
        if (s > 0)
            std::printf("  %-5s python (%s): %9.0f rows/s   %6.1f MB\n", kind,
                        kind == QByteArray("xlsx") ? "python3-xlsxwriter" : "csv module", WriterRows / s,
                        QFileInfo(out).size() / 1e6);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == QLatin1String("--job"))
        return runJob(args[1], args[2], args[3]);

    QList<int> sizes;
    for (const QString& a : args)
        sizes << a.toInt();
    if (sizes.isEmpty())
        sizes = {100000, 1000000};

    QTemporaryDir dir(QDir::currentPath() + "/bench-export-XXXXXX");
    writerFigures(dir);

    const QString storeDir = qEnvironmentVariable("QUILLON_BENCH_STORES", dir.path());
    QDir().mkpath(storeDir);
    std::map<std::pair<QString, int>, Run> jobs;
#ifdef QUILLON_EXE
    const QString run = makeRunFolder(dir);
#endif
    std::printf("whole export job from a store, one child process per run (wall s = process start to exit)\n");
    for (const int rows : sizes) {
        const QString store = QDir(storeDir).filePath(QStringLiteral("export-%1.db").arg(rows));
        ensureStore(store, rows);
        for (const QString& kind : {QStringLiteral("csv"), QStringLiteral("xlsx")}) {
            const QString base = dir.filePath(QStringLiteral("job-%1-%2").arg(rows).arg(kind));
            const Run job = runProcess(QCoreApplication::applicationFilePath(), {"--job", kind, store, base});
            const QString pyOut = dir.filePath(QStringLiteral("py-%1.%2").arg(rows).arg(kind));
            const Run py = runProcess("/usr/bin/python3", {QUILLON_PY_EXPORT, kind, store, pyOut});
            const QString jobOut = base + QStringLiteral("_1.") + kind;
            QString same;
            if (kind == QLatin1String("csv"))
                same = sha1(jobOut) == sha1(pyOut) ? QStringLiteral("files identical") : QStringLiteral("FILES DIFFER");
            std::printf("  %7d rows %-4s  job %7.2f s (wall %7.2f s, peak RSS %6.1f MiB)   python %7.2f s (wall %7.2f s, "
                        "peak RSS %6.1f MiB)   python/job (wall) %5.2fx  %s\n",
                        rows, qPrintable(kind), job.inside, job.wall, job.rssKiB / 1024.0, py.inside, py.wall,
                        py.rssKiB / 1024.0, job.wall > 0 ? py.wall / job.wall : 0.0, qPrintable(same));
#ifdef QUILLON_EXE
            {
                const QString commandBase = dir.filePath(QStringLiteral("cmd-%1-%2").arg(rows).arg(kind));
                const Run command = runCommand(run, kind, store, commandBase);
                const QString commandOut = commandBase + QStringLiteral("_1.") + kind;
                QString sameAsJob;
                if (kind == QLatin1String("csv"))
                    sameAsJob = sha1(commandOut) == sha1(jobOut) ? QStringLiteral("file identical")
                                                                  : QStringLiteral("FILE DIFFERS");
                std::printf("  %7d rows %-4s  quillon --export, whole command: %7.2f s   python/command (wall) %5.2fx  %s\n",
                            rows, qPrintable(kind), command.wall, command.wall > 0 ? py.wall / command.wall : 0.0,
                            qPrintable(sameAsJob));
                QFile::remove(commandOut);
            }
#endif
            jobs[{kind, rows}] = job;
            QFile::remove(jobOut);
            QFile::remove(pyOut);
#ifdef QUILLON_BENCH_LIBXLSXWRITER
            if (kind == QLatin1String("xlsx")) {
                const Run lib = runProcess(QCoreApplication::applicationFilePath(), {"--job", "xlsx-lib", store, base});
                std::printf("  %7d rows xlsx through libxlsxwriter (constant memory): job %7.2f s (wall %7.2f s, peak RSS "
                            "%6.1f MiB)   python/job (wall) %5.2fx   own writer's job / libxlsxwriter's (wall) %4.2f\n",
                            rows, lib.inside, lib.wall, lib.rssKiB / 1024.0, lib.wall > 0 ? py.wall / lib.wall : 0.0,
                            lib.wall > 0 ? job.wall / lib.wall : 0.0);
                QFile::remove(base + QStringLiteral("_1.xlsx"));
            }
#endif
        }
    }
    if (sizes.size() >= 2) {
        const int small = sizes.first();
        const int large = sizes.last();
        for (const QString& kind : {QStringLiteral("csv"), QStringLiteral("xlsx")}) {
            const Run& a = jobs[{kind, small}];
            const Run& b = jobs[{kind, large}];
            if (a.wall > 0)
                std::printf("  %-4s %d rows / %d rows: job wall time %5.2fx, peak RSS %.1f -> %.1f MiB\n",
                            qPrintable(kind), large, small, b.wall / a.wall, a.rssKiB / 1024.0, b.rssKiB / 1024.0);
        }
    }
    return 0;
}
