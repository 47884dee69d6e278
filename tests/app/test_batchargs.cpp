// Command line of the batch mode: what runs the desktop program, what is a batch run,
// and what is refused with a clear message (exit status 2).
#include "app/batchargs.h"
#include "export/exportformats.h"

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
    };
    for (const QStringList& args : cases) {
        const BatchParse p = parseBatchArgs(args);
        EXPECT_FALSE(p.options.has_value()) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(p.error.isEmpty()) << args.join(QLatin1Char(' ')).toStdString();
    }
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
