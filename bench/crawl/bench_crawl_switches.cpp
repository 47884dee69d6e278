// The crawl on the local site with the behaviours of the real site switched on, one
// scenario at a time and all together: tag-empty tags that stay tag-empty, result and
// list pages 2 s (and 3 s) slow, detail pages redirected to the site's second port
// (blocked without the site's session cookie), a first city that never loads (or shows
// a verification page only). Each scenario is a batch run of the real executable
// (quillon --city ... --keyword 火锅) at the product's 1000 ms tick, in a run folder of
// its own, against the site served in this process.
//
// Figures per scenario: merchants collected out of the reachable ones (a merchant that
// intake drops by its rules, a telephone in words, or merges with another row of the
// same telephone or name counts as collected), rows stored, wrong rows (a detail page
// that is not reachable for the crawled cities, or a name or city that is not the
// merchant's, single quotes aside, which the store removes), duplicate rows, the run's
// duration, ticks waited for slow pages, and whether the run ended by itself (exit
// status 0 within the limit). Exit status 1 when a run did not end by itself, collected
// less than 99% of the reachable merchants, or left a wrong or duplicate row.
//
// Usage: bench_crawl_switches [scenario ...]   (default: all; names as printed)
#include "records/store.h"
#include "testsite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace qu;
using namespace qu::test;

namespace {

struct Scenario {
    const char* name;
    TestSiteOptions options;
    std::function<void(TestSite&)> switches;
    QStringList cities;       // code@name, in crawl order
    QString neverLoads;       // code of the city whose page never loads, or empty
};

TestSiteOptions options(int pageSize, bool emptyTagInWalk)
{
    TestSiteOptions o;
    o.pageSize = pageSize;
    o.emptyTagInWalk = emptyTagInWalk;
    return o;
}

QList<Scenario> scenarios()
{
    const auto sticky = [](TestSite& s) { s.setStickyEmptyTags(true); };
    const auto slow = [](TestSite& s) { s.setResultDelay(2000); };
    const auto redirect = [](TestSite& s) {
        s.setDetailRedirect(DetailRedirect::OtherPort);
        s.setDetailNeedsCookie(true);
    };
    const auto hang = [](TestSite& s) { s.setCityFault(QStringLiteral("xm"), CityFault::Hang); };
    const auto verify = [](TestSite& s) { s.setCityFault(QStringLiteral("xm"), CityFault::Verify); };
    const auto slower = [](TestSite& s) { s.setResultDelay(3000); };
    return {
        {"plain", options(15, false), [](TestSite&) {}, {"zhoushan@舟山", "xm@厦门"}, {}},
        {"tags-stay-tag-empty", options(8, true), sticky, {"bj@北京"}, {}},
        {"pages-2s-slow", options(15, false), slow, {"zhoushan@舟山", "xm@厦门"}, {}},
        {"details-redirected", options(15, false), redirect, {"zhoushan@舟山", "xm@厦门"}, {}},
        {"first-city-never-loads", options(15, false), hang, {"xm@厦门", "zhoushan@舟山", "lijiang@丽江"}, "xm"},
        {"pages-3s-slow", options(15, false), slower, {"zhoushan@舟山", "xm@厦门"}, {}},
        {"first-city-asks-to-verify", options(15, false), verify, {"xm@厦门", "zhoushan@舟山", "lijiang@丽江"}, "xm"},
        {"all-at-once", options(8, true),
         [=](TestSite& s) {
             sticky(s);
             slow(s);
             redirect(s);
             hang(s);
         },
         {"xm@厦门", "bj@北京", "zhoushan@舟山"}, "xm"},
    };
}

struct Figures {
    int reachable = 0, collected = 0, dropped = 0, merged = 0, rows = 0, wrong = 0, duplicates = 0;
    QStringList missing, wrongRows;
};

// The rows of the store against the site: which reachable merchants arrived, which rows
// are wrong or twice.
Figures check(const TestSite& site, const Scenario& sc, const std::vector<MerchantRecord>& rows)
{
    Figures f;
    QSet<QString> reachable;
    for (const QString& entry : sc.cities) {
        const QString code = entry.section(QLatin1Char('@'), 0, 0);
        if (code != sc.neverLoads)
            reachable.unite(site.reachablePaths(code));
    }
    f.reachable = int(reachable.size());
    f.rows = int(rows.size());
    const QString prefix = QStringLiteral("https://") + site.host() + QStringLiteral("/");
    QHash<QString, int> byUrl;
    QSet<QString> titles, mobiles;
    for (const MerchantRecord& r : rows) {
        if (++byUrl[r.url] == 2)
            ++f.duplicates;
        const QString path = r.url.startsWith(prefix) ? r.url.mid(prefix.size()) : QString();
        const auto m = site.merchant(path.section(QLatin1Char('?'), 0, 0));
        // The store keeps titles without single quotes.
        const QString title = m ? QString(m->name.trimmed()).remove(QLatin1Char('\'')) : QString();
        if (!reachable.contains(path) || !m || title != r.title || site.cityName(m->city) != r.city) {
            ++f.wrong;
            f.wrongRows << QStringLiteral("%1 [%2] %3 (site: %4)").arg(path, r.title, r.city, m ? m->name : QStringLiteral("-"));
        }
        titles.insert(r.title);
        for (const QString& mobile : r.mobile.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            mobiles.insert(mobile);
    }
    for (const QString& path : reachable) {
        const auto m = site.merchant(path.section(QLatin1Char('?'), 0, 0));
        if (byUrl.contains(prefix + path)) {
            ++f.collected;
        } else if (m && m->phoneInWords) {
            ++f.dropped;
        } else if (m && (titles.contains(m->name.trimmed())
                         || std::any_of(m->mobiles.cbegin(), m->mobiles.cend(),
                                        [&](const QString& x) { return mobiles.contains(x); }))) {
            ++f.merged;
        } else {
            f.missing << path;
        }
    }
    return f;
}

int runScenario(const Scenario& sc, const QString& exe)
{
    TestSite site(sc.options);
    sc.switches(site);

    QTemporaryDir dir;
    const QString run = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(run + QStringLiteral("/app"));
    QDir().mkpath(run + QStringLiteral("/libs"));
    QFile::copy(exe, run + QStringLiteral("/quillon"));
    QFile::setPermissions(run + QStringLiteral("/quillon"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile::copy(QStringLiteral(QUILLON_JQUERY_SOURCE), run + QStringLiteral("/libs/jqlite"));
    {
        QFile ini(run + QStringLiteral("/app/app.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(site.iniSection().toUtf8());
    }
    QDir().mkpath(dir.filePath(QStringLiteral("xdg")));
    QFile::setPermissions(dir.filePath(QStringLiteral("xdg")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("xdg")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));

    QStringList args;
    for (const QString& c : sc.cities)
        args << QStringLiteral("--city") << c;
    args << QStringLiteral("--keyword") << QStringLiteral("火锅");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(run);
    QElapsedTimer t;
    t.start();
    p.start(run + QStringLiteral("/quillon"), args);
    const bool ended = p.waitForFinished(45 * 60 * 1000);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QRegularExpressionMatch waits = QRegularExpression(QStringLiteral("等待页面加载共 (\\d+) 个节拍")).match(out);

    DBconn db(run + QStringLiteral("/dwz.db"));
    const Figures f = check(site, sc, db.readRows(0, db.getTotalCountDitudata()));
    const bool byItself = ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    std::printf("%-24s %s; merchants %d of %d reachable (%.1f%%: %d rows, %d dropped by intake, %d merged); "
                "wrong rows %d, duplicates %d; %.0f s; %s ticks waited for pages\n",
                sc.name, byItself ? "ended by itself" : "DID NOT END BY ITSELF", f.collected + f.dropped + f.merged,
                f.reachable, f.reachable ? 100.0 * (f.collected + f.dropped + f.merged) / f.reachable : 0.0,
                f.collected, f.dropped, f.merged, f.wrong, f.duplicates, seconds,
                waits.hasMatch() ? qPrintable(waits.captured(1)) : "?");
    for (const QString& m : f.missing.mid(0, 10))
        std::printf("    missing %s\n", qPrintable(m));
    for (const QString& w : f.wrongRows.mid(0, 10))
        std::printf("    wrong %s\n", qPrintable(w));
    std::fflush(stdout);
    const bool enough = 100 * (f.collected + f.dropped + f.merged) >= 99 * f.reachable;
    return byItself && enough && f.wrong == 0 && f.duplicates == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList wanted = app.arguments().mid(1);
    int status = 0;
    for (const Scenario& sc : scenarios())
        if (wanted.isEmpty() || wanted.contains(QLatin1String(sc.name)))
            status |= runScenario(sc, QStringLiteral(QUILLON_EXE));
    return status;
}
