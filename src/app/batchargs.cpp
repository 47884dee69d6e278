#include "batchargs.h"

#include "export/exportformats.h"
#include "records/pgconn.h"
#include "records/rowstore.h"
#include "util/inifile.h"
#include "util/textutil.h"

#include <QFile>

#include <algorithm>

namespace qu {

QString batchUsage()
{
    return QStringLiteral(
        "Usage: quillon [options]\n"
        "Without options Quillon starts as a desktop program.\n"
        "With options it runs without windows (batch mode), with the same crawl, intake,\n"
        "store (dwz.db beside the executable) and settings (app/app.ini) as the desktop program.\n"
        "\n"
        "  --city CODE@NAME        a city to crawl, e.g. bj@北京 (repeat for more cities, crawled in order)\n"
        "  --keyword TEXT          the search keyword (required with --city)\n"
        "  --export FORMAT         export all stored rows afterwards: %1\n"
        "  --rows-per-file N       rows per export file (default 20000)\n"
        "  --title-prefix TEXT     put TEXT in front of every exported title\n"
        "  --out PATH              folder (made when missing) and base name of the export files (PATH_1.xlsx, ...)\n"
        "  --skip-bad-rows         export the other rows when stored rows cannot be read (their ids are listed)\n"
        "  --cities-file FILE      cities from a file: one CODE@NAME a line, # starts a comment\n"
        "  --no-contact            drop rows without any telephone (不要没有联系方式的数据)\n"
        "  --no-landline           drop rows without a mobile number (不要座机)\n"
        "\n"
        "Many machines, one harvest (a PostgreSQL server keeps the rows and a job queue):\n"
        "  --store URL             keep rows in postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE\n"
        "                          (or a file; default: [STORE] url= in app/app.ini, else dwz.db)\n"
        "  --enqueue               add a job per --city/--cities-file city with --keyword (and the\n"
        "                          filter choices); a pair already waiting, running or done is not added again\n"
        "  --worker                take jobs from the queue and crawl them until none is left\n"
        "  --lease-seconds N       how long a worker's job stays its own without a sign of life (default 60)\n"
        "  --status                print the queue: waiting, running (worker, since), done (rows), failed\n"
        "  --export with --store exports the rows of the server.\n"
        "\n"
        "  --verbose               also show Qt's and Chromium's own messages (also for the desktop program)\n"
        "  --help                  show this text\n"
        "\n"
        "Progress goes to standard output: a line per city change and a status line every 10 s.\n"
        "Ctrl-C stops the crawl like the stop button and exits once the running fetches are delivered.\n"
        "Exit status: 0 when done, 1 on a failure (store, export, browser, a server that refuses the log-in),\n"
        "2 for wrong or missing arguments (a store URL that cannot be read included).\n"
        "Examples:\n"
        "  quillon --city bj@北京 --keyword 火锅 --export xlsx --out out/beijing\n"
        "  quillon --store postgresql://quillon:secret@db.example/harvest --enqueue --cities-file cities.txt --keyword 火锅\n"
        "  quillon --store postgresql://quillon:secret@db.example/harvest --worker\n"
        "Run as root, the hidden browser runs without Chromium's sandbox (a notice on standard error says so).\n")
        .arg(exportExtensionList());
}

namespace {

// "code@name" with both parts trimmed and not empty; empty when the text is not one.
QString cityEntry(const QString& text)
{
    const QStringList parts = splitText(trimText(text), QStringLiteral("@"));
    if (parts.size() != 2 || trimText(parts[0]).isEmpty() || trimText(parts[1]).isEmpty())
        return QString();
    return trimText(parts[0]) + QStringLiteral("@") + trimText(parts[1]);
}

} // namespace

QString resolveStore(BatchOptions& o, const QString& iniPath)
{
    if (o.store.isEmpty()) {
        o.store = readIniValue(iniPath, QStringLiteral("STORE"), QStringLiteral("url")).trimmed();
        if (!o.store.isEmpty() && isServerStoreUrl(o.store)) {
            try {
                checkPgUrl(o.store);
            } catch (const StoreError& e) {
                return QStringLiteral("[STORE] url= in %1: %2").arg(iniPath, QString::fromUtf8(e.what()));
            }
        }
    }
    if ((o.queueCommand() || o.worker) && !isServerStoreUrl(o.store)) {
        const QString command = o.enqueue ? QStringLiteral("--enqueue") : o.worker ? QStringLiteral("--worker") : QStringLiteral("--status");
        return QStringLiteral("%1 needs a PostgreSQL store: --store postgresql://USER@HOST/DATABASE, or [STORE] url= in app/app.ini")
            .arg(command);
    }
    return QString();
}

BatchParse parseBatchArgs(const QStringList& allArgs)
{
    BatchParse result;
    QStringList args = allArgs;
    result.verbose = args.removeAll(QStringLiteral("--verbose")) > 0;
    // Only the options below make a batch run; anything else (Qt's own options such as
    // -platform or -style) is left to the desktop program.
    static const QStringList batchOptions = {
        QStringLiteral("--city"),        QStringLiteral("--keyword"),      QStringLiteral("--export"),
        QStringLiteral("--rows-per-file"), QStringLiteral("--title-prefix"), QStringLiteral("--out"),
        QStringLiteral("--help"),        QStringLiteral("-h"),             QStringLiteral("--cities-file"),
        QStringLiteral("--no-contact"),  QStringLiteral("--no-landline"),  QStringLiteral("--store"),
        QStringLiteral("--enqueue"),     QStringLiteral("--worker"),       QStringLiteral("--status"),
        QStringLiteral("--lease-seconds"), QStringLiteral("--skip-bad-rows")};
    const bool batch = std::any_of(args.begin(), args.end(), [](const QString& a) {
        return batchOptions.contains(a.section(QLatin1Char('='), 0, 0));
    });
    if (!batch)
        return result;
    BatchOptions o;
    bool keywordGiven = false;
    bool rowsGiven = false;
    bool prefixGiven = false;
    bool leaseGiven = false;
    const auto fail = [&result](const QString& message) {
        result.options.reset();
        result.error = message;
        return result;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString name = a;
        QString value;
        bool hasInline = false;
        if (a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('='))) {
            name = a.left(a.indexOf(QLatin1Char('=')));
            value = a.mid(a.indexOf(QLatin1Char('=')) + 1);
            hasInline = true;
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            o.help = true;
            continue;
        }
        if (name == QLatin1String("--skip-bad-rows")) {
            if (hasInline)
                return fail(QStringLiteral("Option %1 takes no value").arg(name));
            o.skipBadRows = true;
            continue;
        }
        static const QStringList flags = {QStringLiteral("--no-contact"), QStringLiteral("--no-landline"),
                                          QStringLiteral("--enqueue"), QStringLiteral("--worker"),
                                          QStringLiteral("--status")};
        if (flags.contains(name)) {
            if (hasInline)
                return fail(QStringLiteral("Option %1 takes no value").arg(name));
            bool& flag = name == QLatin1String("--no-contact")    ? o.noContact
                         : name == QLatin1String("--no-landline") ? o.noLandline
                         : name == QLatin1String("--enqueue")     ? o.enqueue
                         : name == QLatin1String("--worker")      ? o.worker
                                                                   : o.status;
            flag = true;
            continue;
        }
        static const QStringList withValue = {QStringLiteral("--city"),          QStringLiteral("--keyword"),
                                              QStringLiteral("--export"),        QStringLiteral("--rows-per-file"),
                                              QStringLiteral("--title-prefix"),  QStringLiteral("--out"),
                                              QStringLiteral("--cities-file"),   QStringLiteral("--store"),
                                              QStringLiteral("--lease-seconds")};
        if (!withValue.contains(name))
            return fail(QStringLiteral("Unknown option: %1").arg(a));
        if (!hasInline) {
            if (i + 1 >= args.size())
                return fail(QStringLiteral("Option %1 needs a value").arg(name));
            value = args[++i];
        }
        if (name == QLatin1String("--city")) {
            const QString city = cityEntry(value);
            if (city.isEmpty())
                return fail(QStringLiteral("--city takes CODE@NAME, for example bj@北京 (got \"%1\")").arg(value));
            o.cities << city;
        } else if (name == QLatin1String("--cities-file")) {
            QFile file(value);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                return fail(QStringLiteral("--cities-file: cannot read \"%1\": %2").arg(value, file.errorString()));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (qsizetype n = 0; n < lines.size(); ++n) {
                QString line = lines[n];
                if (line.contains(QLatin1Char('#')))
                    line = line.left(line.indexOf(QLatin1Char('#')));
                line = trimText(line);
                if (line.isEmpty())
                    continue;
                const QString city = cityEntry(line);
                if (city.isEmpty())
                    return fail(QStringLiteral("--cities-file: line %1 of \"%2\" is not CODE@NAME (got \"%3\")")
                                    .arg(n + 1)
                                    .arg(value, line));
                o.cities << city;
            }
        } else if (name == QLatin1String("--store")) {
            o.store = value.trimmed();
            if (o.store.isEmpty())
                return fail(QStringLiteral("--store needs a postgresql:// URL or a file"));
        } else if (name == QLatin1String("--lease-seconds")) {
            bool ok = false;
            o.leaseSeconds = value.trimmed().toInt(&ok);
            if (!ok || o.leaseSeconds < 3 || o.leaseSeconds > 86400)
                return fail(QStringLiteral("--lease-seconds takes a whole number from 3 to 86400 (got \"%1\")").arg(value));
            leaseGiven = true;
        } else if (name == QLatin1String("--keyword")) {
            o.keyword = trimText(value);
            keywordGiven = true;
        } else if (name == QLatin1String("--export")) {
            const ExportFormatInfo* format = exportFormatByExtension(value);
            if (!format)
                return fail(QStringLiteral("--export takes %1 (got \"%2\")").arg(exportExtensionList(), value));
            o.exportFormat = format->extension;
        } else if (name == QLatin1String("--rows-per-file")) {
            bool ok = false;
            o.rowsPerFile = value.trimmed().toInt(&ok);
            if (!ok || o.rowsPerFile <= 0)
                return fail(QStringLiteral("--rows-per-file takes a whole number above 0 (got \"%1\")").arg(value));
            rowsGiven = true;
        } else if (name == QLatin1String("--title-prefix")) {
            o.titlePrefix = value;
            prefixGiven = true;
        } else if (name == QLatin1String("--out")) {
            o.outBase = value;
        }
    }
    if (o.help) {
        result.options = o;
        return result;
    }
    const int commands = int(o.enqueue) + int(o.worker) + int(o.status);
    if (commands > 1)
        return fail(QStringLiteral("--enqueue, --worker and --status go one at a time"));
    if (commands == 1 && !o.exportFormat.isEmpty())
        return fail(QStringLiteral("--export goes alone or after a crawl, not with --enqueue, --worker or --status"));
    if ((o.worker || o.status) && (!o.cities.isEmpty() || keywordGiven))
        return fail(QStringLiteral("%1 takes no cities or keyword: the jobs bring them (add jobs with --enqueue)")
                        .arg(o.worker ? QStringLiteral("--worker") : QStringLiteral("--status")));
    if (o.status && (o.noContact || o.noLandline))
        return fail(QStringLiteral("--status takes no filter choices"));
    if (o.worker && (o.noContact || o.noLandline))
        return fail(QStringLiteral("--worker takes no filter choices: each job brings its own (give them to --enqueue)"));
    if (leaseGiven && !o.worker)
        return fail(QStringLiteral("--lease-seconds goes with --worker"));
    if (o.enqueue && o.cities.isEmpty())
        return fail(QStringLiteral("--enqueue needs cities: --city CODE@NAME or --cities-file FILE"));
    if (!o.store.isEmpty() && isServerStoreUrl(o.store)) {
        try {
            checkPgUrl(o.store);
        } catch (const StoreError& e) {
            return fail(QStringLiteral("--store: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    if (!o.cities.isEmpty() && o.keyword.isEmpty())
        return fail(keywordGiven ? QStringLiteral("--keyword must not be blank")
                                 : QStringLiteral("--city needs --keyword"));
    if (o.cities.isEmpty() && keywordGiven)
        return fail(QStringLiteral("--keyword needs at least one --city"));
    if (o.exportFormat.isEmpty() && (rowsGiven || prefixGiven || !o.outBase.isEmpty()))
        return fail(QStringLiteral("--rows-per-file, --title-prefix and --out go with --export"));
    if (o.exportFormat.isEmpty() && o.skipBadRows)
        return fail(QStringLiteral("--skip-bad-rows goes with --export"));
    if (!o.exportFormat.isEmpty() && o.outBase.trimmed().isEmpty())
        return fail(QStringLiteral("--export needs --out DIR/base"));
    if (!o.crawl() && o.exportFormat.isEmpty() && commands == 0)
        return fail(QStringLiteral("Nothing to do: give --city and --keyword, --export, or --enqueue, --worker or --status"));
    if (!o.crawl() && !o.enqueue && (o.noContact || o.noLandline))
        return fail(QStringLiteral("--no-contact and --no-landline go with a crawl or --enqueue"));
    result.options = o;
    return result;
}

} // namespace qu
