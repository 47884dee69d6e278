#include "batchargs.h"

#include "export/exportformats.h"
#include "records/pgconn.h"
#include "records/rowstore.h"
#include "util/inifile.h"
#include "util/textutil.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace qu {
namespace {

// Qt's own options (QGuiApplication, QApplication, the xcb platform), written with one
// dash or two; `value`: the next argument is its value unless given as -name=value.
struct QtOption {
    const char* name;
    bool value;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},   {"qwindowtitle", true},  {"reverse", false},
    {"session", true},    {"display", true},            {"geometry", true},      {"name", true},
    {"title", true},      {"style", true},              {"stylesheet", true},    {"widgetcount", false},
    {"qmljsdebugger", false}, {"dialogs", false},       {"fontengine", false},   {"nograb", false},
    {"dograb", false},    {"sync", false},              {"visual", true},        {"testability", false},
};

// Qt WebEngine's command-line switches (handed to Chromium), always name or name=value.
// Everything after --webEngineArgs goes to Chromium unread.
constexpr const char* kWebEngineSwitches[] = {
    "no-sandbox",   "single-process",     "disable-gpu",      "remote-debugging-port", "enable-logging",
    "disable-logging", "log-level",        "v",                "lang",                  "ignore-gpu-blocklist",
    "enable-features", "disable-features", "disable-web-security", "touch-events",     "use-gl",
    "in-process-gpu", "disable-gpu-compositing", "enable-gpu-rasterization",
};

// The program's own options. `batch`: giving it makes a batch run.
struct OwnOption {
    const char* name;
    bool value;
    bool batch;
};
constexpr OwnOption kOwnOptions[] = {
    {"--city", true, true},         {"--cities-file", true, true}, {"--keyword", true, true},
    {"--no-contact", false, true},  {"--no-landline", false, true}, {"--proxy-url", true, true},
    {"--max-minutes", true, true},  {"--quiet", false, true},      {"--verbose", false, false},
    {"--report", true, true},       {"--resume", false, true},     {"--export", true, true},
    {"--rows-per-file", true, true}, {"--title-prefix", true, true}, {"--out", true, true},
    {"--help", false, true},        {"-h", false, true},           {"--store", true, true},
    {"--enqueue", false, true},     {"--worker", false, true},     {"--status", false, true},
    {"--lease-seconds", true, true}, {"--skip-bad-rows", false, true},
};

const OwnOption* ownOption(const QString& name)
{
    for (const OwnOption& o : kOwnOptions)
        if (name == QLatin1String(o.name))
            return &o;
    return nullptr;
}

// Whether `arg` is one of Qt's options; `takesNext` tells whether the next argument is
// its value.
bool isQtOption(const QString& arg, bool* takesNext)
{
    *takesNext = false;
    QString name = arg;
    if (name.startsWith(QLatin1String("--")))
        name.remove(0, 1);
    if (!name.startsWith(QLatin1Char('-')) || name.size() < 2)
        return false;
    name.remove(0, 1);
    const qsizetype eq = name.indexOf(QLatin1Char('='));
    const bool inlineValue = eq >= 0;
    if (inlineValue)
        name.truncate(eq);
    for (const QtOption& o : kQtOptions) {
        if (name == QLatin1String(o.name)) {
            *takesNext = o.value && !inlineValue;
            return true;
        }
    }
    for (const char* s : kWebEngineSwitches)
        if (name == QLatin1String(s))
            return true;
    return false;
}

bool isHttpAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

QString cityEntryFromArg(const QString& value)
{
    const QStringList parts = splitText(trimText(value), QStringLiteral("@"));
    if (parts.size() != 2)
        return {};
    const QString code = trimText(parts[0]).toLower();
    const QString name = trimText(parts[1]);
    if (code.isEmpty() || name.isEmpty())
        return {};
    return code + QStringLiteral("@") + name;
}

QStringList parseCitiesText(const QString& text, QString* error)
{
    QString body = text;
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    QStringList cities;
    const QStringList lines = body.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = trimText(line);
        if (line.isEmpty())
            continue;
        const QString entry = cityEntryFromArg(line);
        if (entry.isEmpty()) {
            if (error)
                *error = QStringLiteral("line %1: \"%2\" is not CODE@NAME (for example bj@北京)").arg(i + 1).arg(line);
            return {};
        }
        cities << entry;
    }
    return cities;
}

QString batchUsage()
{
    return QStringLiteral(
        "Usage: quillon [options]\n"
        "Without options Quillon starts as a desktop program.\n"
        "With options it runs without windows (batch mode), with the same crawl, intake,\n"
        "store (dwz.db beside the executable) and settings (app/app.ini) as the desktop program.\n"
        "\n"
        "A crawl:\n"
        "  --city CODE@NAME        a city to crawl, e.g. bj@北京 (repeat for more cities, crawled in order)\n"
        "  --cities-file FILE      cities from a file: one CODE@NAME a line, # starts a comment\n"
        "  --keyword TEXT          the search keyword (required with --city and --cities-file)\n"
        "  --no-contact            drop rows without any contact (不要没有联系方式的数据)\n"
        "  --no-landline           drop rows with landlines only (不要座机)\n"
        "  --proxy-url URL         the proxy list page for this run (default: proxyURL of app/app.ini)\n"
        "  --max-minutes N         stop like the stop button after N minutes (decimals allowed)\n"
        "  --resume                continue the unfinished crawl kept in dwz.db (its cities, keyword and\n"
        "                          filters); every new crawl replaces the kept one\n"
        "  --report FILE           write the run report as JSON (fields in the README)\n"
        "\n"
        "Export:\n"
        "  --export FORMAT         export all stored rows (after the crawl, if any): %1\n"
        "  --rows-per-file N       rows per export file (default 20000)\n"
        "  --title-prefix TEXT     put TEXT in front of every exported title\n"
        "  --out PATH              folder (made when missing) and base name of the export files (PATH_1.xlsx, ...)\n"
        "  --skip-bad-rows         export the other rows when stored rows cannot be read (their ids are listed)\n"
        "  --export with --store exports the rows of the server.\n"
        "\n"
        "Many machines, one harvest (a PostgreSQL server keeps the rows and a job queue):\n"
        "  --store URL             keep rows in postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE\n"
        "                          (or a file; default: [STORE] url= in app/app.ini, else dwz.db)\n"
        "  --enqueue               add a job per --city/--cities-file city with --keyword (and the\n"
        "                          filter choices); a pair already waiting, running or done is not added again\n"
        "  --worker                take jobs from the queue and crawl them until none is left\n"
        "  --lease-seconds N       how long a worker's job stays its own without a sign of life (default 60)\n"
        "  --status                print the queue: waiting, running (worker, since), done (rows), failed\n"
        "\n"
        "Output:\n"
        "  --quiet                 print nothing but errors\n"
        "  --verbose               also print the run log and Qt's and Chromium's own messages\n"
        "                          (also for the desktop program)\n"
        "  --help                  show this text\n"
        "\n"
        "Examples:\n"
        "  quillon --city bj@北京 --city sh@上海 --keyword 火锅\n"
        "  quillon --cities-file cities.txt --keyword 火锅 --no-landline --max-minutes 120 --report run.json\n"
        "  quillon --resume --report run.json\n"
        "  quillon --city xm@厦门 --keyword 火锅 --export csv --out /tmp/out/rows\n"
        "  quillon --export xlsx --rows-per-file 20000 --out /tmp/out/base\n"
        "  quillon --store postgresql://quillon:secret@db.example/harvest --enqueue --cities-file cities.txt --keyword 火锅\n"
        "  quillon --store postgresql://quillon:secret@db.example/harvest --worker\n"
        "\n"
        "Progress goes to standard output: a line per city change and per proxy switch, a status line\n"
        "every 10 s, and the run report as a table at the end.\n"
        "Ctrl-C stops the crawl like the stop button and exits once the running fetches are delivered;\n"
        "a stopped or killed crawl can be continued with --resume.\n"
        "Exit status: 0 when done, 1 on a failure (store, export, browser, nothing to resume,\n"
        "a server that refuses the log-in), 2 for wrong or missing arguments (a store URL that\n"
        "cannot be read included).\n"
        "Qt's own options (-platform, -style, ...) are accepted too.\n"
        "Run as root, the hidden browser runs without Chromium's sandbox (a notice on standard error says so).\n")
        .arg(exportExtensionList());
}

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
    if (o.resume && isServerStoreUrl(o.store))
        return QStringLiteral("--resume continues the crawl kept in dwz.db, but [STORE] url= in %1 names a server "
                              "(a crawl of the queue is taken over by --worker)")
            .arg(iniPath);
    if ((o.queueCommand() || o.worker) && !isServerStoreUrl(o.store)) {
        const QString command = o.enqueue ? QStringLiteral("--enqueue") : o.worker ? QStringLiteral("--worker") : QStringLiteral("--status");
        return QStringLiteral("%1 needs a PostgreSQL store: --store postgresql://USER@HOST/DATABASE, or [STORE] url= in app/app.ini")
            .arg(command);
    }
    return QString();
}

BatchParse parseBatchArgs(const QStringList& args)
{
    BatchParse result;
    BatchOptions o;
    bool batch = false;
    bool keywordGiven = false;
    bool rowsGiven = false;
    bool prefixGiven = false;
    bool quiet = false;
    bool maxGiven = false;
    bool leaseGiven = false;
    QStringList newCrawlOptions;  // given options that belong to a new crawl (not --resume)
    const auto fail = [&result](const QString& message) {
        result.options.reset();
        result.error = message;
        return result;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--webEngineArgs"))
            break;  // the rest is Chromium's
        QString name = a;
        QString value;
        bool hasInline = false;
        if (a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('='))) {
            name = a.left(a.indexOf(QLatin1Char('=')));
            value = a.mid(a.indexOf(QLatin1Char('=')) + 1);
            hasInline = true;
        }
        const OwnOption* own = ownOption(name);
        if (!own) {
            bool takesNext = false;
            if (isQtOption(a, &takesNext)) {
                if (takesNext)
                    ++i;  // its value
                continue;
            }
            if (!a.startsWith(QLatin1Char('-')) || a == QLatin1String("-"))
                return fail(QStringLiteral("Unexpected argument: %1 (options start with --)").arg(a));
            return fail(QStringLiteral("Unknown option: %1").arg(name));
        }
        batch = batch || own->batch;
        if (!own->value) {
            if (hasInline)
                return fail(QStringLiteral("Option %1 takes no value (got \"%2\")").arg(name, a));
        } else if (!hasInline) {
            if (i + 1 >= args.size())
                return fail(QStringLiteral("Option %1 needs a value").arg(name));
            value = args[++i];
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            o.help = true;
        } else if (name == QLatin1String("--verbose")) {
            result.verbose = true;
        } else if (name == QLatin1String("--quiet")) {
            quiet = true;
        } else if (name == QLatin1String("--city")) {
            const QString entry = cityEntryFromArg(value);
            if (entry.isEmpty())
                return fail(QStringLiteral("--city takes CODE@NAME, for example bj@北京 (got \"%1\")").arg(value));
            o.cities << entry;
            newCrawlOptions << name;
        } else if (name == QLatin1String("--cities-file")) {
            QFile file(value);
            if (value.isEmpty() || !file.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("--cities-file: cannot read \"%1\"%2")
                                .arg(value, value.isEmpty() ? QString() : QStringLiteral(": ") + file.errorString()));
            QString error;
            const QStringList cities = parseCitiesText(QString::fromUtf8(file.readAll()), &error);
            if (!error.isEmpty())
                return fail(QStringLiteral("--cities-file %1, %2").arg(value, error));
            if (cities.isEmpty())
                return fail(QStringLiteral("--cities-file %1 holds no city (one CODE@NAME a line)").arg(value));
            o.cities << cities;
            newCrawlOptions << name;
        } else if (name == QLatin1String("--keyword")) {
            o.keyword = trimText(value);
            keywordGiven = true;
            newCrawlOptions << name;
        } else if (name == QLatin1String("--no-contact")) {
            o.noContact = true;
            newCrawlOptions << name;
        } else if (name == QLatin1String("--no-landline")) {
            o.noLandline = true;
            newCrawlOptions << name;
        } else if (name == QLatin1String("--proxy-url")) {
            const QString url = trimText(value);
            if (!isHttpAddress(url))
                return fail(QStringLiteral("--proxy-url takes an http:// or https:// address (got \"%1\")").arg(value));
            o.proxyUrl = url;
        } else if (name == QLatin1String("--max-minutes")) {
            bool ok = false;
            const double minutes = trimText(value).toDouble(&ok);
            // Up to about 24 days: the timer's milliseconds must fit in 31 bits.
            if (!ok || !std::isfinite(minutes) || minutes <= 0 || minutes > 35000)
                return fail(QStringLiteral("--max-minutes takes a number of minutes above 0, up to 35000 (got \"%1\")")
                                .arg(value));
            o.maxMinutes = minutes;
            maxGiven = true;
        } else if (name == QLatin1String("--skip-bad-rows")) {
            o.skipBadRows = true;
        } else if (name == QLatin1String("--report")) {
            if (trimText(value).isEmpty())
                return fail(QStringLiteral("--report needs a file name"));
            o.reportPath = value;
        } else if (name == QLatin1String("--resume")) {
            o.resume = true;
        } else if (name == QLatin1String("--store")) {
            o.store = trimText(value);
            if (o.store.isEmpty())
                return fail(QStringLiteral("--store needs a postgresql:// URL or a file"));
        } else if (name == QLatin1String("--enqueue")) {
            o.enqueue = true;
        } else if (name == QLatin1String("--worker")) {
            o.worker = true;
        } else if (name == QLatin1String("--status")) {
            o.status = true;
        } else if (name == QLatin1String("--lease-seconds")) {
            bool ok = false;
            o.leaseSeconds = trimText(value).toInt(&ok);
            if (!ok || o.leaseSeconds < 3 || o.leaseSeconds > 86400)
                return fail(QStringLiteral("--lease-seconds takes a whole number from 3 to 86400 (got \"%1\")").arg(value));
            leaseGiven = true;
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
    if (!batch)
        return result;  // the desktop program (with --verbose, or Qt's options)
    if (o.help) {
        result.options = o;
        return result;
    }
    if (quiet && result.verbose)
        return fail(QStringLiteral("--quiet and --verbose exclude each other"));
    o.verbosity = quiet ? BatchVerbosity::Quiet : result.verbose ? BatchVerbosity::Verbose : BatchVerbosity::Normal;
    const int commands = int(o.enqueue) + int(o.worker) + int(o.status) + int(o.resume);
    if (commands > 1)
        return fail(QStringLiteral("--enqueue, --worker, --status and --resume go one at a time"));
    if (commands == 1 && !o.resume && !o.exportFormat.isEmpty())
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
    if (o.resume && isServerStoreUrl(o.store))
        return fail(QStringLiteral("--resume continues the crawl kept in dwz.db; a crawl of the queue is taken over by --worker"));
    if (!o.store.isEmpty() && isServerStoreUrl(o.store)) {
        try {
            checkPgUrl(o.store);
        } catch (const StoreError& e) {
            return fail(QStringLiteral("--store: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    if (o.resume) {
        if (!newCrawlOptions.isEmpty()) {
            newCrawlOptions.removeDuplicates();
            return fail(QStringLiteral("--resume continues the kept crawl with its own cities, keyword and filters: "
                                       "leave out %1")
                            .arg(newCrawlOptions.join(QStringLiteral(", "))));
        }
    } else {
        if (!o.cities.isEmpty() && o.keyword.isEmpty())
            return fail(keywordGiven ? QStringLiteral("--keyword must not be blank")
                                     : QStringLiteral("--city and --cities-file need --keyword"));
        if (o.cities.isEmpty() && keywordGiven)
            return fail(QStringLiteral("--keyword needs at least one --city or --cities-file"));
        if (o.cities.isEmpty() && (o.noContact || o.noLandline))
            return fail(QStringLiteral("%1 goes with a crawl (--city, --cities-file) or --enqueue")
                            .arg(o.noContact ? QStringLiteral("--no-contact") : QStringLiteral("--no-landline")));
    }
    if (!o.crawl()) {
        const char* crawlOnly = o.proxyUrl ? "--proxy-url" : maxGiven ? "--max-minutes"
                              : !o.reportPath.isEmpty() ? "--report" : nullptr;
        if (crawlOnly)
            return fail(QStringLiteral("%1 goes with a crawl of this machine (--city, --cities-file or --resume)")
                            .arg(QLatin1String(crawlOnly)));
    }
    if (o.exportFormat.isEmpty() && (rowsGiven || prefixGiven || !o.outBase.isEmpty()))
        return fail(QStringLiteral("--rows-per-file, --title-prefix and --out go with --export"));
    if (o.exportFormat.isEmpty() && o.skipBadRows)
        return fail(QStringLiteral("--skip-bad-rows goes with --export"));
    if (!o.exportFormat.isEmpty() && o.outBase.trimmed().isEmpty())
        return fail(QStringLiteral("--export needs --out DIR/base"));
    if (!o.crawl() && o.exportFormat.isEmpty() && commands == 0)
        return fail(QStringLiteral("Nothing to do: give --city (or --cities-file) and --keyword, --resume, --export, "
                                   "or --enqueue, --worker or --status"));
    result.options = o;
    return result;
}

} // namespace qu
