// dwz.db files of any content (the input is the whole file, seeds are real stores):
// start-up either accepts the store or throws StoreError and leaves the file byte for
// byte as it was; counting, reading, the grid reload and adding a row either work or
// throw StoreError / ConversionError; the bad rows a read names lie after its start.
#include "fuzzinput.h"
#include "records/resultgrid.h"
#include "records/store.h"

#include <QFile>

using namespace qu;
using namespace qu::fuzz;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = scratchDir() + QStringLiteral("/dwz.db");
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(bytes);
    }

    DBconn db(path);
    try {
        db.initDB();
    } catch (const StoreError&) {
        QU_FUZZ_CHECK(readAll(path) == bytes);
        return 0;
    }
    try {
        db.getTotalCountDitudata();
        db.readRows(0, 20);
        ResultGrid grid;
        db.recoverData(0, 20, grid);
    } catch (const StoreError&) {
    } catch (const ConversionError&) {
    }
    // Reading on past the rows a read cannot deliver, as an export that skips them does:
    // the bad rows named always lie after where the read started, so reading on moves
    // forward. (The rows' own order is SQLite's: a damaged table may give them unsorted.)
    try {
        std::optional<qint64> last;
        for (int step = 0; step < 200; ++step) {
            const std::optional<qint64> start = last;
            try {
                const qint64 n = db.visitRowsAfter(start, 50, [&last](MerchantRecord& r) { last = r.id; });
                if (n == 0)
                    break;
            } catch (const BadRowError& e) {
                QU_FUZZ_CHECK(!start || e.rows().firstId > *start);
                QU_FUZZ_CHECK(e.rows().firstId <= e.rows().lastId);
                last = e.rows().lastId;
            }
        }
    } catch (const StoreError&) {
    }
    try {
        MerchantRecord r;
        r.title = QStringLiteral("Shop");
        r.mobile = QStringLiteral("13800000000");
        r.address = QStringLiteral("Road 1");
        db.addRecord(r);
    } catch (const StoreError&) {
    }
    return 0;
}
