#pragma once
// TexportForm: the export wizard. A small modeless window, created once at start-up;
// it keeps its inputs while the program runs (nothing is saved between runs).
//
// The user picks a format (one radio button per entry of the format table), the number
// of rows per file and an optional title prefix, and presses "导出". All rows of the
// store are exported (not only those shown in the grid) into <folder>/<name>_1.<ext>,
// _2, ... through ExportJob; existing files are replaced only after the user agreed. Long exports
// show a progress dialog that can cancel; a cancelled export leaves no files. Stored rows
// the store cannot deliver fail the export (nothing written); the user is then offered
// the export without them, and told which ids were skipped.
//
// Messages go through the Notifier; the save dialog through a replaceable picker, so
// tests drive the real window without blocking.
#include "export/exportjob.h"
#include "util/notifier.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qu {

class RowStore;

class TexportForm : public QWidget {
    Q_OBJECT
public:
    // Asks for the output folder and base name (no "_<n>.<ext>"); empty when the
    // user cancels.
    using TargetPicker = std::function<QString(QWidget* owner, ExportFormat format)>;

    // `db` and `notifier` must outlive the window.
    TexportForm(RowStore& db, Notifier& notifier, QWidget* parent = nullptr);

    void setTargetPicker(TargetPicker picker) { picker_ = std::move(picker); }

    // The progress dialog appears once an export has run this long (ms).
    void setProgressDelayMs(int ms) { progressDelayMs_ = ms; }

    // Reads the rows-per-file box: trimmed, empty counts as 10000. A text that is not
    // a decimal integer, a number below 1 or above what the chosen format holds is
    // refused with a message; returns false then and keeps the previous number.
    bool initUserInput();

    qint64 rowsPerFile() const { return rowsPerFile_; }
    ExportFormat format() const;
    QString titlePrefix() const;

    // The standard save dialog.
    static QString pickTargetWithDialog(QWidget* owner, ExportFormat format);

    // The radio button of a format of the table (exportformats.h).
    QRadioButton* radioFor(ExportFormat format) const;

    // Controls, named as in the window's design.
    QRadioButton* excelRadio = nullptr;
    QRadioButton* csvRadio = nullptr;
    QRadioButton* vcfRadio = nullptr;
    QLineEdit* exportRowEdit = nullptr;
    QLineEdit* titleEdit = nullptr;
    QPushButton* exportBtn = nullptr;

public slots:
    void exportBtnClick();

private:
    // Runs the job with a progress dialog; returns false when cancelled.
    ExportJob::Result runJob(const ExportOptions& options);

    RowStore& db_;
    Notifier& notifier_;
    TargetPicker picker_;
    std::vector<std::pair<ExportFormat, QRadioButton*>> formatRadios_;  // table order
    qint64 rowsPerFile_ = 20000;
    int progressDelayMs_ = 400;
};

} // namespace qu
