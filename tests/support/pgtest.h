#pragma once
// The PostgreSQL test cluster (tests/support/pgcluster.sh, the "pg" ctest fixture) as the
// tests see it: its URL, and fresh schemas so tests running side by side (and the cases of
// one test) each start from empty tables.
#include <QString>

namespace qu::test {

// postgresql://quillon:<password>@127.0.0.1:<port>/quillon of the running cluster. Fails
// the test (and returns an empty text) when no cluster runs.
QString pgServerUrl();

// The server URL with a search path of a new empty schema: the store's and the queue's
// tables made through it live there alone.
QString pgFreshUrl();

// `url` with its password replaced by `password`.
QString pgUrlWithPassword(const QString& url, const QString& password);

} // namespace qu::test
