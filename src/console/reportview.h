#pragma once
// The run report in the main window: a table with a line per city of the crawl running or
// last run (runreport.h), a summary line above it, and a button that saves the table as
// CSV. Incomplete cities are drawn in red with the reason in the 判断 column, so a city
// handed over by the no-progress rule or missing rows is seen at a glance.
//
// It follows the session's RunReportCollector and redraws at most every 500 ms while a
// crawl runs (and at once when it ends). Main thread.
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace qu {

class Notifier;
class RunReportCollector;
class RunReportModel;

class RunReportView : public QWidget {
    Q_OBJECT
public:
    RunReportView(RunReportCollector& collector, Notifier& notifier, QWidget* parent = nullptr);

    // Writes the report as CSV; false (after telling the user why) when the file cannot
    // be written. The button asks for the file name and calls this.
    bool saveCsv(const QString& path);

    // Redraws now (the table, the summary line).
    void refresh();

    QTableView* table = nullptr;
    QLabel* summary = nullptr;
    QPushButton* saveBtn = nullptr;

private:
    void saveBtnClick();

    RunReportCollector& collector_;
    Notifier& notifier_;
    RunReportModel* model_ = nullptr;
    QTimer* redraw_ = nullptr;
};

} // namespace qu
