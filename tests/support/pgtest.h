#pragma once
// The PostgreSQL test cluster (tests/support/pgcluster.sh, the "pg" ctest fixture) as the
// tests see it: its URL, and fresh schemas so tests running side by side (and the cases of
// one test) each start from empty tables.
#include <QString>
#include <QTemporaryDir>

namespace qu::test {

// postgresql://quillon:<password>@127.0.0.1:<port>/quillon of the running cluster. Fails
// the test (and returns an empty text) when no cluster runs.
QString pgServerUrl();

// The server URL with a search path of a new empty schema: the store's and the queue's
// tables made through it live there alone.
QString pgFreshUrl();

// `url` with its password replaced by `password`.
QString pgUrlWithPassword(const QString& url, const QString& password);

// A cluster of the test's own, for outages the shared one must not see: started by the
// constructor, stopped and removed by the destructor (and by the
// script's watchdog should the test process die). Failures fail the test.
class OwnPgCluster {
public:
    OwnPgCluster();
    ~OwnPgCluster();
    OwnPgCluster(const OwnPgCluster&) = delete;
    OwnPgCluster& operator=(const OwnPgCluster&) = delete;

    const QString& url() const { return url_; }
    void pause();   // the server stops: connections break, new ones are refused
    void resume();  // the server starts again on the same port

private:
    bool run(const char* command);
    QTemporaryDir stateDir_;
    QString state_;
    QString url_;
};

} // namespace qu::test
