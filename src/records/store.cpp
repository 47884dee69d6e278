#include "records/store.h"

#include "records/resultgrid.h"
#include "util/textutil.h"

#include <QFile>
#include <array>
#include <limits>
#include <sys/stat.h>
#include <utility>

namespace qu {

namespace {

// Key of the scrambled mobile column. Changing it makes existing stores unreadable.
constexpr std::array<quint8, 8> ScrambleKey = {0x5A, 0x3C, 0x96, 0x1E, 0x72, 0xA5, 0x4B, 0xD8};

const QString CreateDitudata = QStringLiteral(
    "CREATE TABLE ditudata ([id] INTEGER PRIMARY KEY AUTOINCREMENT , [title] VARCHAR (100),[mobile] VARCHAR "
    "(60),[phone] VARCHAR (60),[qq] VARCHAR (60),[address] VARCHAR (100),[url] VARCHAR (60),[city] VARCHAR "
    "(60),[keyword] VARCHAR (60),[datasource] VARCHAR (20));");

const QString CreateKeywordMeta = QStringLiteral(
    "CREATE TABLE keywordMeta ([id] INTEGER PRIMARY KEY AUTOINCREMENT,[ditu_type] INTEGER (3),[keyword] VARCHAR "
    "(60),[status] INTEGER (3),[type] INTEGER (3));");

// The duplicate tests of addRow look up the four columns and the url, those of
// holdsMerchant also the mobile; without these indexes every insert scans the whole
// table, which grows with every crawl. Created by initDB when missing, which is all an
// existing store needs: its rows stay as they are (rows stored twice before the url rule
// stay too).
const QString CreateIndexes = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS ditudata_dup ON ditudata(title, address, mobile, phone);"
    "CREATE INDEX IF NOT EXISTS ditudata_url ON ditudata(url);"
    "CREATE INDEX IF NOT EXISTS ditudata_mobile ON ditudata(mobile);");

// The grid's duplicate test against the stored rows (each term on its own index).
const QString HoldsMerchant = QStringLiteral(
    "SELECT 1 FROM ditudata WHERE (title=?1 AND address=?2) OR (?3<>'' AND mobile=?3) OR (?4<>'' AND url=?4) "
    "LIMIT 1;");

// Writes: a commit is durable against a program crash at once and against a power cut
// or an operating-system crash from the next checkpoint on; either way the file stays
// whole (with WAL; initDB sets it).
const QString SynchronousNormal = QStringLiteral("PRAGMA synchronous = NORMAL;");

// Values are bound, never spliced, so any character (a single quote included) is
// stored exactly. ?1..?9 follow the column list. A row is a duplicate when a stored row
// has the same title, address, mobile and phone, or the same non-empty url (the same
// merchant collected again, perhaps with its numbers written differently).
const QString InsertUnlessStored = QStringLiteral(
    "INSERT INTO ditudata(title,mobile,phone,qq,address,url,city,keyword,datasource) "
    "SELECT ?1,?2,?3,?4,?5,?6,?7,?8,?9 WHERE NOT EXISTS(SELECT 1 FROM ditudata WHERE title=?1 AND "
    "address=?5 AND mobile=?2 AND phone=?3) AND (?6='' OR NOT EXISTS(SELECT 1 FROM ditudata WHERE url=?6));");

// The columns the program reads and writes; a table may have more.
const QStringList DitudataColumns = {QStringLiteral("id"),      QStringLiteral("title"),   QStringLiteral("mobile"),
                                     QStringLiteral("phone"),   QStringLiteral("qq"),      QStringLiteral("address"),
                                     QStringLiteral("url"),     QStringLiteral("city"),    QStringLiteral("keyword"),
                                     QStringLiteral("datasource")};
const QStringList KeywordMetaColumns = {QStringLiteral("id"), QStringLiteral("ditu_type"), QStringLiteral("keyword"),
                                        QStringLiteral("status"), QStringLiteral("type")};

// Throws StoreError naming the columns `table` lacks (names in any letter case).
void requireColumns(SqlConnection& db, const QString& path, const QString& table, const QStringList& columns)
{
    SqlStatement info = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1);"));
    info.bind(1, table);
    QStringList present;
    while (info.next())
        present << info.text(0).toLower();
    QStringList missing;
    for (const QString& column : columns) {
        if (!present.contains(column.toLower()))
            missing << column;
    }
    if (!missing.isEmpty())
        throw StoreError(QStringLiteral("The table %1 of database \"%2\" has no column %3; the file is left as it is")
                             .arg(table, path, missing.join(QStringLiteral(", ")))
                             .toStdString());
}

QString pageQuery(qint64 beginIndex, qint64 count)
{
    return QStringLiteral("SELECT * FROM ditudata order by id asc limit %1,%2").arg(beginIndex).arg(count);
}

// Keyset page: the rows after an id. id is the table's key, so SQLite seeks to the first
// row instead of stepping over every earlier one as an offset does.
const QString FirstPageQuery = QStringLiteral("SELECT * FROM ditudata ORDER BY id ASC LIMIT ?2");
const QString PageAfterQuery = QStringLiteral("SELECT * FROM ditudata WHERE id > ?1 ORDER BY id ASC LIMIT ?2");

// Binds the nine values of one row: quotes stripped from title, address and keyword.
void bindRow(SqlStatement& insert, const QString& title, const QString& mobile, const QString& phone,
             const QString& qq, const QString& address, const QString& url, const QString& city,
             const QString& keyword, const QString& datasource)
{
    insert.bind(1, stripQuotes(title));
    insert.bind(2, mobile);
    insert.bind(3, phone);
    insert.bind(4, qq);
    insert.bind(5, stripQuotes(address));
    insert.bind(6, url);
    insert.bind(7, city);
    insert.bind(8, stripQuotes(keyword));
    insert.bind(9, datasource);
}

// Column positions of SELECT * FROM ditudata, looked up by name.
struct RowColumns {
    explicit RowColumns(const SqlStatement& q)
        : id(q.columnIndex("id")), title(q.columnIndex("title")), mobile(q.columnIndex("mobile")),
          phone(q.columnIndex("phone")), qq(q.columnIndex("qq")), address(q.columnIndex("address")),
          url(q.columnIndex("url")), city(q.columnIndex("city")), keyword(q.columnIndex("keyword")),
          datasource(q.columnIndex("datasource"))
    {
    }
    int id, title, mobile, phone, qq, address, url, city, keyword, datasource;
};

} // namespace

QString scrambleText(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t code = text.at(i).unicode();
        if (code > 0xFF)
            throw ConversionError(
                QStringLiteral("Character U+%1 cannot be scrambled").arg(int(code), 4, 16, QLatin1Char('0')).toStdString());
        const int value = code ^ ScrambleKey[static_cast<size_t>(i % 8)];
        out += QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

namespace {

int hexDigitAt(QStringView text, qsizetype i)
{
    return hexDigitValue(text[i]);
}

int hexDigitAt(std::string_view text, qsizetype i)
{
    // A table: this runs for every character of every mobile an export reads.
    static constexpr std::array<qint8, 256> Digits = [] {
        std::array<qint8, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[static_cast<size_t>(c)] = static_cast<qint8>(c >= '0' && c <= '9'   ? c - '0'
                                                               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                                      : -1);
        return table;
    }();
    return Digits[static_cast<unsigned char>(text[static_cast<size_t>(i)])];
}

QString textAt(QStringView text, qsizetype i, qsizetype n)
{
    return text.mid(i, n).toString();
}

QString textAt(std::string_view text, qsizetype i, qsizetype n)
{
    return QString::fromUtf8(text.substr(static_cast<size_t>(i), static_cast<size_t>(n)));
}

// Hands each plain character of a scrambled text to `put`, in order (a trailing odd
// digit is ignored); throws ConversionError at a pair that is not hexadecimal.
template <class Text, class Put>
void unscrambleEach(Text stored, Put put)
{
    const qsizetype n = static_cast<qsizetype>(stored.size()) / 2;
    for (qsizetype i = 0; i < n; ++i) {
        const int high = hexDigitAt(stored, 2 * i);
        const int low = hexDigitAt(stored, 2 * i + 1);
        if (high < 0 || low < 0)
            throw ConversionError(
                QStringLiteral("'%1' is not a valid hexadecimal number").arg(textAt(stored, 2 * i, 2)).toStdString());
        put(i, char16_t((high * 16 + low) ^ ScrambleKey[static_cast<size_t>(i % 8)]));
    }
}

} // namespace

void unscrambleInto(QStringView stored, QString& out)
{
    out.resize(stored.size() / 2);
    QChar* dst = out.data();
    unscrambleEach(stored, [dst](qsizetype i, char16_t c) { dst[i] = QChar(c); });
}

void unscrambleUtf8Into(std::string_view stored, std::string& out)
{
    out.clear();
    unscrambleEach(stored, [&out](qsizetype, char16_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {  // a scrambled character is at most U+00FF: two bytes
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    });
}

QString unscrambleText(const QString& stored)
{
    QString out;
    unscrambleInto(stored, out);
    return out;
}

// addRow's kept connection: the file's identity when it was opened, the connection
// and its prepared insert (finalised before the connection closes).
struct DBconn::Writer {
    explicit Writer(const QString& path) : file(QFile::encodeName(path)), conn(path), insert(prepared(conn))
    {
        struct stat st {};
        if (::stat(file.constData(), &st) == 0) {
            device = st.st_dev;
            inode = st.st_ino;
        }
    }

    static SqlStatement prepared(SqlConnection& conn)
    {
        conn.exec(SynchronousNormal);
        return conn.prepare(InsertUnlessStored);
    }

    // Whether the path still names the file this connection has open.
    bool sameFile() const
    {
        struct stat st {};
        return ::stat(file.constData(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
    }

    QByteArray file;
    dev_t device = 0;
    ino_t inode = 0;
    SqlConnection conn;
    SqlStatement insert;
};

DBconn::DBconn(QString path) : path_(std::move(path)), owner_(std::this_thread::get_id()) {}

DBconn::~DBconn() = default;

DBconn::DBconn(const DBconn& other) : RowStore(other), path_(other.path_), owner_(std::this_thread::get_id()) {}

DBconn& DBconn::operator=(const DBconn& other)
{
    if (this != &other) {
        if (std::this_thread::get_id() == owner_)
            writer_.reset();
        path_ = other.path_;
    }
    return *this;
}

DBconn::Writer* DBconn::writer()
{
    if (std::this_thread::get_id() != owner_)
        return nullptr;
    if (writer_ && !writer_->sameFile())
        writer_.reset();
    if (!writer_)
        writer_ = std::make_unique<Writer>(path_);
    return writer_.get();
}

void DBconn::initDB()
{
    SqlConnection db(path_);
    // Check before changing anything: a store whose tables lack columns the program
    // uses is refused as it is, never half set up.
    const bool haveRows = db.tableExists(QStringLiteral("ditudata"));
    const bool haveKeywords = db.tableExists(QStringLiteral("keywordMeta"));
    if (haveRows)
        requireColumns(db, path_, QStringLiteral("ditudata"), DitudataColumns);
    if (haveKeywords)
        requireColumns(db, path_, QStringLiteral("keywordMeta"), KeywordMetaColumns);

    // One transaction: a failure on the way leaves the file as it was.
    db.transaction(QStringLiteral("BEGIN IMMEDIATE;"), [&](SqlConnection& tx) {
        if (!haveRows)
            tx.exec(CreateDitudata);
        if (!haveKeywords)
            tx.exec(CreateKeywordMeta);
        tx.exec(CreateIndexes);
    });
    // Write-ahead logging, kept in the file (a store of an earlier version is switched
    // once). It needs the file to itself: while another program holds it the store goes
    // on in its old mode and the next start tries again.
    try {
        bool wal = false;
        {
            SqlStatement mode = db.prepare(QStringLiteral("PRAGMA journal_mode;"));
            wal = mode.next() && mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        }  // finalised: the mode cannot change while a statement is open
        if (!wal)
            db.exec(QStringLiteral("PRAGMA journal_mode = WAL;"));
    } catch (const StoreError&) {
    }
}

bool DBconn::addRow(const QString& title, const QString& mobile, const QString& phone, const QString& qq,
                    const QString& address, const QString& url, const QString& city, const QString& keyword,
                    const QString& datasource)
{
    try {
        if (Writer* w = writer()) {
            bindRow(w->insert, title, mobile, phone, qq, address, url, city, keyword, datasource);
            w->insert.execute();
            w->insert.reset();
            return w->conn.changes() > 0;
        }
    } catch (...) {
        writer_.reset();  // the next call starts on a fresh connection
        throw;
    }
    SqlConnection db(path_);
    db.exec(SynchronousNormal);
    SqlStatement insert = db.prepare(InsertUnlessStored);
    bindRow(insert, title, mobile, phone, qq, address, url, city, keyword, datasource);
    insert.execute();
    return db.changes() > 0;
}

bool DBconn::addRecord(const MerchantRecord& r)
{
    return addRow(r.title, scrambleText(r.mobile), r.phone, r.qq, r.address, r.url, r.city, r.keyword, r.datasource);
}

bool DBconn::holdsMerchant(const QString& title, const QString& address, const QString& mobiles, const QString& url)
{
    const auto lookUp = [&](SqlConnection& db) {
        SqlStatement query = db.prepare(HoldsMerchant);
        query.bind(1, stripQuotes(title));
        query.bind(2, stripQuotes(address));
        query.bind(3, mobiles.isEmpty() ? QString() : scrambleText(mobiles));
        query.bind(4, url);
        return query.next();
    };
    try {
        if (Writer* w = writer())
            return lookUp(w->conn);
    } catch (...) {
        writer_.reset();  // the next call starts on a fresh connection
        throw;
    }
    SqlConnection db(path_);
    return lookUp(db);
}

qint64 DBconn::addRows(const std::vector<MerchantRecord>& records)
{
    SqlConnection db(path_);
    db.exec(SynchronousNormal);
    return db.transaction(QStringLiteral("BEGIN;"), [&](SqlConnection& tx) {
        qint64 inserted = 0;
        SqlStatement insert = tx.prepare(InsertUnlessStored);
        for (const MerchantRecord& r : records) {
            bindRow(insert, r.title, scrambleText(r.mobile), r.phone, r.qq, r.address, r.url, r.city, r.keyword,
                    r.datasource);
            insert.execute();
            inserted += tx.changes();
            insert.reset();
        }
        return inserted;
    });
}

void DBconn::recoverDataWithPre(qint64 beginIndex, qint64 exportRow, const QString& titlePre, ResultGrid& grid)
{
    SqlConnection db(path_);
    SqlStatement query = db.prepare(pageQuery(beginIndex, exportRow));
    const RowColumns col(query);
    QString mobile;
    while (query.next()) {
        // Unscramble before appending: a bad mobile leaves the grid with the rows before it.
        try {
            unscrambleInto(query.text(col.mobile), mobile);
        } catch (const ConversionError& e) {
            const qint64 id = query.int64(col.id);
            throw BadRowError(BadRows{id, id, {id}, QStringLiteral("mobile"), QString::fromUtf8(e.what())}, path_);
        }
        grid.appendRow(titlePre + query.text(col.title), mobile, query.text(col.phone), query.text(col.address),
                       query.text(col.city), query.text(col.keyword), query.text(col.url));
    }
}

void DBconn::recoverData(qint64 beginIndex, qint64 exportRow, ResultGrid& grid)
{
    recoverDataWithPre(beginIndex, exportRow, QString(), grid);
}

std::vector<MerchantRecord> DBconn::readRows(qint64 beginIndex, qint64 count)
{
    std::vector<MerchantRecord> rows;
    if (count <= 0)
        return rows;
    SqlConnection db(path_);
    SqlStatement query = db.prepare(pageQuery(beginIndex, count));
    ReadState state;
    visitRecords(query, [&rows](MerchantRecord& r) { rows.push_back(r); }, state);
    return rows;
}

std::vector<MerchantRecord> DBconn::readRowsAfter(std::optional<qint64> afterId, qint64 count)
{
    std::vector<MerchantRecord> rows;
    visitRowsAfter(afterId, count, [&rows](MerchantRecord& r) { rows.push_back(r); });
    return rows;
}

qint64 DBconn::visitRowsAfter(std::optional<qint64> afterId, qint64 count, const RowVisitor& visit)
{
    return readPageAfter(afterId, count,
                         [&](SqlStatement& query, ReadState& state) { return visitRecords(query, visit, state); });
}

qint64 DBconn::visitUtf8RowsAfter(std::optional<qint64> afterId, qint64 count, const Utf8RowVisitor& visit)
{
    return readPageAfter(afterId, count,
                         [&](SqlStatement& query, ReadState& state) { return visitUtf8Records(query, visit, state); });
}

qint64 DBconn::readPageAfter(std::optional<qint64> afterId, qint64 count, const PageReader& read)
{
    if (count <= 0)
        return 0;
    SqlConnection db(path_);
    SqlStatement query = db.prepare(afterId ? PageAfterQuery : FirstPageQuery);
    if (afterId)
        query.bind(1, *afterId);
    query.bind(2, count);
    ReadState state;
    state.lastId = afterId;
    try {
        return read(query, state);
    } catch (const StoreDamaged&) {
        if (state.visiting)
            throw;
        // SQLite could not read on (a damaged part of the file): name the rows it hides
        // so the caller can report them or read on past them.
        const std::optional<BadRows> bad =
            locateBadRows(db, state.lastId, QStringLiteral("database disk image is malformed"));
        if (!bad)
            throw;
        throw BadRowError(*bad, path_);
    }
}

qint64 DBconn::visitRecords(SqlStatement& query, const RowVisitor& visit, ReadState& state) const
{
    const RowColumns col(query);
    MerchantRecord r;
    QString mobile;
    qint64 n = 0;
    while (query.next()) {
        // One record for every row: its texts keep their buffers from row to row.
        r.id = query.int64(col.id);
        query.textInto(col.title, r.title);
        query.textInto(col.mobile, mobile);
        try {
            unscrambleInto(mobile, r.mobile);
        } catch (const ConversionError& e) {
            throw BadRowError(BadRows{r.id, r.id, {r.id}, QStringLiteral("mobile"), QString::fromUtf8(e.what())}, path_);
        }
        query.textInto(col.phone, r.phone);
        query.textInto(col.qq, r.qq);
        query.textInto(col.address, r.address);
        query.textInto(col.url, r.url);
        query.textInto(col.city, r.city);
        query.textInto(col.keyword, r.keyword);
        query.textInto(col.datasource, r.datasource);
        state.visiting = true;
        visit(r);
        state.visiting = false;
        state.lastId = r.id;
        ++n;
    }
    return n;
}

qint64 DBconn::visitUtf8Records(SqlStatement& query, const Utf8RowVisitor& visit, ReadState& state) const
{
    const RowColumns col(query);
    MerchantRowUtf8 r;
    std::string mobile;                    // the plain mobile
    std::array<std::string, 9> reencoded;  // texts that were not valid UTF-8, one per column
    size_t next = 0;
    // The column's bytes when they are valid UTF-8, else its text as the record's read
    // decodes it (each bad sequence a replacement character), encoded again.
    const auto text = [&](int column) -> std::string_view {
        const std::string_view bytes = query.utf8(column);
        if (QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8())
            return bytes;
        const QByteArray mended = query.text(column).toUtf8();
        std::string& out = reencoded[next++];
        out.assign(mended.constData(), static_cast<size_t>(mended.size()));
        return out;
    };
    qint64 n = 0;
    while (query.next()) {
        next = 0;
        r.id = query.int64(col.id);
        try {
            unscrambleUtf8Into(query.utf8(col.mobile), mobile);
        } catch (const ConversionError& e) {
            throw BadRowError(BadRows{r.id, r.id, {r.id}, QStringLiteral("mobile"), QString::fromUtf8(e.what())}, path_);
        }
        r.mobile = mobile;
        r.title = text(col.title);
        r.phone = text(col.phone);
        r.qq = text(col.qq);
        r.address = text(col.address);
        r.url = text(col.url);
        r.city = text(col.city);
        r.keyword = text(col.keyword);
        r.datasource = text(col.datasource);
        state.visiting = true;
        visit(r);
        state.visiting = false;
        state.lastId = r.id;
        ++n;
    }
    return n;
}

namespace {

// The next id after `after`, read from the table's keys alone. `readable` is false when
// SQLite cannot read them there; `id` is empty when no row follows.
struct NextId {
    bool readable = false;
    std::optional<qint64> id;
};

NextId nextId(SqlConnection& db, qint64 after)
{
    NextId out;
    try {
        SqlStatement q = db.prepare(QStringLiteral("SELECT id FROM ditudata WHERE id > ?1 ORDER BY id LIMIT 1"));
        q.bind(1, after);
        if (q.next())
            out.id = q.int64(0);
        out.readable = true;
    } catch (const StoreError&) {
    }
    return out;
}

bool columnReadable(SqlConnection& db, qint64 id, const QString& column)
{
    try {
        SqlStatement q = db.prepare(QStringLiteral("SELECT [%1] FROM ditudata WHERE id = ?1").arg(column));
        q.bind(1, id);
        if (q.next())
            q.text(0);
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

} // namespace

std::optional<BadRows> DBconn::locateBadRows(SqlConnection& db, std::optional<qint64> lastRead,
                                             const QString& reason) const
{
    // Row ids start at 1; a read from the start has read nothing at or below 0.
    const qint64 after = lastRead.value_or(0);
    BadRows bad;
    bad.reason = reason;

    const NextId next = nextId(db, after);
    if (next.readable) {
        if (!next.id)
            return std::nullopt;  // no row follows: the failure was not a row's
        // The row's key reads: find the values that do not.
        const qint64 id = *next.id;
        QStringList unreadable;
        const QStringList columns = DitudataColumns.mid(1);  // without id
        for (const QString& column : columns) {
            if (!columnReadable(db, id, column))
                unreadable << column;
        }
        if (unreadable.isEmpty())
            return std::nullopt;
        bad.firstId = bad.lastId = id;
        bad.ids = {id};
        // The first one in the row is the damaged value: the values after it are stored
        // behind it and fail with it.
        if (unreadable.size() < columns.size())
            bad.column = unreadable.front();
        return bad;
    }

    // The keys after `after` cannot be read: a damaged part of the file. Probe ahead with
    // a doubling step for a place where keys read again, then halve the gap to the
    // nearest one, so no readable row is passed over.
    qint64 last = std::numeric_limits<qint64>::max();
    try {
        SqlStatement q = db.prepare(QStringLiteral("SELECT max(id) FROM ditudata"));
        if (q.next())
            last = q.int64(0);
    } catch (const StoreError&) {
        // The end of the table is damaged too: probe to the largest id.
    }
    qint64 unreadableFrom = after;  // keys after it cannot be read
    std::optional<qint64> readableFrom;
    for (qint64 step = 1; unreadableFrom < last;) {
        const qint64 probe = (last - unreadableFrom > step) ? unreadableFrom + step : last;
        if (nextId(db, probe).readable) {
            readableFrom = probe;
            break;
        }
        unreadableFrom = probe;
        if (step <= std::numeric_limits<qint64>::max() / 2)
            step *= 2;
    }
    qint64 resume = last;
    if (readableFrom) {
        qint64 low = unreadableFrom;
        qint64 high = *readableFrom;
        while (high - low > 1) {
            const qint64 middle = low + (high - low) / 2;
            if (nextId(db, middle).readable)
                high = middle;
            else
                low = middle;
        }
        resume = high;
    }
    bad.firstId = after + 1;
    bad.lastId = std::max(resume, bad.firstId);
    // The ids themselves, from an index (it holds every row's id) when that part of the
    // file reads.
    try {
        SqlStatement q = db.prepare(QStringLiteral(
            "SELECT id FROM ditudata INDEXED BY ditudata_url WHERE id > ?1 AND id <= ?2 ORDER BY id"));
        q.bind(1, after);
        q.bind(2, bad.lastId);
        QList<qint64> ids;
        while (q.next())
            ids << q.int64(0);
        bad.ids = ids;
    } catch (const StoreError&) {
        bad.ids.clear();
    }
    if (!bad.ids.isEmpty())
        bad.firstId = bad.ids.front();
    return bad;
}

qint64 DBconn::getTotalCountDitudata()
{
    SqlConnection db(path_);
    SqlStatement query = db.prepare(QStringLiteral("SELECT count(*) as total FROM ditudata"));
    if (!query.next())
        return 0;
    return query.int64(query.columnIndex("total"));
}

std::function<qint64()> DBconn::countAsOfNow()
{
    auto db = std::make_shared<SqlConnection>(path_);
    db->exec(QStringLiteral("BEGIN"));
    {
        // The first read of the transaction fixes its view of the file.
        SqlStatement first = db->prepare(QStringLiteral("SELECT id FROM ditudata LIMIT 1"));
        first.next();
    }
    return [db] {
        qint64 rows = 0;
        {
            SqlStatement query = db->prepare(QStringLiteral("SELECT count(*) FROM ditudata"));
            if (query.next())
                rows = query.int64(0);
        }
        db->exec(QStringLiteral("COMMIT"));
        return rows;
    };
}

RowStore::Extent DBconn::extent()
{
    SqlConnection db(path_);
    SqlStatement query = db.prepare(QStringLiteral("SELECT count(*), ifnull(max(id), 0) FROM ditudata"));
    Extent e;
    if (query.next()) {
        e.rows = query.int64(0);
        e.lastId = query.int64(1);
    }
    return e;
}

void DBconn::clearData()
{
    SqlConnection db(path_);
    if (db.tableExists(QStringLiteral("ditudata")))
        db.exec(QStringLiteral("DELETE FROM ditudata"));
    if (db.tableExists(QStringLiteral("keywordMeta")))
        db.exec(QStringLiteral("DELETE FROM keywordMeta"));
}

void DBconn::addKeyword(int dituType, QStringList hybridList, const QStringList& excludeList)
{
    // hybridList is ours (taken by value): it is released when this call returns,
    // also on failure.
    SqlConnection db(path_);
    db.exec(SynchronousNormal);
    const auto insertAll = [&](const QStringList& keywords, int type) {
        SqlStatement insert = db.prepare(
            QStringLiteral("INSERT INTO keywordMeta(id,ditu_type,keyword,status,type) VALUES(null, %1,?1,1,%2)")
                .arg(dituType)
                .arg(type));
        for (const QString& k : keywords) {
            insert.bind(1, k);
            insert.execute();
            insert.reset();
        }
    };
    insertAll(hybridList, 1);
    insertAll(excludeList, 2);
}

void DBconn::clearKeyword()
{
    SqlConnection db(path_);
    if (db.tableExists(QStringLiteral("keywordMeta")))
        db.exec(QStringLiteral("DELETE FROM keywordMeta"));
}

} // namespace qu
