#include "batchargs.h"

#include "export/exportformats.h"
#include "util/textutil.h"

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
        "  --verbose               also show Qt's and Chromium's own messages (also for the desktop program)\n"
        "  --help                  show this text\n"
        "\n"
        "Progress goes to standard output: a line per city change and a status line every 10 s.\n"
        "Ctrl-C stops the crawl like the stop button and exits once the running fetches are delivered.\n"
        "Exit status: 0 when done, 1 on a failure (store, export, browser), 2 for wrong or missing arguments.\n"
        "Run as root, the hidden browser runs without Chromium's sandbox (a notice on standard error says so).\n")
        .arg(exportExtensionList());
}

BatchParse parseBatchArgs(const QStringList& allArgs)
{
    BatchParse result;
    QStringList args = allArgs;
    result.verbose = args.removeAll(QStringLiteral("--verbose")) > 0;
    // Only the options below make a batch run; anything else (Qt's own options such as
    // -platform or -style) is left to the desktop program.
    static const QStringList batchOptions = {QStringLiteral("--city"), QStringLiteral("--keyword"),
                                             QStringLiteral("--export"), QStringLiteral("--rows-per-file"),
                                             QStringLiteral("--title-prefix"), QStringLiteral("--out"),
                                             QStringLiteral("--help"), QStringLiteral("-h")};
    const bool batch = std::any_of(args.begin(), args.end(), [](const QString& a) {
        return batchOptions.contains(a.section(QLatin1Char('='), 0, 0));
    });
    if (!batch)
        return result;
    BatchOptions o;
    bool keywordGiven = false;
    bool rowsGiven = false;
    bool prefixGiven = false;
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
        static const QStringList withValue = {QStringLiteral("--city"), QStringLiteral("--keyword"),
                                              QStringLiteral("--export"), QStringLiteral("--rows-per-file"),
                                              QStringLiteral("--title-prefix"), QStringLiteral("--out")};
        if (!withValue.contains(name))
            return fail(QStringLiteral("Unknown option: %1").arg(a));
        if (!hasInline) {
            if (i + 1 >= args.size())
                return fail(QStringLiteral("Option %1 needs a value").arg(name));
            value = args[++i];
        }
        if (name == QLatin1String("--city")) {
            const QString entry = trimText(value);
            const QStringList parts = splitText(entry, QStringLiteral("@"));
            if (parts.size() != 2 || trimText(parts[0]).isEmpty() || trimText(parts[1]).isEmpty())
                return fail(QStringLiteral("--city takes CODE@NAME, for example bj@北京 (got \"%1\")").arg(value));
            o.cities << trimText(parts[0]) + QStringLiteral("@") + trimText(parts[1]);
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
    if (!o.cities.isEmpty() && o.keyword.isEmpty())
        return fail(keywordGiven ? QStringLiteral("--keyword must not be blank")
                                 : QStringLiteral("--city needs --keyword"));
    if (o.cities.isEmpty() && keywordGiven)
        return fail(QStringLiteral("--keyword needs at least one --city"));
    if (o.exportFormat.isEmpty() && (rowsGiven || prefixGiven || !o.outBase.isEmpty()))
        return fail(QStringLiteral("--rows-per-file, --title-prefix and --out go with --export"));
    if (!o.exportFormat.isEmpty() && o.outBase.trimmed().isEmpty())
        return fail(QStringLiteral("--export needs --out DIR/base"));
    if (!o.crawl() && o.exportFormat.isEmpty())
        return fail(QStringLiteral("Nothing to do: give --city and --keyword, or --export"));
    result.options = o;
    return result;
}

} // namespace qu
