/*
 * Shows the collector's RunReport as a read-only table, with a summary label above it and a CSV
 * save button. RunReportModel copies the report's cells into its own string rows on each reload,
 * so the table never reads the report between reloads. RunReportView listens to the collector's
 * changed signal: while the crawl runs, a single-shot 500 ms timer gathers bursts of changes into
 * one redraw, and once the report has an end time it redraws at once. refresh() reloads the model
 * and rebuilds the summary. Saving goes through QSaveFile, so a failed write leaves any file
 * already at the path as it was.
 */
#include "reportview.h"

#include "session/runreportcollector.h"
#include "util/notifier.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QColor>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace qu {

// One line per city, the columns of RunReport::columnTitles(); a total line at the end.
class RunReportModel : public QAbstractTableModel {
public:
    explicit RunReportModel(QObject* parent) : QAbstractTableModel(parent), titles_(RunReport::columnTitles()) {}

    void reload(const RunReport& report)
    {
        beginResetModel();
        rows_.clear();
        complete_.clear();
        for (const CityReport& c : report.cities()) {
            rows_ << RunReport::cells(c);
            // A city still running counts as complete here, so only cities that stopped short are
            // drawn in red.
            complete_ << (c.complete() || c.running());
        }
        // The total line is added only when there is at least one city, so an empty report gives
        // an empty table.
        if (!report.empty()) {
            CityReport sum = report.totals();
            sum.name = QStringLiteral("合计");
            QStringList cells = RunReport::cells(sum);
            // Columns 1 and 2 of the total line are left blank.
            cells[1] = cells[2] = QString();
            rows_ << cells;
            complete_ << true;
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(titles_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // complete_ holds one entry per entry of rows_, so once this check passes, indexing
        // complete_ by the row is in range.
        if (!index.isValid() || index.row() >= rows_.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return rows_[index.row()].value(index.column());
        // Incomplete rows get red text on a pale red background; the text red is the same #c62828
        // the summary uses for its count of incomplete cities.
        if (role == Qt::ForegroundRole && !complete_[index.row()])
            return QBrush(QColor(0xc6, 0x28, 0x28));
        if (role == Qt::BackgroundRole && !complete_[index.row()])
            return QBrush(QColor(0xff, 0xeb, 0xee));
        // Columns from 5 up to, but not including, the last are right-aligned. With 10 titles, for
        // example, that is columns 5 to 8.
        if (role == Qt::TextAlignmentRole && index.column() >= 5 && index.column() < titles_.size() - 1)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return titles_.value(section);
        return {};
    }

private:
    QStringList titles_;
    QList<QStringList> rows_;
    QList<bool> complete_;
};

RunReportView::RunReportView(RunReportCollector& collector, Notifier& notifier, QWidget* parent)
    : QWidget(parent), collector_(collector), notifier_(notifier)
{
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    summary = new QLabel(QStringLiteral("尚未开始采集"), this);
    summary->setObjectName(QStringLiteral("reportSummary"));
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    head->addWidget(summary, 1);
    saveBtn = new QPushButton(QStringLiteral("保存为CSV"), this);
    saveBtn->setObjectName(QStringLiteral("reportSaveBtn"));
    saveBtn->setMinimumSize(96, 30);
    head->addWidget(saveBtn);
    layout->addLayout(head);

    table = new QTableView(this);
    table->setObjectName(QStringLiteral("reportTable"));
    model_ = new RunReportModel(this);
    table->setModel(model_);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(22);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setWordWrap(false);
    layout->addWidget(table, 1);

    redraw_ = new QTimer(this);
    redraw_->setSingleShot(true);
    redraw_->setInterval(500);
    connect(redraw_, &QTimer::timeout, this, &RunReportView::refresh);
    // Once the report has an end time, the view redraws at once. Otherwise the timer is started
    // only if it is idle, so a flood of changes gives one redraw, 500 ms after the first of them.
    connect(&collector_, &RunReportCollector::changed, this, [this] {
        if (collector_.report().ended().isValid())
            refresh();  // the crawl ended: the final figures at once
        else if (!redraw_->isActive())
            redraw_->start();
    });
    connect(saveBtn, &QPushButton::clicked, this, &RunReportView::saveBtnClick);
    // Draws whatever the collector already holds, before any change arrives.
    refresh();
}

void RunReportView::refresh()
{
    // Stopping the pending timer keeps a redraw that is due from repeating the one being done now.
    redraw_->stop();
    const RunReport& r = collector_.report();
    model_->reload(r);
    if (r.empty()) {
        summary->setText(QStringLiteral("尚未开始采集"));
        return;
    }
    // The two counts never overlap: a running city is counted only as running, even though it is
    // not yet complete.
    int incomplete = 0;
    int running = 0;
    for (const CityReport& c : r.cities()) {
        if (c.running())
            ++running;
        else if (!c.complete())
            ++incomplete;
    }
    // Reads like "关键词 <keyword>（继续上次） · 3 个城市 · 开始 MM-dd HH:mm:ss"; the resumed marker is empty
    // for a fresh crawl.
    QString text = QStringLiteral("关键词 %1%2 · %3 个城市 · 开始 %4")
                       .arg(r.keyword(), r.resumed() ? QStringLiteral("（继续上次）") : QString())
                       .arg(r.cities().size())
                       .arg(r.started().toString(QStringLiteral("MM-dd HH:mm:ss")));
    // An end time takes the place of "采集中". The count of incomplete cities is added in either
    // case, wrapped in an HTML span that colours it red.
    if (r.ended().isValid())
        text += QStringLiteral(" · 结束 ") + r.ended().toString(QStringLiteral("MM-dd HH:mm:ss"));
    else if (running > 0)
        text += QStringLiteral(" · 采集中");
    if (incomplete > 0)
        text += QStringLiteral(" · <span style=\"color:#c62828\"><b>%1 个城市不完整</b></span>").arg(incomplete);
    summary->setText(text);
}

bool RunReportView::saveCsv(const QString& path)
{
    QSaveFile file(path);
    // The steps short-circuit in order: open, write, commit. If any of them fails, the message
    // uses the file's errorString, and without a commit the target file is not replaced.
    if (!file.open(QIODevice::WriteOnly) || file.write(collector_.report().toCsv()) < 0 || !file.commit()) {
        notifier_.information(this, QStringLiteral("无法保存报告：%1\n%2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

void RunReportView::saveBtnClick()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存采集报告"),
                                                      QStringLiteral("采集报告.csv"), QStringLiteral("CSV (*.csv)"));
    // A cancelled dialog returns an empty path, and nothing is saved.
    if (!path.isEmpty())
        saveCsv(path);
}

} // namespace qu
