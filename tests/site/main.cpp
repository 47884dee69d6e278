// quillon-testsite: the local listing site as a program, for demonstrations. Serves on
// 127.0.0.1 until interrupted and prints the SITE section to put into app/app.ini.
#include "testsite.h"

#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <map>

namespace {

// Printed to stderr after every rejected option or value. The loop in main matches exactly these
// spellings, so an option added there needs its line here as well.
const char* const kUsage = R"(usage: quillon-testsite [options]
  --port N              listen on 127.0.0.1:N (default 8080; 0: any free port)
  --seed N              data seed (default 1)
  --page-size N         result links per page (default 15)
  --error-after N       show the site's error element after N searches per session
  --fault KIND[:MS][@PATH]
                        misbehaving detail pages, KIND one of blocked, short, notfound,
                        slow, stall, noheading; MS for slow and stall; PATH such as
                        deal/1000042 (default: every detail page). Repeatable.
  --detail-cookie TEXT  a Set-Cookie value sent with every detail page. Repeatable.
  --detail-redirect WHERE
                        detail requests are redirected: other-port (the site's second
                        port, same host name) or foreign-host (127.0.0.1 on that port)
  --detail-needs-cookie detail pages are blocked without the home page's session cookie
  --no-frames           city pages without frames
  --page-assigns-app    the site's own scripts assign a global `app`
  --result-delay MS     result and list pages answer after MS milliseconds
  --sticky-empty-tags   a selected tag-empty tag keeps tag-empty (else it toggles off)
  --broken-city CODE[:hang|verify]
                        the city page never answers (20 s, then 504; the default) or
                        shows a verification page. Repeatable.
  --empty-tag-in-walk   the filter tag at index 4 has no sub-tags
  --more-cities         two more small cities: sanya (三亚, 4 pages) and dali (大理, 2 pages)
  --hostile KIND[@PATH] hostile detail answers, KIND one of huge (100 MiB), trickle
                        (a byte every 2 s), bad-utf8, bad-utf16, redirect-loop,
                        name-controls (U+FFFF and NUL in the name); PATH as for --fault.
                        Repeatable.
  --page-globals        the site's own scripts define globals tag, xlen, nxt and app
  --plain-escapes       detail pages escape only what their syntax needs (no numeric
                        references, no JSON \u form, no one-line data)
  --scale N             every city with N times its merchants (long runs)
  --proxies N           N HTTP forward proxies on 127.0.0.1 serving the site; the main
                        host lists them at /proxies.txt (each request starts one further
                        on) and the printed settings point the program's proxy page at it
  --dead-proxy PORT     a closed port takes its turn in /proxies.txt
  --proxy-page-delay MS /proxies.txt answers after MS milliseconds
  --fault-share P       P percent of detail answers are blocked, short, 404, slow (3 s)
                        or stalled (8 s), in turn
  --block-after N:S     after N detail requests from one visitor (the site's port or a
                        proxy's) that visitor gets the blocked page for S seconds
  --misbehave           the everyday misbehaviour of long runs: --fault-share 8,
                        --error-after 40, --result-delay 300, --block-after 400:60
)";

// Turns one --fault value into a setDetailFault call, or returns false on an unknown kind or a bad
// millisecond count without touching the site. "slow:3000@deal/1000042" gives kind "slow", ms 3000
// and path "deal/1000042"; "stall" alone gives ms 0 and an empty path.
bool parseFault(const QString& faultText, qu::test::TestSite& site)
{
    // Keys are the exact lower-case spellings from the usage text, and the lookup is
    // case-sensitive.
    static const std::map<QString, qu::test::DetailFault> kinds = {
        {QStringLiteral("blocked"), qu::test::DetailFault::Blocked},
        {QStringLiteral("short"), qu::test::DetailFault::Short},
        {QStringLiteral("notfound"), qu::test::DetailFault::NotFound},
        {QStringLiteral("slow"), qu::test::DetailFault::Slow},
        {QStringLiteral("stall"), qu::test::DetailFault::Stall},
        {QStringLiteral("noheading"), qu::test::DetailFault::NoHeading}};
    // Everything before the first '@' is the kind with its optional ":MS". Everything after it,
    // further '@' signs included, is the path.
    QString kind = faultText.section(QLatin1Char('@'), 0, 0);
    const QString path = faultText.contains(QLatin1Char('@')) ? faultText.section(QLatin1Char('@'), 1) : QString();
    int ms = 0;
    if (kind.contains(QLatin1Char(':'))) {
        bool ok = false;
        // section(':', 1) keeps all that follows the first colon. "slow:3:4" yields "3:4" and
        // "slow:" yields an empty string, and toInt rejects both.
        ms = kind.section(QLatin1Char(':'), 1).toInt(&ok);
        if (!ok || ms < 0)
            return false;
        // The kind is cut down to its name only after the number has parsed, so the map lookup
        // never sees the ":MS" part.
        kind = kind.section(QLatin1Char(':'), 0, 0);
    }
    const auto it = kinds.find(kind);
    if (it == kinds.end())
        return false;
    site.setDetailFault(it->second, ms, path);
    return true;
}

// Works like parseFault but without a millisecond part: "huge@deal/1000042" sets Huge for that
// path, and a bare kind sets it with an empty path. A kind carrying ":MS" matches no key and is
// rejected.
bool parseHostile(const QString& text, qu::test::TestSite& site)
{
    using qu::test::HostileDetail;
    static const std::map<QString, HostileDetail> kinds = {
        {QStringLiteral("huge"), HostileDetail::Huge},
        {QStringLiteral("trickle"), HostileDetail::Trickle},
        {QStringLiteral("bad-utf8"), HostileDetail::BadUtf8},
        {QStringLiteral("bad-utf16"), HostileDetail::BadUtf16},
        {QStringLiteral("redirect-loop"), HostileDetail::RedirectLoop},
        {QStringLiteral("name-controls"), HostileDetail::NameControls}};
    const auto it = kinds.find(text.section(QLatin1Char('@'), 0, 0));
    if (it == kinds.end())
        return false;
    site.setHostileDetail(it->second, text.contains(QLatin1Char('@')) ? text.section(QLatin1Char('@'), 1) : QString());
    return true;
}

} // namespace

// Parses every option first and exits with 2 on the first bad one. It then builds the site,
// applies the settings, prints the settings text and blocks until SIGINT or SIGTERM. Returns 1
// when a std::exception escapes the site, 0 after a stop signal.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program's own name, so the loop sees only options.
    QStringList args = app.arguments().mid(1);
    qu::test::TestSiteOptions options;
    // Set before parsing so that --port can override it.
    options.port = 8080;
    // Settings that TestSite takes through setters rather than through TestSiteOptions are
    // gathered here and applied only once the site exists.
    QStringList faults, cookies;
    int errorAfter = 0;
    qu::test::DetailRedirect redirect = qu::test::DetailRedirect::None;
    bool needsCookie = false;
    bool assignsApp = false, stickyTags = false;
    int resultDelay = 0;
    QStringList brokenCities;
    QStringList hostile;
    bool pageGlobals = false;
    int faultShare = 0, deadProxy = 0, proxyPageDelay = 0, blockAfter = 0, blockSeconds = 0;
    // Consumes the next argument as a non-negative int. With no argument left it stores -1 and
    // fails, so "--port" at the end of the line is rejected. "--port -5" and "--port x" fail too,
    // while "--port 0" passes.
    const auto number = [&](int& out) {
        bool ok = false;
        out = args.isEmpty() ? -1 : args.takeFirst().toInt(&ok);
        return ok && out >= 0;
    };
    // Options are read left to right, so a later one overrides an earlier one. "--misbehave
    // --result-delay 0" ends with no delay, while "--result-delay 0 --misbehave" ends with 300 ms.
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        int n = 0;
        bool ok = true;
        // An option that needs a value but comes last on the line fails its `!args.isEmpty()`
        // test, falls through every branch and lands in the final else as a bad option.
        if (a == QLatin1String("--port")) ok = number(options.port);
        else if (a == QLatin1String("--seed")) { ok = number(n); options.seed = quint64(n); }
        else if (a == QLatin1String("--page-size")) { ok = number(options.pageSize) && options.pageSize > 0; }
        else if (a == QLatin1String("--error-after")) ok = number(errorAfter);
        else if (a == QLatin1String("--fault") && !args.isEmpty()) faults << args.takeFirst();
        else if (a == QLatin1String("--detail-cookie") && !args.isEmpty()) cookies << args.takeFirst();
        else if (a == QLatin1String("--detail-redirect") && !args.isEmpty()) {
            // An unknown WHERE still sets a redirect below, but ok is false, so the program exits
            // before that value is used.
            const QString where = args.takeFirst();
            ok = where == QLatin1String("other-port") || where == QLatin1String("foreign-host");
            redirect = where == QLatin1String("other-port") ? qu::test::DetailRedirect::OtherPort
                                                            : qu::test::DetailRedirect::ForeignHost;
        }
        else if (a == QLatin1String("--detail-needs-cookie")) needsCookie = true;
        else if (a == QLatin1String("--no-frames")) options.cityFrames = false;
        else if (a == QLatin1String("--page-assigns-app")) assignsApp = true;
        else if (a == QLatin1String("--result-delay")) ok = number(resultDelay);
        else if (a == QLatin1String("--sticky-empty-tags")) stickyTags = true;
        else if (a == QLatin1String("--broken-city") && !args.isEmpty()) {
            // The whole "CODE[:MODE]" text is kept and split again when it is applied. Only the
            // mode is checked here, and an empty mode means hang.
            brokenCities << args.takeFirst();
            const QString mode = brokenCities.last().section(QLatin1Char(':'), 1);
            ok = mode.isEmpty() || mode == QLatin1String("hang") || mode == QLatin1String("verify");
        }
        else if (a == QLatin1String("--empty-tag-in-walk")) options.emptyTagInWalk = true;
        else if (a == QLatin1String("--more-cities")) options.moreCities = true;
        else if (a == QLatin1String("--hostile") && !args.isEmpty()) hostile << args.takeFirst();
        else if (a == QLatin1String("--page-globals")) pageGlobals = true;
        else if (a == QLatin1String("--plain-escapes")) options.escapeVariety = false;
        else if (a == QLatin1String("--scale")) ok = number(options.scale) && options.scale > 0;
        else if (a == QLatin1String("--proxies")) ok = number(options.proxies);
        else if (a == QLatin1String("--dead-proxy")) ok = number(deadProxy);
        else if (a == QLatin1String("--proxy-page-delay")) ok = number(proxyPageDelay);
        else if (a == QLatin1String("--fault-share")) ok = number(faultShare) && faultShare <= 100;
        else if (a == QLatin1String("--block-after") && !args.isEmpty()) {
            // The value must be "N:S" with both halves non-negative integers. "400" alone (S
            // empty) and "400:x" are both rejected.
            const QString v = args.takeFirst();
            bool ok1 = false, ok2 = false;
            blockAfter = v.section(QLatin1Char(':'), 0, 0).toInt(&ok1);
            blockSeconds = v.section(QLatin1Char(':'), 1).toInt(&ok2);
            ok = ok1 && ok2 && blockAfter >= 0 && blockSeconds >= 0;
        }
        else if (a == QLatin1String("--misbehave")) {
            // These are plain assignments to the same variables the single options set, so
            // whichever comes later on the command line wins.
            faultShare = 8;
            errorAfter = 40;
            resultDelay = 300;
            blockAfter = 400;
            blockSeconds = 60;
        }
        else ok = false;
        // Any rejection ends the program with status 2 before a server starts.
        if (!ok) {
            std::fprintf(stderr, "bad option near %s\n%s", qPrintable(a), kUsage);
            return 2;
        }
    }

    // Block the stop signals before the server threads start, then wait for one here.
    sigset_t stopSignals;
    // Threads created afterwards inherit this mask, so neither signal reaches a server thread or
    // ends the process by its default action. sigwait below takes it up instead.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The site is built inside the try, so a failure to construct or serve ends as a message and
    // status 1.
    try {
        qu::test::TestSite site(options);
        // Fault and hostile texts were kept as given while parsing and are checked only now,
        // because they are set on the built site. A bad one still ends with status 2 and the
        // usage.
        for (const auto& f : faults) {
            if (!parseFault(f, site)) {
                std::fprintf(stderr, "bad --fault %s\n%s", qPrintable(f), kUsage);
                return 2;
            }
        }
        for (const auto& h : hostile) {
            if (!parseHostile(h, site)) {
                std::fprintf(stderr, "bad --hostile %s\n%s", qPrintable(h), kUsage);
                return 2;
            }
        }
        // Every remaining setting is passed, even when it was left at its default of 0 or false.
        site.setPagesDefineGlobals(pageGlobals);
        site.setDetailFaultShare(faultShare);
        site.setBlockAfter(blockAfter, blockSeconds);
        site.setProxyList(deadProxy, proxyPageDelay);
        site.setDetailCookies(cookies);
        site.setErrorAfterSearches(errorAfter);
        site.setDetailRedirect(redirect);
        site.setDetailNeedsCookie(needsCookie);
        site.setPagesAssignApp(assignsApp);
        site.setResultDelay(resultDelay);
        site.setStickyEmptyTags(stickyTags);
        // Parsing let through only an empty mode, "hang" or "verify", so anything but "verify"
        // here means Hang.
        for (const QString& b : brokenCities)
            site.setCityFault(b.section(QLatin1Char(':'), 0, 0),
                              b.section(QLatin1Char(':'), 1) == QLatin1String("verify") ? qu::test::CityFault::Verify
                                                                                        : qu::test::CityFault::Hang);

        // Lines starting with ';' are comments in INI text, so the whole output can be pasted into
        // app/app.ini; the section itself comes from iniSection().
        std::printf("; Local listing site on 127.0.0.1:%d (second port %d). Put into app/app.ini:\n%s", site.port(),
                    site.secondPort(), qPrintable(site.iniSection()));
        // With proxies, a PROXY section points the program at /proxies.txt on the home URL; the
        // single proxy ports appear only as comments.
        if (options.proxies > 0) {
            std::printf("[PROXY]\nproxyURL=%s/proxies.txt\n", qPrintable(site.homeUrl()));
            for (const int port : site.proxyPorts())
                std::printf("; proxy 127.0.0.1:%d\n", port);
        }
        // Prints one comment line per city with its code, name, URL and the number of its detail
        // paths.
        for (const auto& code : site.cityCodes())
            std::printf("; city %s (%s): %s  %lld merchants\n", qPrintable(code), qPrintable(site.cityName(code)),
                        qPrintable(site.cityUrl(code)), static_cast<long long>(site.detailPaths(code).size()));
        // Flushed so that a reader on a pipe sees the settings before the program blocks in
        // sigwait.
        std::fflush(stdout);
        int sig = 0;
        // Blocks until one of the two masked signals arrives; sig receives which one, but both end
        // the run the same way.
        sigwait(&stopSignals, &sig);
        // What the site served, for the log of a long run.
        const QList<int> proxies = site.proxyPorts();
        // A request counts as proxied when it arrived on a proxy port, otherwise as direct.
        // details and lists add a bool, so each request counts 0 or 1 toward them.
        int direct = 0, proxied = 0, details = 0, lists = 0;
        for (const auto& r : site.requests()) {
            (proxies.contains(r.port) ? proxied : direct) += 1;
            details += r.target.startsWith(QLatin1String("/deal/")) || r.target.startsWith(QLatin1String("/shop/"));
            lists += r.target == QLatin1String("/proxies.txt");
        }
        std::fprintf(stderr, "; served %d requests directly and %d through the proxies; %d for detail pages, %d proxy list pages\n",
                     direct, proxied, details, lists);
    } catch (const std::exception& e) {
        // Any std::exception from building or running the site ends the program with status 1
        // after its message.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
