// The export wizard window, driven offscreen: inputs typed into the real controls,
// the save dialog replaced by a fixed target, messages recorded instead of shown.
#include "export/gui/texportform.h"
#include "records/sqlconn.h"
#include "records/store.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

namespace {

using qu::ExportFormat;
using qu::TexportForm;

class RecordingNotifier : public qu::Notifier {
public:
    void information(QWidget*, const QString& text) override { infos << text; }
    void error(QWidget*, const QString& text) override { errors << text; }
    bool question(QWidget*, const QString& text) override
    {
        questions << text;
        return answer;
    }
    QStringList infos, errors, questions;
    bool answer = false;
};

struct Fixture {
    explicit Fixture(const QString& name, int rows)
        : db(QDir(qu::test::workDir()).filePath(name + ".db")), out(QDir(qu::test::workDir()).filePath(name))
    {
        QDir().mkpath(out);
        db.initDB();
        std::vector<qu::MerchantRecord> records;
        for (int i = 1; i <= rows; ++i) {
            qu::MerchantRecord r;
            r.title = QStringLiteral("商户%1").arg(i);
            r.mobile = QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
            r.address = QStringLiteral("路%1号").arg(i);
            records.push_back(r);
        }
        db.addRows(records);
        form = std::make_unique<TexportForm>(db, notifier);
        form->setTargetPicker([this](QWidget*, ExportFormat format) {
            pickedFormats << format;
            return target;
        });
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void typeRows(const QString& text)
    {
        form->exportRowEdit->clear();
        QTest::keyClicks(form->exportRowEdit, text);
    }

    QStringList files() const { return QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    qu::DBconn db;
    QString out;
    QString target;
    RecordingNotifier notifier;
    QList<ExportFormat> pickedFormats;
    std::unique_ptr<TexportForm> form;
};

TEST(ExportForm, WindowAsDesigned)
{
    Fixture f("design", 0);
    TexportForm& w = *f.form;
    EXPECT_EQ(w.windowTitle(), "导出数据向导");
    EXPECT_EQ(w.size(), QSize(644, 305));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(w.excelRadio->text(), "导出到Excel");
    EXPECT_EQ(w.csvRadio->text(), "导出到CSV");
    EXPECT_EQ(w.vcfRadio->text(), "导出到VCF (VCard)");
    EXPECT_TRUE(w.excelRadio->isChecked());
    EXPECT_EQ(w.findChildren<QRadioButton*>().size(), qsizetype(qu::exportFormats().size()));  // one per table entry
    EXPECT_EQ(w.exportRowEdit->text(), "20000");
    EXPECT_TRUE(w.titleEdit->text().isEmpty());
    EXPECT_EQ(w.exportBtn->text(), "导出");
    EXPECT_TRUE(w.exportBtn->isEnabled());

    // The radio boxes are exclusive.
    QTest::mouseClick(w.vcfRadio, Qt::LeftButton);
    EXPECT_TRUE(w.vcfRadio->isChecked());
    EXPECT_FALSE(w.excelRadio->isChecked());
    EXPECT_EQ(w.format(), ExportFormat::VCard);
}

TEST(ExportForm, RowsPerFileInput)
{
    Fixture f("input", 0);
    EXPECT_TRUE(f.form->initUserInput());  // untouched box
    EXPECT_EQ(f.form->rowsPerFile(), 20000);

    struct Case {
        const char* typed;
        bool accepted;
        qint64 rows;          // when accepted
        const char* message;  // part of the notice when refused
    };
    const Case cases[] = {
        {"", true, 10000, ""},
        {"   ", true, 10000, ""},
        {"  300\t", true, 300, ""},
        {"12a", false, 0, "整数"},
        {"1.5", false, 0, "整数"},
        {"0x10", false, 0, "整数"},
        {"0", false, 0, "大于0"},
        {"-7", false, 0, "大于0"},
        {"1048576", false, 0, "1048575"},  // more than an Excel sheet holds
        {"1048575", true, 1048575, ""},
    };
    for (const Case& c : cases) {
        f.typeRows(QString::fromUtf8(c.typed));
        f.notifier.infos.clear();
        const qint64 before = f.form->rowsPerFile();
        EXPECT_EQ(f.form->initUserInput(), c.accepted) << '"' << c.typed << '"';
        if (c.accepted) {
            EXPECT_EQ(f.form->rowsPerFile(), c.rows) << c.typed;
            EXPECT_TRUE(f.notifier.infos.isEmpty()) << c.typed;
        } else {
            EXPECT_EQ(f.form->rowsPerFile(), before) << c.typed;
            ASSERT_EQ(f.notifier.infos.size(), 1) << c.typed;
            EXPECT_TRUE(f.notifier.infos[0].contains(QString::fromUtf8(c.message))) << f.notifier.infos[0].toStdString();
        }
    }
    // CSV files have no sheet limit: up to the largest 64-bit number, and a longer
    // number is refused as too large (not as "no integer").
    QTest::mouseClick(f.form->csvRadio, Qt::LeftButton);
    f.typeRows("5000000");
    EXPECT_TRUE(f.form->initUserInput());
    f.typeRows("9223372036854775807");
    EXPECT_TRUE(f.form->initUserInput());
    EXPECT_EQ(f.form->rowsPerFile(), std::numeric_limits<qint64>::max());
    f.notifier.infos.clear();
    f.typeRows("9223372036854775808");
    EXPECT_FALSE(f.form->initUserInput());
    ASSERT_EQ(f.notifier.infos.size(), 1);
    EXPECT_TRUE(f.notifier.infos[0].contains("最多9223372036854775807条")) << f.notifier.infos[0].toStdString();
}

// The largest number the box takes, for a store with more than one row: one file with
// every row (the file count once overflowed, and the job indexed an empty list).
TEST(ExportForm, LargestRowsPerFileWritesOneFile)
{
    Fixture f("largest", 3);
    f.target = f.out + "/all";
    QTest::mouseClick(f.form->vcfRadio, Qt::LeftButton);
    f.typeRows("9223372036854775807");
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    EXPECT_TRUE(f.notifier.errors.isEmpty()) << f.notifier.errors.join('\n').toStdString();
    ASSERT_EQ(f.files(), QStringList{"all_1.vcf"});
    QFile file(f.out + "/all_1.vcf");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("BEGIN:VCARD"), 3);
}

TEST(ExportForm, ExportThroughTheWindow)
{
    Fixture f("export", 25);
    f.target = f.out + "/商户";

    // Refused input: no dialog, no file.
    f.typeRows("abc");
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    EXPECT_TRUE(f.pickedFormats.isEmpty());
    EXPECT_TRUE(f.files().isEmpty());

    QTest::mouseClick(f.form->csvRadio, Qt::LeftButton);
    f.typeRows(" 10 ");
    QTest::keyClicks(f.form->titleEdit, "P-");
    f.notifier.infos.clear();
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    ASSERT_EQ(f.pickedFormats, QList<ExportFormat>{ExportFormat::Csv});
    EXPECT_TRUE(f.notifier.errors.isEmpty()) << f.notifier.errors.join('\n').toStdString();
    ASSERT_EQ(f.files(), (QStringList{"商户_1.csv", "商户_2.csv", "商户_3.csv"}));
    ASSERT_EQ(f.notifier.infos.size(), 1);
    EXPECT_TRUE(f.notifier.infos[0].contains("25")) << f.notifier.infos[0].toStdString();
    EXPECT_TRUE(f.notifier.infos[0].contains(QDir::toNativeSeparators(f.out + "/商户_3.csv")));
    QFile third(f.out + "/商户_3.csv");
    ASSERT_TRUE(third.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = third.readAll().split('\n');
    ASSERT_EQ(lines.size(), 7);  // header, 5 rows, the empty rest after the last CRLF
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("P-商户21,13800000021").toUtf8())) << lines[1].toStdString();

    // Again to the same names: asked first; "no" keeps the files as they are.
    {
        QFile first(f.out + "/商户_1.csv");
        ASSERT_TRUE(first.open(QIODevice::WriteOnly));
        first.write("mine");
    }
    f.notifier.infos.clear();
    f.notifier.answer = false;
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    ASSERT_EQ(f.notifier.questions.size(), 1);
    EXPECT_TRUE(f.notifier.questions[0].contains("商户_1.csv"));
    EXPECT_TRUE(f.notifier.infos.isEmpty());
    QFile first(f.out + "/商户_1.csv");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "mine");
    first.close();

    f.notifier.answer = true;
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_TRUE(first.readAll().contains(QStringLiteral("P-商户1,").toUtf8()));
    EXPECT_EQ(f.notifier.infos.size(), 1);

    // The dialog cancelled: nothing happens.
    f.target.clear();
    f.notifier.infos.clear();
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    EXPECT_TRUE(f.notifier.infos.isEmpty());
    EXPECT_EQ(f.files().size(), 3);
}

// An earlier export under the same name had more files: the wizard names them, and
// only "yes" replaces the export as a whole, the surplus files included.
TEST(ExportForm, AnEarlierLongerExportIsReplacedWhole)
{
    Fixture f("earlier", 25);
    f.target = f.out + "/C%2B%2B %1";  // percent signs stay as typed
    QTest::mouseClick(f.form->csvRadio, Qt::LeftButton);
    f.typeRows("5");
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    ASSERT_EQ(f.files().size(), 5) << f.files().join(' ').toStdString();
    EXPECT_EQ(f.files().last(), "C%2B%2B %1_5.csv");

    f.typeRows("10");
    f.notifier.infos.clear();
    f.notifier.answer = false;
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    ASSERT_EQ(f.notifier.questions.size(), 1);
    const QString question = f.notifier.questions[0];
    EXPECT_TRUE(question.contains(QStringLiteral("将被替换")) && question.contains("C%2B%2B %1_3.csv"))
        << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("之前一次导出留下的")) && question.contains("C%2B%2B %1_4.csv") &&
                question.contains("C%2B%2B %1_5.csv"))
        << question.toStdString();
    EXPECT_EQ(f.files().size(), 5);  // "no": nothing touched
    EXPECT_TRUE(f.notifier.infos.isEmpty());

    f.notifier.answer = true;
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    EXPECT_EQ(f.files(), (QStringList{"C%2B%2B %1_1.csv", "C%2B%2B %1_2.csv", "C%2B%2B %1_3.csv"}));
    ASSERT_EQ(f.notifier.infos.size(), 1);
    EXPECT_TRUE(f.notifier.infos[0].startsWith(QStringLiteral("导出完成")));
    EXPECT_TRUE(f.notifier.infos[0].contains("C%2B%2B %1_5.csv")) << f.notifier.infos[0].toStdString();
}

// Cancel pressed in the progress dialog: the export stops and leaves no file.
TEST(ExportForm, CancelInTheProgressDialog)
{
    Fixture f("cancel", 30000);
    f.target = f.out + "/c";
    f.form->setProgressDelayMs(0);  // show the dialog at once
    QTest::mouseClick(f.form->csvRadio, Qt::LeftButton);
    f.typeRows("5000");
    bool sawDialog = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QProgressDialog* dialog : f.form->findChildren<QProgressDialog*>()) {
            if (dialog->isVisible() && dialog->value() > 0) {
                sawDialog = true;
                dialog->cancel();
            }
        }
    });
    poll.start(0);
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    poll.stop();
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(f.notifier.infos, QStringList{"导出已取消，没有写入任何文件。"});
    EXPECT_TRUE(f.files().isEmpty()) << f.files().join(' ').toStdString();
}

// A row the store cannot deliver: the question names it and nothing is written; "no"
// leaves it so, "yes" writes the other rows and reports the skipped ids.
TEST(ExportForm, BadRowsAreNamedAndCanBeSkipped)
{
    Fixture f("badrows", 25);
    {
        qu::SqlConnection raw(f.db.path());
        raw.exec("UPDATE ditudata SET mobile = 'ZZ' WHERE id IN (7, 8, 20)");
    }
    f.target = f.out + "/b";
    QTest::mouseClick(f.form->csvRadio, Qt::LeftButton);
    f.typeRows("10");
    f.notifier.answer = false;
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    ASSERT_EQ(f.notifier.questions.size(), 1);
    EXPECT_TRUE(f.notifier.questions[0].contains(QStringLiteral("Row 7 of the store")) &&
                f.notifier.questions[0].contains(QStringLiteral("column mobile")))
        << f.notifier.questions[0].toStdString();
    EXPECT_TRUE(f.notifier.infos.isEmpty());
    EXPECT_TRUE(f.notifier.errors.isEmpty());
    EXPECT_TRUE(f.files().isEmpty());

    f.notifier.answer = true;
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    EXPECT_EQ(f.notifier.questions.size(), 2);
    EXPECT_TRUE(f.notifier.errors.isEmpty()) << f.notifier.errors.join('\n').toStdString();
    ASSERT_EQ(f.notifier.infos.size(), 1);
    EXPECT_TRUE(f.notifier.infos[0].contains(QStringLiteral("共导出22条数据")) &&
                f.notifier.infos[0].contains(QStringLiteral("已跳过无法读取的数据（编号）：7-8, 20")))
        << f.notifier.infos[0].toStdString();
    EXPECT_EQ(f.files(), (QStringList{"b_1.csv", "b_2.csv", "b_3.csv"}));
}

TEST(ExportForm, EmptyStoreAndStoreErrorsAreReported)
{
    Fixture f("empty", 0);
    f.target = f.out + "/x";
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    EXPECT_EQ(f.notifier.infos, QStringList{"没有可导出的数据！"});
    EXPECT_TRUE(f.pickedFormats.isEmpty());

    // A store file that is not a database: the store's message reaches the user.
    QFile bad(f.db.path());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write(QByteArray("not a database").repeated(100));
    bad.close();
    QTest::mouseClick(f.form->exportBtn, Qt::LeftButton);
    ASSERT_EQ(f.notifier.errors.size(), 1);
    EXPECT_TRUE(f.notifier.errors[0].contains("file is not a database")) << f.notifier.errors[0].toStdString();
    EXPECT_TRUE(f.files().isEmpty());
}

} // namespace
