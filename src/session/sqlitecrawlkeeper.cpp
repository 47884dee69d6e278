/*
 * Keeps a resumable crawl in two SQLite tables: one header row and one row per detail path with a
 * finished flag. begin replaces everything, update applies incremental changes only when a header
 * exists, load reads both tables back, and discard empties them. Each call opens its own
 * connection. Writes run in one transaction that first creates the tables, so on a store that
 * lacks them the tables appear together with the first data.
 */
#include "sqlitecrawlkeeper.h"

#include "records/sqlconn.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qu {
namespace {

// CHECK (id = 1) allows at most one header row. Together with ON CONFLICT in the inserts, UNIQUE
// path means a path gathered twice keeps its first row and its seq.
const QString Tables = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS resumeCrawl (id INTEGER PRIMARY KEY CHECK (id = 1), keyword TEXT NOT NULL, "
    "dropNoContact INTEGER NOT NULL, dropLandlineOnly INTEGER NOT NULL, cityInProgress TEXT NOT NULL, "
    "cityQueue TEXT NOT NULL, started TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS resumePath (seq INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE, "
    "city TEXT NOT NULL, keyword TEXT NOT NULL, finished INTEGER NOT NULL DEFAULT 0);");

// The queue is stored as a compact JSON array, for example ["a@x","b@y"].
QString queueText(const QStringList& cities)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(cities)).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array yields an empty list, and any element that is not a string becomes
// an empty string.
QStringList queueFromText(const QString& text)
{
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array())
        out << v.toString();
    return out;
}

// Runs `work` inside one transaction on a fresh connection with the tables in place.
template <typename Work>
void inTransaction(const QString& path, Work work)
{
    SqlConnection db(path);
    // As the store's own writes: in write-ahead-log mode a power cut may lose the last
    // changes but never damages the file.
    db.exec(QStringLiteral("PRAGMA synchronous = NORMAL;"));
    db.transaction(QStringLiteral("BEGIN;"), [&](SqlConnection& tx) {
        tx.exec(Tables);
        work(tx);
    });
}

// DO NOTHING leaves an existing row untouched, so gathering a path again never clears its finished
// flag or moves it to a later seq. The one prepared statement is reset between rows and reused.
void addPaths(SqlConnection& db, const DetailList& paths, bool finished)
{
    SqlStatement insert = db.prepare(QStringLiteral(
        "INSERT INTO resumePath (path, city, keyword, finished) VALUES (?, ?, ?, ?) ON CONFLICT(path) DO NOTHING;"));
    for (const DetailEntry& e : paths) {
        insert.bind(1, e.path);
        insert.bind(2, e.city);
        insert.bind(3, e.keyword);
        insert.bind(4, qint64(finished ? 1 : 0));
        insert.execute();
        insert.reset();
    }
}

void markFinished(SqlConnection& db, const QStringList& paths)
{
    // A path finished without having been kept as gathered (gathered before the crawl
    // was kept) is kept as finished all the same.
    SqlStatement mark = db.prepare(QStringLiteral(
        "INSERT INTO resumePath (path, city, keyword, finished) VALUES (?, '', '', 1) "
        "ON CONFLICT(path) DO UPDATE SET finished = 1;"));
    // An existing row keeps its city, keyword and seq; only the flag is set.
    for (const QString& p : paths) {
        mark.bind(1, p);
        mark.execute();
        mark.reset();
    }
}

} // namespace

SqliteCrawlKeeper::SqliteCrawlKeeper(QString path) : path_(std::move(path)) {}

// Returns nothing when either table is missing or the header row is absent. After discard() the
// load therefore reports that no crawl is kept.
std::optional<KeptCrawl> SqliteCrawlKeeper::load()
{
    SqlConnection db(path_);
    if (!db.tableExists(QStringLiteral("resumeCrawl")) || !db.tableExists(QStringLiteral("resumePath")))
        return std::nullopt;
    SqlStatement head = db.prepare(QStringLiteral(
        "SELECT keyword, dropNoContact, dropLandlineOnly, cityInProgress, cityQueue, started FROM resumeCrawl "
        "WHERE id = 1;"));
    if (!head.next())
        return std::nullopt;
    KeptCrawl k;
    k.keyword = head.text(0);
    k.dropNoContact = head.int64(1) != 0;
    k.dropLandlineOnly = head.int64(2) != 0;
    k.cityInProgress = head.text(3);
    k.cityQueue = queueFromText(head.text(4));
    // A stored time that cannot be parsed yields an invalid QDateTime.
    k.started = QDateTime::fromString(head.text(5), Qt::ISODate);
    SqlStatement paths =
        db.prepare(QStringLiteral("SELECT path, city, keyword, finished FROM resumePath ORDER BY seq;"));
    // Ordering by seq restores gathering order. Finished paths come back as bare paths, without
    // their city or keyword.
    while (paths.next()) {
        if (paths.int64(3) != 0)
            k.finished << paths.text(0);
        else
            k.unfinished << DetailEntry{paths.text(0), paths.text(1), paths.text(2)};
    }
    return k;
}

void SqliteCrawlKeeper::begin(const KeptCrawl& crawl)
{
    inTransaction(path_, [&crawl](SqlConnection& db) {
        // Both tables are emptied first, so a begin replaces any earlier kept crawl entirely
        // instead of merging with it.
        db.exec(QStringLiteral("DELETE FROM resumeCrawl; DELETE FROM resumePath;"));
        SqlStatement head = db.prepare(QStringLiteral(
            "INSERT INTO resumeCrawl (id, keyword, dropNoContact, dropLandlineOnly, cityInProgress, cityQueue, started) "
            "VALUES (1, ?, ?, ?, ?, ?, ?);"));
        head.bind(1, crawl.keyword);
        head.bind(2, qint64(crawl.dropNoContact ? 1 : 0));
        head.bind(3, qint64(crawl.dropLandlineOnly ? 1 : 0));
        head.bind(4, crawl.cityInProgress);
        head.bind(5, queueText(crawl.cityQueue));
        // An invalid start time is replaced by the current time, which keeps the NOT NULL column
        // filled with a parsable value.
        head.bind(6, (crawl.started.isValid() ? crawl.started : QDateTime::currentDateTime()).toString(Qt::ISODate));
        head.execute();
        DetailList finished;
        for (const QString& p : crawl.finished)
            finished << DetailEntry{p, {}, {}};
        // Finished paths are added before unfinished ones. A path that appears in both lists is
        // therefore kept as finished, because the second insert does nothing.
        addPaths(db, finished, true);
        addPaths(db, crawl.unfinished, false);
    });
}

void SqliteCrawlKeeper::update(const KeptChanges& changes)
{
    // With nothing to change, the file is not even opened.
    if (changes.empty())
        return;
    inTransaction(path_, [&changes](SqlConnection& db) {
        SqlStatement kept = db.prepare(QStringLiteral("SELECT 1 FROM resumeCrawl WHERE id = 1;"));
        // Without a header row, for example after discard() or before begin(), the changes are
        // dropped. The tables are still created by the transaction.
        if (!kept.next())
            return;  // nothing kept: nothing to change
        if (changes.cityInProgress) {
            SqlStatement s = db.prepare(QStringLiteral("UPDATE resumeCrawl SET cityInProgress = ? WHERE id = 1;"));
            s.bind(1, *changes.cityInProgress);
            s.execute();
        }
        if (changes.cityQueue) {
            SqlStatement s = db.prepare(QStringLiteral("UPDATE resumeCrawl SET cityQueue = ? WHERE id = 1;"));
            s.bind(1, queueText(*changes.cityQueue));
            s.execute();
        }
        // Gathered paths are written before finished ones, so a path that is both gathered and
        // finished in the same change ends up marked finished.
        addPaths(db, changes.gathered, false);
        markFinished(db, changes.finished);
    });
}

// Runs outside a transaction and never creates the tables. It deletes only rows, so the empty
// tables remain in the file.
void SqliteCrawlKeeper::discard()
{
    SqlConnection db(path_);
    db.exec(QStringLiteral("PRAGMA synchronous = NORMAL;"));
    if (db.tableExists(QStringLiteral("resumeCrawl")))
        db.exec(QStringLiteral("DELETE FROM resumeCrawl;"));
    if (db.tableExists(QStringLiteral("resumePath")))
        db.exec(QStringLiteral("DELETE FROM resumePath;"));
}

} // namespace qu
