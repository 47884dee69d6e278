#pragma once
// DBconn: the local store of collected rows, the SQLite file dwz.db (a RowStore).
//
// Every operation opens the file, runs its statements and closes it again (also when a
// statement fails), except addRow/addRecord: rows arrive one by one during a crawl, so
// the thread that created the object keeps one connection with its insert statement
// between those calls. It is dropped after any failure, when the file at the path is
// no longer the one it opened (deleted or replaced), and with the object; a copy starts
// without it. Operations are meant for the main thread; a second thread may read (the
// export) or write, each call with its own connection.
//
// Durability: initDB turns the file to write-ahead logging (WAL) and writes run with
// synchronous = NORMAL, so a power cut or an operating-system crash loses at most the
// last rows, never the file; readers and the writer do not block each other. The files
// dwz.db-wal and dwz.db-shm stand beside the store while it is open.
//
// Tables: ditudata (the rows) and keywordMeta (keywords), created by initDB when
// missing; a table named in another letter case counts as existing. Text is UTF-8 in
// the file. The mobile column is stored scrambled (see scrambleText); readRows and
// the reloads return it plain.
//
// Failures of SQLite throw StoreError (see sqlconn.h for the message forms); a stored
// mobile that is not hexadecimal throws BadRowError naming the row. The store catches
// nothing else.
#include "records/merchantrecord.h"
#include "records/rowstore.h"
#include "records/sqlconn.h"

#include <QString>
#include <functional>
#include <QStringList>
#include <memory>
#include <optional>
#include <thread>
#include <stdexcept>
#include <vector>

namespace qu {

class ResultGrid;

class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const std::string& message) : std::runtime_error(nulSafe(message)) {}
};

// Scrambled form of a mobiles text: two hex digits (upper case) per character, the
// character code XOR key byte (position mod 8). Throws ConversionError for a character
// above U+00FF, which the form cannot hold (mobiles texts are ASCII digits and blanks).
QString scrambleText(const QString& text);

// The inverse: pairs of hex digits (either case) XOR the key; an odd last digit is
// ignored. Throws ConversionError at the first pair that is not a hex number.
QString unscrambleText(const QString& stored);
// The same into `out` (its buffer reused); `out` is undefined after a throw.
void unscrambleInto(QStringView stored, QString& out);
// The same from the stored bytes into UTF-8 (a character above U+007F takes two bytes).
void unscrambleUtf8Into(std::string_view stored, std::string& out);

class DBconn : public RowStore {
public:
    // `path`: the database file; the program passes "<folder of the executable>/dwz.db".
    explicit DBconn(QString path);
    ~DBconn() override;
    DBconn(const DBconn& other);
    DBconn& operator=(const DBconn& other);

    const QString& path() const { return path_; }

    // Creates ditudata and keywordMeta when missing; existing tables stay as they are.
    // Also creates the indexes of the duplicate tests when missing, which upgrades a
    // store of an earlier version in place (no row is changed or removed). An existing
    // table without a column the program uses is refused (StoreError naming the
    // columns) before anything is written; the set-up is one transaction, so a store
    // that is refused or fails on the way stays byte for byte as it was.
    void initDB() override;

    // Inserts one row unless a stored row has the same title, address, mobile and
    // phone (exact texts), or the same url when the url is not empty (a merchant is
    // stored once across crawls). `mobile` arrives scrambled. Single quotes are removed from
    // title, address and keyword; every other value is stored exactly. Returns true when
    // the row was inserted, false when it was a duplicate of a stored row.
    bool addRow(const QString& title, const QString& mobile, const QString& phone, const QString& qq,
                const QString& address, const QString& url, const QString& city, const QString& keyword,
                const QString& datasource);

    // addRow for a record whose mobile is plain text (scrambled here); same result.
    bool addRecord(const MerchantRecord& record) override;

    // The same rule for many records (plain mobiles) in one transaction: all or none.
    // Returns the number of rows inserted.
    qint64 addRows(const std::vector<MerchantRecord>& records) override;

    // Looked up through the indexes (title and address, mobile, url); the title and
    // address compared without single quotes, as they are stored.
    bool holdsMerchant(const QString& title, const QString& address, const QString& mobiles,
                       const QString& url) override;

    // Appends at most `exportRow` stored rows, skipping the `beginIndex` oldest, to the
    // grid in ascending id, each title preceded by `titlePre`. Uses the grid's append
    // (row counter + 1, a new row only when needed); no trim, no duplicate test, the
    // success counter is not touched. A bad stored mobile throws BadRowError after
    // the rows before it were appended.
    void recoverDataWithPre(qint64 beginIndex, qint64 exportRow, const QString& titlePre, ResultGrid& grid);
    void recoverData(qint64 beginIndex, qint64 exportRow, ResultGrid& grid);

    // A page of stored rows: skip `beginIndex`, at most `count`, in ascending id,
    // mobiles plain. Skipping costs a step over every skipped row.
    std::vector<MerchantRecord> readRows(qint64 beginIndex, qint64 count) override;

    // Keyset pages (see RowStore). visitRowsAfter hands each row over while it is read:
    // no page of records is held in memory.
    std::vector<MerchantRecord> readRowsAfter(std::optional<qint64> afterId, qint64 count) override;
    qint64 visitRowsAfter(std::optional<qint64> afterId, qint64 count, const RowVisitor& visit) override;
    // The same rows straight from SQLite's bytes (a text that is not valid UTF-8 is
    // decoded and encoded again, as visitRowsAfter's record would hold it).
    qint64 visitUtf8RowsAfter(std::optional<qint64> afterId, qint64 count, const Utf8RowVisitor& visit) override;

    // Number of rows in ditudata.
    qint64 getTotalCountDitudata() override;
    // The row count as the store stands now, read later: the read's snapshot is taken
    // before this returns (rows stored afterwards are not in the count), the counting
    // itself happens when the returned function runs, on any thread, once. For the
    // start-up, whose count of a large store (tens of ms per million rows) need not
    // hold up the window. Both throw StoreError.
    std::function<qint64()> countAsOfNow();
    Extent extent() override;

    // Deletes all rows of both tables (a missing table is skipped). Ids are not
    // reused: the next row gets an id above every id ever used.
    void clearData() override;

    // Stores the keywords of the include list (type 1) and then of the exclude list
    // (type 2), status 1, each statement by itself (no transaction).
    void addKeyword(int dituType, QStringList hybridList, const QStringList& excludeList);

    // Deletes all rows of keywordMeta when it exists.
    void clearKeyword();

private:
    struct Writer;
    // The kept connection of addRow when the calling thread may use it, else null.
    Writer* writer();
    // Where a read stands: the id of the last row read whole, and whether `visit` runs
    // (its exceptions are not the store's).
    struct ReadState {
        std::optional<qint64> lastId;
        bool visiting = false;
    };
    using PageReader = std::function<qint64(SqlStatement& query, ReadState& state)>;
    // Runs one keyset page query through `read`, naming the rows a damaged part of the
    // file hides (BadRowError) when SQLite cannot read on.
    qint64 readPageAfter(std::optional<qint64> afterId, qint64 count, const PageReader& read);
    qint64 visitRecords(SqlStatement& query, const RowVisitor& visit, ReadState& state) const;
    qint64 visitUtf8Records(SqlStatement& query, const Utf8RowVisitor& visit, ReadState& state) const;
    // After a read failed past `lastRead`: the rows it cannot deliver, or nothing when
    // the rows after it read well (the failure was not theirs).
    std::optional<BadRows> locateBadRows(SqlConnection& db, std::optional<qint64> lastRead, const QString& reason) const;

    QString path_;
    std::thread::id owner_;           // the thread that may keep the insert connection
    std::unique_ptr<Writer> writer_;  // owner_'s thread only
};

} // namespace qu
