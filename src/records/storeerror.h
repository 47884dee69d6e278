#pragma once
// Errors of the stores (records/rowstore.h). StoreError is what every store operation
// throws when its database fails; the subclasses tell the callers that can act on it
// whether waiting may help.
#include <QList>
#include <QString>
#include <stdexcept>
#include <string>

namespace qu {

// `message` with each NUL written as "\\0", so what() carries all of it (a NUL in a
// stored value would otherwise cut the message there).
std::string nulSafe(std::string message);

class StoreError : public std::runtime_error {
public:
    explicit StoreError(const std::string& message) : std::runtime_error(nulSafe(message)) {}
    explicit StoreError(const char* message) : StoreError(std::string(message)) {}
};

// A store error as one line for a terminal or a log: the parts of the message (SQLite's
// are separated by CR, which a terminal shows as only the last part) joined with " — ",
// other control characters written as \\xHH. With `store` (the path of dwz.db, or the
// server's address without its password), that store is named in front unless the
// message names it already.
QString readableStoreError(const QString& message, const QString& store = QString());

// A part of a SQLite file is damaged (SQLite's "database disk image is malformed"): the
// rest of the file may still read.
class StoreDamaged : public StoreError {
public:
    using StoreError::StoreError;
};

// The store's server cannot be reached or the connection was lost (PostgreSQL only).
// The same call may succeed later: callers that can wait retry with a back-off.
class StoreUnavailable : public StoreError {
public:
    using StoreError::StoreError;
};

// The store's address cannot be read (a malformed postgresql:// URL). Retrying cannot help.
class StoreAddressError : public StoreError {
public:
    using StoreError::StoreError;
};

// Stored rows a read cannot deliver: a value that cannot be decoded (a mobile that is
// not hexadecimal) or a damaged part of a SQLite file. A read on after lastId passes them.
struct BadRows {
    qint64 firstId = 0;     // the first id of the rows passed over
    qint64 lastId = 0;      // the last one
    QList<qint64> ids;      // the rows' ids, ascending; empty when a damaged part hides them
    QString column;         // the column that cannot be read; empty when the whole row cannot
    QString reason;         // the decoder's or SQLite's message
};

// The ids as a short text: runs of consecutive ids (across entries too) as "first-last",
// ", " between them; hidden ids as their range ("998-1097").
QString badRowIdText(const QList<BadRows>& rows);

// A read met rows it cannot deliver. The rows before them (in id order) were read; the
// message names the store, the rows and the column:
//   Row 12 of the store "<path>", column mobile: 'ZZ' is not a valid hexadecimal number
//   Rows 998-1037 of the store "<path>" cannot be read: database disk image is malformed
class BadRowError : public StoreError {
public:
    BadRowError(const BadRows& rows, const QString& store);
    const BadRows& rows() const { return rows_; }

private:
    BadRows rows_;
};

} // namespace qu
