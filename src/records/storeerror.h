#pragma once
// Errors of the stores (records/rowstore.h). StoreError is what every store operation
// throws when its database fails; the subclasses tell the callers that can act on it
// whether waiting may help.
#include <stdexcept>

namespace qu {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

} // namespace qu
