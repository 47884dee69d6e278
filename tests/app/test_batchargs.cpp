// Command line of the batch mode: what runs the desktop program, what is a batch run,
// and what is refused with a clear message (exit status 2).
#include "app/batchargs.h"
#include "export/exportformats.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace qu;

TEST(BatchArgs, WithoutBatchOptionsItIsTheDesktopProgram)
{
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")},
                                    QStringList{QStringLiteral("--no-sandbox")}}) {
        const BatchParse p = parseBatchArgs(args);
        EXPECT_FALSE(p.options.has_value());
        EXPECT_TRUE(p.error.isEmpty());
    }
}

TEST(BatchArgs, VerboseGoesWithEitherProgram)
{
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
    const BatchParse p = parseBatchArgs({QStringLiteral("--city"), QStringLiteral(" bj@北京 "),
                                         QStringLiteral("--city=sh@上海"), QStringLiteral("--keyword"),
                                         QStringLiteral(" 火锅 "), QStringLiteral("--export"), QStringLiteral("XLSX"),
                                         QStringLiteral("--rows-per-file"), QStringLiteral("500"),
                                         QStringLiteral("--title-prefix"), QStringLiteral("P-"),
                                         QStringLiteral("--out"), QStringLiteral("/tmp/x/base")});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    const BatchOptions& o = *p.options;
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
    auto p = parseBatchArgs({QStringLiteral("--export"), QStringLiteral("vcf"), QStringLiteral("--out"), QStringLiteral("b")});
    ASSERT_TRUE(p.options.has_value());
    EXPECT_FALSE(p.options->crawl());
    EXPECT_EQ(p.options->rowsPerFile, 20000);
    EXPECT_FALSE(p.options->skipBadRows);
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
    for (const ExportFormatInfo& f : exportFormats()) {
        const BatchParse p = parseBatchArgs({QStringLiteral("--export"), f.extension.toUpper(), QStringLiteral("--out"),
                                             QStringLiteral("b")});
        ASSERT_TRUE(p.options.has_value()) << f.extension.toStdString();
        EXPECT_EQ(p.options->exportFormat, f.extension);
    }
    const BatchParse p = parseBatchArgs({QStringLiteral("--export"), QStringLiteral("pdf"), QStringLiteral("--out"),
                                         QStringLiteral("b")});
    EXPECT_EQ(p.error, QStringLiteral("--export takes xlsx, csv or vcf (got \"pdf\")"));
    EXPECT_TRUE(batchUsage().contains(QStringLiteral("export all stored rows afterwards: xlsx, csv or vcf\n")));
}

TEST(BatchArgs, WrongOrMissingArgumentsAreRefused)
{
    const QList<QStringList> cases = {
        {QStringLiteral("--city"), QStringLiteral("bj@北京"), QStringLiteral("--keyword"), QStringLiteral("k"),
         QStringLiteral("--bogus")},
        {QStringLiteral("--city")},
        {QStringLiteral("--city"), QStringLiteral("bj"), QStringLiteral("--keyword"), QStringLiteral("k")},
        {QStringLiteral("--city"), QStringLiteral("bj@"), QStringLiteral("--keyword"), QStringLiteral("k")},
        {QStringLiteral("--city"), QStringLiteral("a@b@c"), QStringLiteral("--keyword"), QStringLiteral("k")},
        {QStringLiteral("--city"), QStringLiteral("bj@北京")},
        {QStringLiteral("--city"), QStringLiteral("bj@北京"), QStringLiteral("--keyword"), QStringLiteral("  ")},
        {QStringLiteral("--keyword"), QStringLiteral("k")},
        {QStringLiteral("--export"), QStringLiteral("pdf"), QStringLiteral("--out"), QStringLiteral("b")},
        {QStringLiteral("--export"), QStringLiteral("csv")},
        {QStringLiteral("--export"), QStringLiteral("csv"), QStringLiteral("--out"), QStringLiteral("b"),
         QStringLiteral("--rows-per-file"), QStringLiteral("0")},
        {QStringLiteral("--export"), QStringLiteral("csv"), QStringLiteral("--out"), QStringLiteral("b"),
         QStringLiteral("--rows-per-file"), QStringLiteral("12x")},
        {QStringLiteral("--out"), QStringLiteral("b")},
        {QStringLiteral("--skip-bad-rows")},
        {QStringLiteral("--export"), QStringLiteral("csv"), QStringLiteral("--out"), QStringLiteral("b"),
         QStringLiteral("--skip-bad-rows=1")},
    };
    for (const QStringList& args : cases) {
        const BatchParse p = parseBatchArgs(args);
        EXPECT_FALSE(p.options.has_value()) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(p.error.isEmpty()) << args.join(QLatin1Char(' ')).toStdString();
    }
}

// The options of the shared harvest: the store, the queue's commands, cities from a file.
TEST(BatchArgs, QueueCommandsAndCitiesFromAFile)
{
    const QString file = QDir(test::workDir()).filePath(QStringLiteral("cities.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# 华东\n xm@厦门 \n\nzhoushan@舟山  # 海岛\n");
    }
    const QString url = QStringLiteral("postgresql://quillon:pw@db.localhost:5433/harvest");
    BatchParse p = parseBatchArgs({"--store", url, "--enqueue", "--city", "bj@北京", "--cities-file", file,
                                   "--keyword", "火锅", "--no-landline"});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    EXPECT_TRUE(p.options->enqueue);
    EXPECT_FALSE(p.options->crawl());
    EXPECT_FALSE(p.options->needsBrowser());
    EXPECT_TRUE(p.options->queueCommand());
    EXPECT_EQ(p.options->cities, QStringList({"bj@北京", "xm@厦门", "zhoushan@舟山"}));
    EXPECT_TRUE(p.options->noLandline);
    EXPECT_FALSE(p.options->noContact);
    EXPECT_EQ(p.options->store, url);

    p = parseBatchArgs({"--store", url, "--worker", "--lease-seconds", "20"});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    EXPECT_TRUE(p.options->needsBrowser());
    EXPECT_EQ(p.options->leaseSeconds, 20);
    p = parseBatchArgs({"--cities-file", file, "--keyword", "火锅", "--no-contact"});
    ASSERT_TRUE(p.options.has_value()) << p.error.toStdString();
    EXPECT_TRUE(p.options->crawl());
    EXPECT_TRUE(p.options->noContact);

    // The store from app.ini when the command line has none; the command line wins.
    const QString ini = QDir(test::workDir()).filePath(QStringLiteral("app.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SITE]\ndomain=x\n[STORE]\nurl = postgresql://w@db.localhost/harvest\n");
    }
    BatchOptions o = *parseBatchArgs({"--status"}).options;
    EXPECT_EQ(resolveStore(o, ini), "");
    EXPECT_EQ(o.store, "postgresql://w@db.localhost/harvest");
    o = *parseBatchArgs({"--store", url, "--status"}).options;
    EXPECT_EQ(resolveStore(o, ini), "");
    EXPECT_EQ(o.store, url);
    o = *parseBatchArgs({"--worker"}).options;
    EXPECT_EQ(resolveStore(o, QDir(test::workDir()).filePath(QStringLiteral("none.ini"))),
              "--worker needs a PostgreSQL store: --store postgresql://USER@HOST/DATABASE, or [STORE] url= in app/app.ini");
    o = *parseBatchArgs({"--store", "other.db", "--enqueue", "--city", "bj@北京", "--keyword", "k"}).options;
    EXPECT_NE(resolveStore(o, ini), "");
    o = *parseBatchArgs({"--city", "bj@北京", "--keyword", "k"}).options;
    EXPECT_EQ(resolveStore(o, ini), "");  // a crawl may keep its rows on the server too
    EXPECT_EQ(o.store, "postgresql://w@db.localhost/harvest");
}

TEST(BatchArgs, QueueCommandsRefuseWhatDoesNotGoWithThem)
{
    const QString url = QStringLiteral("postgresql://q@127.0.0.1/h");
    struct Case {
        QStringList args;
        const char* says;
    };
    const Case cases[] = {
        {{"--store", url, "--worker", "--city", "bj@北京", "--keyword", "k"}, "--worker takes no cities or keyword"},
        {{"--store", url, "--status", "--keyword", "k"}, "--status takes no cities or keyword"},
        {{"--store", url, "--worker", "--no-contact"}, "each job brings its own"},
        {{"--store", url, "--enqueue", "--keyword", "k"}, "--enqueue needs cities"},
        {{"--store", url, "--enqueue", "--city", "bj@北京"}, "--city needs --keyword"},
        {{"--store", url, "--worker", "--status"}, "one at a time"},
        {{"--store", url, "--status", "--export", "csv", "--out", "b"}, "--export goes alone"},
        {{"--store", url, "--status", "--lease-seconds", "5"}, "--lease-seconds goes with --worker"},
        {{"--store", url, "--worker", "--lease-seconds", "1"}, "from 3 to 86400"},
        {{"--store", "postgresql://q@127.0.0.1:99999/h", "--status"}, "\"99999\" is not a port number"},
        {{"--store", "postgresql://q@[::1/h", "--status"}, "the store URL cannot be read"},
        {{"--store", url}, "Nothing to do"},
        {{"--store", url, "--worker=yes"}, "takes no value"},
        {{"--cities-file", "/nonexistent/cities.txt", "--keyword", "k"}, "cannot read"},
        {{"--export", "csv", "--out", "b", "--no-landline"}, "go with a crawl or --enqueue"},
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
    EXPECT_EQ(parseBatchArgs({"--cities-file", bad, "--keyword", "k"}).error,
              QStringLiteral("--cities-file: line 2 of \"%1\" is not CODE@NAME (got \"beijing\")").arg(bad));
}

// Every command of the README's batch section is accepted as written.
TEST(BatchArgs, TheReadmeExamplesAreAccepted)
{
    QFile readme(QStringLiteral(QUILLON_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype begin = text.indexOf(QStringLiteral("## Batch mode"));
    ASSERT_GE(begin, 0);
    const QString section = text.mid(begin, text.indexOf(QStringLiteral("\n## "), begin + 1) - begin);
    int commands = 0;
    for (QString line : section.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("./quillon")))
            continue;
        if (line.contains(QStringLiteral("  #")))
            line = line.left(line.indexOf(QStringLiteral("  #")));
        QStringList args = QProcess::splitCommand(line);
        args.removeFirst();
        const BatchParse p = parseBatchArgs(args);
        EXPECT_TRUE(p.options.has_value()) << line.toStdString() << ": " << p.error.toStdString();
        ++commands;
    }
    EXPECT_GE(commands, 4);
}
