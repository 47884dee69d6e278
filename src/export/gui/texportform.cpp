/*
 * A fixed-size window that collects the format, rows per file and title prefix, runs an ExportJob
 * under a modal progress dialog and reports the outcome through the notifier. The radio buttons
 * come from the format table, and format() reads back the checked one. A click first validates the
 * row count into rowsPerFile_, then checks that the store has rows and asks the picker for a base
 * path. It then loops over runJob: a bad-row failure or a WouldOverwrite result leads to a
 * question, and a yes reruns the job with skipBadRows or overwrite set. Any std::exception ends in
 * the error box.
 */
#include "export/gui/texportform.h"

#include "records/store.h"
#include "util/textutil.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

namespace qu {

namespace {

constexpr int ClientWidth = 644;
constexpr int ClientHeight = 305;
// Rows per file used when the box is empty after trimming.
constexpr qint64 EmptyBoxRows = 10000;
// The progress bar runs from 0 to 1000, so its value is a per-mille share of the rows written.
constexpr int ProgressSteps = 1000;

QString nativeNames(const QStringList& files)
{
    QStringList names;
    for (const QString& file : files)
        names << QDir::toNativeSeparators(file);
    return names.join(QLatin1Char('\n'));
}

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #666;"));
    return label;
}

} // namespace

TexportForm::TexportForm(RowStore& db, Notifier& notifier, QWidget* parent)
    : QWidget(parent, Qt::Window), db_(db), notifier_(notifier), picker_(&TexportForm::pickTargetWithDialog)
{
    setObjectName(QStringLiteral("exportForm"));
    setWindowTitle(QStringLiteral("导出数据向导"));
    // Fixed single border: system menu, minimise and close, no maximise, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ClientWidth, ClientHeight);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(40, 30, 40, 30);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(22);

    grid->addWidget(new QLabel(QStringLiteral("导出文件格式："), this), 0, 0, Qt::AlignRight);
    // One radio button per entry of the format table, the first one chosen.
    auto* formats = new QButtonGroup(this);
    auto* radios = new QHBoxLayout;
    for (const ExportFormatInfo& info : exportFormats()) {
        auto* radio = new QRadioButton(info.wizardLabel, this);
        radio->setObjectName(info.extension + QStringLiteral("Radio"));
        formats->addButton(radio);
        radios->addWidget(radio);
        formatRadios_.push_back({info.format, radio});
    }
    radios->addStretch();
    // The first table entry (Excel) starts checked, which makes it the default.
    formatRadios_.front().second->setChecked(true);
    // radioFor gives nullptr for a format without a button; every format in the table gets one in
    // the loop above.
    excelRadio = radioFor(ExportFormat::Excel);
    csvRadio = radioFor(ExportFormat::Csv);
    vcfRadio = radioFor(ExportFormat::VCard);
    grid->addLayout(radios, 0, 1, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("每个文件的数据条数："), this), 1, 0, Qt::AlignRight);
    exportRowEdit = new QLineEdit(QStringLiteral("20000"), this);
    exportRowEdit->setObjectName(QStringLiteral("exportRowEdit"));
    exportRowEdit->setFixedWidth(140);
    grid->addWidget(exportRowEdit, 1, 1);
    grid->addWidget(note(QStringLiteral("（软件根据指定的条数自动分割成多个文件）"), this), 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("标题加个前缀："), this), 2, 0, Qt::AlignRight);
    titleEdit = new QLineEdit(this);
    titleEdit->setObjectName(QStringLiteral("titleEdit"));
    titleEdit->setFixedWidth(140);
    grid->addWidget(titleEdit, 2, 1);
    grid->addWidget(note(QStringLiteral("（不加请留空）"), this), 2, 2);

    exportBtn = new QPushButton(QStringLiteral("导出"), this);
    exportBtn->setObjectName(QStringLiteral("exportBtn"));
    exportBtn->setFixedSize(120, 34);
    grid->addWidget(exportBtn, 3, 1, 1, 2, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);

    connect(exportBtn, &QPushButton::clicked, this, &TexportForm::exportBtnClick);

    // Centred on the desktop.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(ClientWidth / 2, ClientHeight / 2));
}

ExportFormat TexportForm::format() const
{
    for (const auto& [format, radio] : formatRadios_) {
        if (radio->isChecked())
            return format;
    }
    // Fallback for when no button is checked; the constructor checks the first, and the group
    // keeps the buttons exclusive.
    return formatRadios_.front().first;
}

QRadioButton* TexportForm::radioFor(ExportFormat format) const
{
    for (const auto& [f, radio] : formatRadios_) {
        if (f == format)
            return radio;
    }
    return nullptr;
}

QString TexportForm::titlePrefix() const
{
    return titleEdit->text();
}

bool TexportForm::initUserInput()
{
    const QString text = trimText(exportRowEdit->text());
    const ExportFormatInfo& chosen = exportFormatInfo(format());
    // Shared by both over-limit checks; the message names the chosen format's label and its limit,
    // for example 1048575 for Excel.
    const auto tooMany = [&] {
        notifier_.information(this, QStringLiteral("%1时每个文件最多%2条数据，请重新输入！")
                                        .arg(chosen.wizardLabel)
                                        .arg(chosen.maxRowsPerFile));
        return false;
    };
    qint64 rows = EmptyBoxRows;
    if (!text.isEmpty()) {
        bool ok = false;
        // toLongLong fails both on non-digits and on a number too large for qint64; the regex
        // below tells the two apart.
        rows = text.toLongLong(&ok, 10);
        if (!ok) {
            // Digits only, yet no 64-bit number: more than any format takes.
            static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
            if (digits.match(text).hasMatch())
                return tooMany();
            notifier_.information(this, QStringLiteral("每个文件的数据条数必须是整数，请重新输入！"));
            return false;
        }
    }
    // Zero and negative numbers such as "-5" parse and are refused here.
    if (rows <= 0) {
        notifier_.information(this, QStringLiteral("每个文件的数据条数必须大于0，请重新输入！"));
        return false;
    }
    // For example, 2000000 with Excel (limit 1048575) is refused, while for CSV the limit is the
    // largest qint64, so any parsed positive number passes.
    if (rows > chosen.maxRowsPerFile)
        return tooMany();
    // Set only when the input is valid; exportBtnClick reads it right after this returns true.
    rowsPerFile_ = rows;
    return true;
}

QString TexportForm::pickTargetWithDialog(QWidget* owner, ExportFormat format)
{
    const QString ext = exportExtension(format);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The suggestion is a base name in the documents folder built from the current date and minute
    // ("yyyyMMdd_HHmm").
    const QString suggested =
        QDir(folder).filePath(QStringLiteral("商户数据_%1").arg(QDateTime::currentDateTime().toString("yyyyMMdd_HHmm")));
    // The chosen name is a base, not a file that is written, so the dialog does not confirm
    // overwriting; the job reports existing files itself. Cancel returns an empty string.
    QString chosen = QFileDialog::getSaveFileName(owner, QStringLiteral("导出数据"), suggested,
                                                  QStringLiteral("*.%1").arg(ext), nullptr,
                                                  QFileDialog::DontConfirmOverwrite);
    // The files get "_<n>.<ext>" appended; drop an extension the user typed.
    if (chosen.endsWith(QLatin1Char('.') + ext, Qt::CaseInsensitive))
        chosen.chop(ext.size() + 1);
    return chosen;
}

ExportJob::Result TexportForm::runJob(const ExportOptions& options)
{
    QProgressDialog progress(QStringLiteral("正在导出数据……"), QStringLiteral("取消"), 0, ProgressSteps, this);
    progress.setWindowTitle(QStringLiteral("导出数据"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(progressDelayMs_);
    // Reaching 1000 neither hides nor resets the dialog; it closes when it goes out of scope as
    // runJob returns.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    ExportJob job(db_, options);
    const ExportJob::Result result = job.run([&](qint64 done, qint64 total) {
        // Modal: setValue also runs the event loop, so the cancel button works.
        progress.setValue(total > 0 ? int(done * ProgressSteps / total) : ProgressSteps);
        return !progress.wasCanceled();
    });
    return result;
}

void TexportForm::exportBtnClick()
{
    if (!initUserInput())
        return;
    try {
        // Checked before the save dialog, so an empty store never asks for a file name.
        if (db_.getTotalCountDitudata() == 0) {
            notifier_.information(this, QStringLiteral("没有可导出的数据！"));
            return;
        }
        ExportOptions options;
        options.format = format();
        options.rowsPerFile = rowsPerFile_;
        options.titlePrefix = titlePrefix();
        options.basePath = picker_ ? picker_(this, options.format) : QString();
        if (options.basePath.isEmpty())
            return;

        ExportJob::Result result;
        // Each pass reruns the whole job with one more option set; a job that failed on a bad row
        // or stopped at WouldOverwrite wrote nothing.
        for (;;) {
            try {
                result = runJob(options);
            } catch (const BadRowError& e) {
                // Nothing was written. Offer the export without the rows the store
                // cannot deliver; the job lists them all when it passes over them.
                if (options.skipBadRows)
                    throw;
                const QString question =
                    QStringLiteral("有数据无法读取，没有写入任何文件：\n%1\n\n是否跳过无法读取的数据，导出其余数据？")
                        .arg(QString::fromUtf8(e.what()));
                if (!notifier_.question(this, question))
                    return;
                options.skipBadRows = true;
                continue;
            }
            // The job returns WouldOverwrite only without overwrite, so the loop ends after at
            // most one overwrite question.
            if (result.outcome != ExportJob::Outcome::WouldOverwrite || options.overwrite)
                break;
            QStringList parts;
            // files holds the existing names and earlier holds higher-numbered leftovers; either
            // or both may be non-empty.
            if (!result.files.isEmpty())
                parts << QStringLiteral("以下文件已存在，将被替换：\n") + nativeNames(result.files);
            if (!result.earlier.isEmpty())
                parts << QStringLiteral("以下文件是之前一次导出留下的，将被删除：\n") + nativeNames(result.earlier);
            parts << QStringLiteral("是否全部替换？");
            if (!notifier_.question(this, parts.join(QStringLiteral("\n\n"))))
                return;
            // The rerun keeps skipBadRows if an earlier pass set it.
            options.overwrite = true;
        }
        // A cancelled job removes its temporary files, so existing files are untouched.
        if (result.outcome == ExportJob::Outcome::Cancelled) {
            notifier_.information(this, QStringLiteral("导出已取消，没有写入任何文件。"));
            return;
        }
        // For example, "共导出45000条数据，写入3个文件" followed by the three names, one per line.
        QString text = QStringLiteral("导出完成，共导出%1条数据，写入%2个文件：\n%3")
                           .arg(QString::number(result.rows), QString::number(result.files.size()),
                                nativeNames(result.files));
        if (!result.earlier.isEmpty())
            text += QStringLiteral("\n\n已删除之前导出留下的文件：\n") + nativeNames(result.earlier);
        // skipped is filled only when the job ran with skipBadRows.
        if (!result.skipped.isEmpty())
            text += QStringLiteral("\n\n已跳过无法读取的数据（编号）：%1").arg(badRowIdText(result.skipped));
        notifier_.information(this, text);
    } catch (const std::exception& e) {
        notifier_.error(this, QStringLiteral("导出失败：%1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace qu
