#pragma once
// The content of the results grid, without widgets: one fixed header row (row 0), one
// fixed hidden column (column 0), data rows from row 1. The window shows it through a
// table model that observes it; intake and the store write it directly.
//
// The row counter is the number of the last filled data row (0: none). The row count
// is at least rowCounter() + 1 and starts at 2 (header and one empty data row).
//
// The grid keeps an index of the keys intake's duplicate test compares (the title and
// address pair, the mobiles text, the url) over every data row, updated by each change
// (append, overwrite, empty, trim), so the test costs the same with 5000 rows shown as
// with none.
#include <QHash>
#include <QString>
#include <array>
#include <utility>
#include <vector>

namespace qu {

class ResultGrid {
public:
    static constexpr int ColumnCount = 9;
    static constexpr int MaxRowCount = 5000;  // the overflow trim acts above this row count
    using Row = std::array<QString, ColumnCount>;

    enum Column { ColHidden = 0, ColNumber, ColTitle, ColMobile, ColPhone, ColAddress, ColCity, ColKeyword, ColUrl };

    // Told about every change so a view can follow.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void gridAboutToReset() = 0;                         // before everything may change
        virtual void gridReset() = 0;                                // after
        virtual void rowsAboutToBeAppended(int first, int last) = 0; // before rows are added at the end
        virtual void rowsAppended(int first, int last) = 0;          // after
        virtual void rowWritten(int row) = 0;                        // cells of an existing row changed
    };

    ResultGrid();

    // Sets the header texts of row 0 (InitDataTable).
    void setHeaders(const Row& headers);

    int rowCount() const { return static_cast<int>(rows_.size()); }
    int rowCounter() const { return rowCounter_; }
    void setRowCounter(int counter) { rowCounter_ = counter; }

    const Row& row(int r) const { return rows_[static_cast<size_t>(r)]; }
    const QString& cell(int col, int r) const { return rows_[static_cast<size_t>(r)][static_cast<size_t>(col)]; }

    // Appends one record: counter + 1, a new row at the end when needed, then the
    // counter in column 1 and the fields in columns 2..8.
    void appendRow(const QString& title, const QString& mobile, const QString& phone, const QString& address,
                   const QString& city, const QString& keyword, const QString& url);

    // Empties every data row, leaves two rows, counter 0.
    void empty();

    // The overflow trim: empties the grid when it has more than MaxRowCount rows.
    // Returns true when it did.
    bool clearDataIftoomany();

    void setObserver(Observer* observer) { observer_ = observer; }

    // While one lives, the grid's changes reach the observer as one reset when it ends
    // (a view lays itself out once, not once per row): for the start-up reload of the
    // stored rows. Not nested; ends the same way when an exception passes.
    class BulkChange {
    public:
        explicit BulkChange(ResultGrid& grid);
        ~BulkChange();
        BulkChange(const BulkChange&) = delete;
        BulkChange& operator=(const BulkChange&) = delete;

    private:
        ResultGrid& grid_;
        Observer* observer_;
    };

    // Whether some data row holds exactly these texts (exact, case-sensitive), as a scan
    // of rows 1 .. rowCount() - 1 would find.
    bool hasTitleAndAddress(const QString& title, const QString& address) const;
    bool hasMobiles(const QString& mobiles) const;
    bool hasUrl(const QString& url) const;

private:
    // Adds (+1) or removes (-1) the keys of one data row.
    void indexRow(const Row& row, int delta);
    static void count(QHash<QString, int>& keys, const QString& key, int delta);

    QHash<std::pair<QString, QString>, int> titleAddress_;  // rows per key
    QHash<QString, int> mobiles_;
    QHash<QString, int> urls_;
    std::vector<Row> rows_;
    int rowCounter_ = 0;
    Observer* observer_ = nullptr;
};

} // namespace qu
