// Command line of the batch mode: what runs the desktop program, what is a batch run,
// and what is refused with a clear message (exit status 2).
#include "app/batchargs.h"
#include "export/exportformats.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qu;

namespace {

// A cities file with `text` (UTF-8) in a temporary folder that lives as long as the test
// program.
QString test_citiesFile(const QString& text)
{
    // Static, so one folder and one counter serve the whole test program. Each call writes a new
    // file (cities1.txt, cities2.txt, ...) and earlier paths stay valid.
    static QTemporaryDir dir;
    static int n = 0;
    const QString path = dir.filePath(QStringLiteral("cities%1.txt").arg(++n));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
    return path;
}

} // namespace

TEST(BatchArgs, WithoutBatchOptionsItIsTheDesktopProgram)
{
    // Three cases: no arguments, a Qt option with its value, and a browser switch. None of them
    // selects batch mode, and none is an error.
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")},
                                    QStringList{QStringLiteral("--no-sandbox")}}) {
        const BatchParse p = parseBatchArgs(args);
        EXPECT_FALSE(p.options.has_value());
        EXPECT_TRUE(p.error.isEmpty());
    }
}

TEST(BatchArgs, VerboseGoesWithEitherProgram)
{
    // --verbose alone keeps the desktop program, yet it is still reported in p.verbose, outside
    // the options.
    BatchParse p = parseBatchArgs({QStringLiteral("--verbose")});
    EXPECT_FALSE(p.options.has_value());
    EXPECT_TRUE(p.error.isEmpty());
    EXPECT_TRUE(p.verbose);
    p = parseBatchArgs({QStringLiteral("--export"), QStringLiteral("csv"), QStringLiteral("--verbose"),
                        QStringLiteral("--out"), QStringLiteral("b")});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    EXPECT_TRUE(p.verbose);
    EXPECT_EQ(p.options->outBase, QStringLiteral("b"));
    EXPECT_FALSE(parseBatchArgs({QStringLiteral("--export"), QStringLiteral("csv"), QStringLiteral("--out"),
                                 QStringLiteral("b")})
                     .verbose);
}

TEST(BatchArgs, CrawlAndExportOptions)
{
    // Values come both as a separate argument and in the --city=VALUE form. The city and keyword
    // are padded with blanks and the format is given in capitals, to show that the parser trims
    // and lowercases them.
    const BatchParse p = parseBatchArgs({QStringLiteral("--city"), QStringLiteral(" bj@北京 "),
                                         QStringLiteral("--city=sh@上海"), QStringLiteral("--keyword"),
                                         QStringLiteral(" 火锅 "), QStringLiteral("--export"), QStringLiteral("XLSX"),
                                         QStringLiteral("--rows-per-file"), QStringLiteral("500"),
                                         QStringLiteral("--title-prefix"), QStringLiteral("P-"),
                                         QStringLiteral("--out"), QStringLiteral("/tmp/x/base")});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    const BatchOptions& o = *p.options;
    // Repeated --city options add up, in command-line order.
    EXPECT_EQ(o.cities, (QStringList{QStringLiteral("bj@北京"), QStringLiteral("sh@上海")}));
    EXPECT_EQ(o.keyword, QStringLiteral("火锅"));
    EXPECT_EQ(o.exportFormat, QStringLiteral("xlsx"));
    EXPECT_EQ(o.rowsPerFile, 500);
    EXPECT_EQ(o.titlePrefix, QStringLiteral("P-"));
    EXPECT_EQ(o.outBase, QStringLiteral("/tmp/x/base"));
    EXPECT_TRUE(o.crawl());
}

TEST(BatchArgs, ExportAloneAndHelp)
{
    // Only --export and --out are given, so there is no crawl, and the defaults apply: 20000 rows
    // per file and no skipping of bad rows.
    auto p = parseBatchArgs({QStringLiteral("--export"), QStringLiteral("vcf"), QStringLiteral("--out"), QStringLiteral("b")});
    ASSERT_TRUE(p.options.has_value());
    EXPECT_FALSE(p.options->crawl());
    EXPECT_EQ(p.options->rowsPerFile, 20000);
    EXPECT_FALSE(p.options->skipBadRows);
    // --skip-bad-rows is accepted before --export, so the order of the options does not matter.
    p = parseBatchArgs({QStringLiteral("--skip-bad-rows"), QStringLiteral("--export"), QStringLiteral("vcf"),
                        QStringLiteral("--out"), QStringLiteral("b")});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    EXPECT_TRUE(p.options->skipBadRows);
    p = parseBatchArgs({QStringLiteral("--help")});
    ASSERT_TRUE(p.options.has_value());
    EXPECT_TRUE(p.options->help);
    EXPECT_TRUE(batchUsage().contains(QStringLiteral("--city CODE@NAME")));
}

// --export takes exactly the extensions of the format table, and says which.
TEST(BatchArgs, ExportFormatsComeFromTheTable)
{
    // Each extension from exportFormats() is passed in capitals and must come back lowercased. A
    // format added to the table is therefore accepted without touching the parser.
    for (const ExportFormatInfo& f : exportFormats()) {
        const BatchParse p = parseBatchArgs({QStringLiteral("--export"), f.extension.toUpper(), QStringLiteral("--out"),
                                             QStringLiteral("b")});
        ASSERT_TRUE(p.options.has_value()) << f.extension.toStdString();
        EXPECT_EQ(p.options->exportFormat, f.extension);
    }
    const BatchParse p = parseBatchArgs({QStringLiteral("--export"), QStringLiteral("pdf"), QStringLiteral("--out"),
                                         QStringLiteral("b")});
    // The refusal names the accepted extensions, and the usage text lists the same three.
    EXPECT_EQ(p.error, QStringLiteral("--export takes xlsx, csv or vcf (got \"pdf\")"));
    EXPECT_TRUE(batchUsage().contains(QStringLiteral("export all stored rows (after the crawl, if any): xlsx, csv or vcf\n")));
}

// Each refused command line, with the words its message must contain: the argument
// that is wrong and why.
TEST(BatchArgs, WrongOrMissingArgumentsAreRefused)
{
    // The second line of this file is not CODE@NAME; one case below expects the message to point
    // at it.
    const QString cities = test_citiesFile(QStringLiteral("bj@北京\nnot a city\n"));
    struct Case {
        QStringList args;
        QString says;
    };
    // Each entry pairs a command line with a piece of the expected message. The check is
    // containment, so a message may carry more text. The cases cover unknown and misspelled
    // options, single-dash forms, stray words, missing values, malformed CODE@NAME (no @, an empty
    // name, two @), options given without the mode they belong to, and values out of range.
    const QList<Case> cases = {
        {{"--city", "bj@北京", "--keyword", "k", "--bogus"}, "Unknown option: --bogus"},
        {{"--resume", "--keyowrd", "k"}, "Unknown option: --keyowrd"},
        {{"--ciyt=bj@北京"}, "Unknown option: --ciyt"},
        {{"-city", "bj@北京"}, "Unknown option: -city"},
        {{"stray"}, "Unexpected argument: stray"},
        {{"--city"}, "--city needs a value"},
        {{"--city", "bj", "--keyword", "k"}, "--city takes CODE@NAME"},
        {{"--city", "bj@", "--keyword", "k"}, "--city takes CODE@NAME"},
        {{"--city", "a@b@c", "--keyword", "k"}, "--city takes CODE@NAME"},
        {{"--city", "bj@北京"}, "need --keyword"},
        {{"--city", "bj@北京", "--keyword", "  "}, "--keyword must not be blank"},
        {{"--keyword", "k"}, "--keyword needs at least one --city"},
        {{"--cities-file", "/nonexistent/cities.txt", "--keyword", "k"}, "--cities-file: cannot read \"/nonexistent/cities.txt\""},
        {{"--cities-file", cities, "--keyword", "k"}, "line 2: \"not a city\" is not CODE@NAME"},
        {{"--cities-file", test_citiesFile(QStringLiteral("# only a comment\n\n")), "--keyword", "k"}, "holds no city"},
        {{"--no-contact"}, "--no-contact goes with a crawl"},
        {{"--no-landline", "--export", "csv", "--out", "b"}, "--no-landline goes with a crawl"},
        {{"--city", "bj@北京", "--keyword", "k", "--proxy-url", "ftp://x/ip.txt"}, "--proxy-url takes an http:// or https:// address"},
        {{"--city", "bj@北京", "--keyword", "k", "--proxy-url", "not a url"}, "--proxy-url takes an http"},
        {{"--city", "bj@北京", "--keyword", "k", "--max-minutes", "0"}, "--max-minutes takes a number of minutes above 0"},
        {{"--city", "bj@北京", "--keyword", "k", "--max-minutes", "-3"}, "--max-minutes takes"},
        {{"--city", "bj@北京", "--keyword", "k", "--max-minutes", "ten"}, "(got \"ten\")"},
        {{"--city", "bj@北京", "--keyword", "k", "--max-minutes", "inf"}, "--max-minutes takes"},
        {{"--max-minutes", "5"}, "--max-minutes goes with a crawl"},
        {{"--report", "r.json", "--export", "csv", "--out", "b"}, "--report goes with a crawl"},
        {{"--city", "bj@北京", "--keyword", "k", "--report", " "}, "--report needs a file name"},
        {{"--city", "bj@北京", "--keyword", "k", "--quiet", "--verbose"}, "--quiet and --verbose exclude each other"},
        {{"--quiet"}, "Nothing to do"},
        {{"--resume", "--city", "bj@北京"}, "leave out --city"},
        {{"--resume", "--keyword", "k", "--no-contact"}, "leave out --keyword, --no-contact"},
        {{"--resume=yes"}, "--resume takes no value"},
        {{"--export", "pdf", "--out", "b"}, "--export takes xlsx, csv or vcf (got \"pdf\")"},
        {{"--export", "csv"}, "--export needs --out"},
        {{"--export", "csv", "--out", "b", "--rows-per-file", "0"}, "--rows-per-file takes a whole number above 0"},
        {{"--export", "csv", "--out", "b", "--rows-per-file", "12x"}, "(got \"12x\")"},
        {{"--out", "b"}, "go with --export"},
        {{"--skip-bad-rows"}, "--skip-bad-rows goes with --export"},
        {{"--export", "csv", "--out", "b", "--skip-bad-rows=1"}, "--skip-bad-rows takes no value"},
    };
    for (const Case& c : cases) {
        const BatchParse p = parseBatchArgs(c.args);
        const std::string line = c.args.join(QLatin1Char(' ')).toStdString();
        // Every case must yield no options and an error containing the expected words; on failure
        // the joined command line is printed.
        EXPECT_FALSE(p.options.has_value()) << line;
        EXPECT_TRUE(p.error.contains(c.says)) << line << " -> " << p.error.toStdString();
    }
}

// The options of the shared harvest: the store, the queue's commands, cities from a file.
TEST(BatchArgs, QueueCommandsAndCitiesFromAFile)
{
    const QString file = QDir(test::workDir()).filePath(QStringLiteral("cities.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file mixes a whole-line comment, a blank line, a city padded with blanks and a
        // trailing "#" comment; all of these must be ignored.
        f.write("# 华东\n xm@厦门 \n\nzhoushan@舟山  # 海岛\n");
    }
    const QString url = QStringLiteral("postgresql://quillon:pw@db.localhost:5433/harvest");
    // --city and --cities-file together give the --city value first, then the file's cities in
    // file order.
    BatchParse p = parseBatchArgs({"--store", url, "--enqueue", "--city", "bj@北京", "--cities-file", file,
                                   "--keyword", "火锅", "--no-landline"});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    EXPECT_TRUE(p.options->enqueue);
    // --enqueue only records jobs: it is neither a crawl nor needs a browser, but it is a queue
    // command.
    EXPECT_FALSE(p.options->crawl());
    EXPECT_FALSE(p.options->needsBrowser());
    EXPECT_TRUE(p.options->queueCommand());
    EXPECT_EQ(p.options->cities, QStringList({"bj@北京", "xm@厦门", "zhoushan@舟山"}));
    EXPECT_TRUE(p.options->noLandline);
    EXPECT_FALSE(p.options->noContact);
    EXPECT_EQ(p.options->store, url);

    // A worker runs crawls, so it needs a browser; --lease-seconds sets the length of its lease.
    p = parseBatchArgs({"--store", url, "--worker", "--lease-seconds", "20"});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    EXPECT_TRUE(p.options->needsBrowser());
    EXPECT_EQ(p.options->leaseSeconds, 20);
    // Without --store or --enqueue, the cities file feeds an ordinary crawl.
    p = parseBatchArgs({"--cities-file", file, "--keyword", "火锅", "--no-contact"});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    EXPECT_TRUE(p.options->crawl());
    EXPECT_TRUE(p.options->noContact);

    // The store from app.ini when the command line has none; the command line wins.
    const QString ini = QDir(test::workDir()).filePath(QStringLiteral("app.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The url line has blanks around "=" and follows another section; the url must still come
        // through without them.
        f.write("[SITE]\ndomain=x\n[STORE]\nurl = postgresql://w@db.localhost/harvest\n");
    }
    // resolveStore returns an empty string when all is well and writes the chosen store into
    // o.store.
    BatchOptions o = *parseBatchArgs({"--status"}).options;
    EXPECT_EQ(resolveStore(o, ini), "");
    EXPECT_EQ(o.store, "postgresql://w@db.localhost/harvest");
    o = *parseBatchArgs({"--store", url, "--status"}).options;
    EXPECT_EQ(resolveStore(o, ini), "");
    EXPECT_EQ(o.store, url);
    o = *parseBatchArgs({"--worker"}).options;
    // With no ini file and no --store, a worker is refused, and the message names both ways of
    // giving a store.
    EXPECT_EQ(resolveStore(o, QDir(test::workDir()).filePath(QStringLiteral("none.ini"))),
              "--worker needs a PostgreSQL store: --store postgresql://USER@HOST/DATABASE, or [STORE] url= in app/app.ini");
    o = *parseBatchArgs({"--store", "other.db", "--enqueue", "--city", "bj@北京", "--keyword", "k"}).options;
    // A store that is not a postgresql URL does not serve --enqueue, so an error comes back.
    EXPECT_NE(resolveStore(o, ini), "");
    o = *parseBatchArgs({"--city", "bj@北京", "--keyword", "k"}).options;
    EXPECT_EQ(resolveStore(o, ini), "");  // a crawl may keep its rows on the server too
    EXPECT_EQ(o.store, "postgresql://w@db.localhost/harvest");
    o = *parseBatchArgs({"--resume"}).options;  // the kept crawl is a file's, never a server's
    EXPECT_TRUE(resolveStore(o, ini).startsWith("--resume continues the crawl kept in dwz.db"));
}

TEST(BatchArgs, QueueCommandsRefuseWhatDoesNotGoWithThem)
{
    const QString url = QStringLiteral("postgresql://q@127.0.0.1/h");
    struct Case {
        QStringList args;
        const char* says;
    };
    // Refusals in queue mode: options that do not go with --worker, --status or --enqueue; two
    // queue commands at once; a lease below 3 seconds; a port past 65535; and a URL that cannot be
    // read.
    const Case cases[] = {
        {{"--store", url, "--worker", "--city", "bj@北京", "--keyword", "k"}, "--worker takes no cities or keyword"},
        {{"--store", url, "--status", "--keyword", "k"}, "--status takes no cities or keyword"},
        {{"--store", url, "--worker", "--no-contact"}, "each job brings its own"},
        {{"--store", url, "--enqueue", "--keyword", "k"}, "--enqueue needs cities"},
        {{"--store", url, "--enqueue", "--city", "bj@北京"}, "need --keyword"},
        {{"--store", url, "--worker", "--status"}, "one at a time"},
        {{"--store", url, "--status", "--export", "csv", "--out", "b"}, "--export goes alone"},
        {{"--store", url, "--status", "--lease-seconds", "5"}, "--lease-seconds goes with --worker"},
        {{"--store", url, "--worker", "--lease-seconds", "1"}, "from 3 to 86400"},
        {{"--store", "postgresql://q@127.0.0.1:99999/h", "--status"}, "\"99999\" is not a port number"},
        {{"--store", "postgresql://q@[::1/h", "--status"}, "the store URL cannot be read"},
        {{"--store", url}, "Nothing to do"},
        {{"--store", url, "--worker=yes"}, "takes no value"},
        {{"--cities-file", "/nonexistent/cities.txt", "--keyword", "k"}, "cannot read"},
        {{"--export", "csv", "--out", "b", "--no-landline"}, "--no-landline goes with a crawl"},
    };
    for (const Case& c : cases) {
        const BatchParse p = parseBatchArgs(c.args);
        EXPECT_FALSE(p.options.has_value()) << c.args.join(' ').toStdString();
        EXPECT_TRUE(p.error.contains(QString::fromUtf8(c.says))) << c.args.join(' ').toStdString() << ": "
                                                                  << p.error.toStdString();
    }
    const QString bad = QDir(test::workDir()).filePath(QStringLiteral("bad-cities.txt"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("xm@厦门\nbeijing\n");
    f.close();
    // Here the whole message is compared, so its wording, the file path and the example city are
    // all fixed.
    EXPECT_EQ(parseBatchArgs({"--cities-file", bad, "--keyword", "k"}).error,
              QStringLiteral("--cities-file %1, line 2: \"beijing\" is not CODE@NAME (for example bj@北京)").arg(bad));
}

TEST(BatchArgs, QtsOwnOptionsPassThrough)
{
    // Qt options with one or two dashes, a Qt option written with "=", and options meant for the
    // embedded browser. With no batch option present, none of them is an error, not even the stray
    // word after --webEngineArgs.
    const QList<QStringList> desktop = {
        {"-platform", "offscreen"},
        {"--platform", "offscreen", "-reverse"},
        {"-style=fusion", "-qwindowgeometry", "800x600+0+0"},
        {"--no-sandbox", "--remote-debugging-port=9222"},
        {"--verbose", "--webEngineArgs", "--anything-chromium-takes", "stray"},
    };
    for (const QStringList& args : desktop) {
        const BatchParse p = parseBatchArgs(args);
        EXPECT_FALSE(p.options.has_value()) << args.join(' ').toStdString();
        EXPECT_TRUE(p.error.isEmpty()) << args.join(' ').toStdString() << ": " << p.error.toStdString();
    }
    // Beside batch options, and a value of a Qt option that looks like ours is Qt's.
    const BatchParse p = parseBatchArgs({"-platform", "offscreen", "--city", "xm@厦门", "-title", "--resume",
                                         "--keyword", "k"});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    EXPECT_FALSE(p.options->resume);
    EXPECT_EQ(p.options->cities, QStringList{"xm@厦门"});
}

TEST(BatchArgs, CrawlChoicesResumeAndOutput)
{
    // The file holds a byte order mark, CRLF line ends, comments, and "  XM @ 厦门 " with blanks
    // around the @ and a capital code. The expected city is "xm@厦门", so the code is lowercased and
    // the blanks are dropped.
    const QString file = test_citiesFile(QChar(0xFEFF) + QStringLiteral("# cities of the night run\r\n"
                                                         "sh@上海   # biggest first\r\n\r\n  XM @ 厦门 \r\n"));
    BatchParse p = parseBatchArgs({"--city", "bj@北京", "--cities-file", file, "--keyword", "火锅", "--no-contact",
                                   "--no-landline", "--proxy-url", " http://127.0.0.1:9/ip.txt ", "--max-minutes",
                                   "0.5", "--quiet", "--report", "r.json"});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    const BatchOptions& o = *p.options;
    EXPECT_EQ(o.cities, (QStringList{"bj@北京", "sh@上海", "xm@厦门"}));
    EXPECT_TRUE(o.noContact);
    EXPECT_TRUE(o.noLandline);
    ASSERT_TRUE(o.proxyUrl.has_value());
    EXPECT_EQ(*o.proxyUrl, QStringLiteral("http://127.0.0.1:9/ip.txt"));
    EXPECT_DOUBLE_EQ(o.maxMinutes, 0.5);
    EXPECT_EQ(o.verbosity, BatchVerbosity::Quiet);
    EXPECT_EQ(o.reportPath, QStringLiteral("r.json"));
    // --quiet sets the verbosity to Quiet but leaves p.verbose false.
    EXPECT_FALSE(p.verbose);

    // --resume counts as a crawl with no cities, and it combines with --export and --verbose.
    p = parseBatchArgs({"--resume", "--verbose", "--max-minutes", "30", "--export", "csv", "--out", "b"});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    EXPECT_TRUE(p.options->resume);
    EXPECT_TRUE(p.options->crawl());
    EXPECT_TRUE(p.options->cities.isEmpty());
    EXPECT_EQ(p.options->verbosity, BatchVerbosity::Verbose);
    EXPECT_TRUE(p.verbose);
    EXPECT_FALSE(p.options->proxyUrl.has_value());
}

TEST(BatchArgs, HelpListsEveryOptionWithExamples)
{
    const QString usage = batchUsage();
    for (const char* option : {"--city", "--cities-file", "--keyword", "--no-contact", "--no-landline", "--proxy-url",
                               "--max-minutes", "--resume", "--report", "--export", "--rows-per-file",
                               "--title-prefix", "--out", "--skip-bad-rows", "--store", "--enqueue", "--worker", "--lease-seconds",
                               "--status", "--quiet", "--verbose", "--help"})
        EXPECT_TRUE(usage.contains(QStringLiteral("  %1 ").arg(QLatin1String(option)))) << option;
    // Every example line of the help is itself accepted.
    int examples = 0;
    for (const QString& line : usage.split('\n')) {
        // Example lines begin with two blanks and the program name; the name is removed before
        // parsing.
        if (!line.startsWith(QStringLiteral("  quillon ")))
            continue;
        QStringList args = QProcess::splitCommand(line.trimmed());
        args.removeFirst();
        // "cities.txt" in an example is replaced by a real one-city file, because the parser reads
        // the file.
        args.replaceInStrings(QStringLiteral("cities.txt"), test_citiesFile(QStringLiteral("bj@北京\n")));
        const BatchParse p = parseBatchArgs(args);
        EXPECT_TRUE(p.options.has_value()) << line.toStdString() << ": " << p.error.toStdString();
        ++examples;
    }
    // At least four examples must be found, so a change in how examples are written cannot leave
    // the loop checking nothing.
    EXPECT_GE(examples, 4);
}

// Every command of the README's batch section is accepted as written.
TEST(BatchArgs, TheReadmeExamplesAreAccepted)
{
    // QUILLON_SOURCE_DIR must expand to a string literal, since it is joined to "/README.md" at
    // compile time.
    QFile readme(QStringLiteral(QUILLON_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype begin = text.indexOf(QStringLiteral("## Batch mode"));
    ASSERT_GE(begin, 0);
    // The section runs up to the next "## " heading. When there is none, indexOf gives -1, the
    // length is negative and mid takes the rest of the text.
    const QString section = text.mid(begin, text.indexOf(QStringLiteral("\n## "), begin + 1) - begin);
    int commands = 0;
    for (QString line : section.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("./quillon")))
            continue;
        // A comment after two blanks and "#" is cut off before the line is split into arguments.
        if (line.contains(QStringLiteral("  #")))
            line = line.left(line.indexOf(QStringLiteral("  #")));
        QStringList args = QProcess::splitCommand(line);
        args.removeFirst();
        args.replaceInStrings(QStringLiteral("cities.txt"), test_citiesFile(QStringLiteral("bj@北京\n")));
        const BatchParse p = parseBatchArgs(args);
        EXPECT_TRUE(p.options.has_value()) << line.toStdString() << ": " << p.error.toStdString();
        ++commands;
    }
    // As with the help examples, at least four commands must be found for the test to mean
    // anything.
    EXPECT_GE(commands, 4);
}
