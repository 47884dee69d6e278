/*
 * Builds a per-city account of one crawl run from calls made while it runs, and renders it as
 * JSON, as a CSV file and as a terminal table. crawlStarted clears the run; cityStarted opens a
 * city record, closing the previous one as stopped, and takes over the carried paths that belong
 * to it. linkGathered, fetched and pathFinished follow each detail path through open_, which maps
 * a path to every city waiting on it, so a finished path lowers those cities' unfinished counts
 * and counts as abandoned unless its last fetch ended Ok or NotFound. Rows, drops and fetches are
 * credited through cityFor, and totals sums every city into the record shown as each output's last
 * row.
 */
#include "runreport.h"

#include "export/textformats.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qu {
namespace {

// An invalid time gives an empty string; the JSON writers use null for an unset end time instead.
QString stamp(const QDateTime& t) { return t.isValid() ? t.toString(Qt::ISODate) : QString(); }
QString shortStamp(const QDateTime& t) { return t.isValid() ? t.toString(QStringLiteral("MM-dd HH:mm:ss")) : QString(); }

// Indexes the count arrays by the enum's numeric value, the same way fetched() and rowDropped()
// store them, so array slot order follows the enum declaration.
int at(const std::array<int, kFetchOutcomes>& a, FetchOutcome o) { return a[static_cast<int>(o)]; }
int at(const std::array<int, kRowDrops>& a, RowDrop d) { return a[static_cast<int>(d)]; }

// The JSON loops walk these lists, so only the outcomes and drops listed here get a key in the
// fetches and rowsDropped objects.
constexpr FetchOutcome kOutcomes[kFetchOutcomes] = {FetchOutcome::Ok,      FetchOutcome::NoName,  FetchOutcome::Blocked,
                                                    FetchOutcome::Short,   FetchOutcome::NotFound, FetchOutcome::Timeout,
                                                    FetchOutcome::NetworkError};
constexpr RowDrop kDrops[kRowDrops] = {RowDrop::NotANumber, RowDrop::NoContact, RowDrop::LandlineOnly, RowDrop::InGrid,
                                       RowDrop::InStore};

// Carried-over cities are made without a code, so they get the carried marker instead; a city with
// an empty code shows its name alone, otherwise "name (code)".
QString cityLabel(const CityReport& c)
{
    if (c.carriedOver)
        return c.name + QStringLiteral("（上次带入）");
    return c.code.isEmpty() ? c.name : c.name + QStringLiteral(" (") + c.code + QLatin1Char(')');
}

// An empty endpoint stands for a direct connection, shown as 直连 in the table cells and as "direct"
// in JSON.
QString proxyText(const QString& endpoint) { return endpoint.isEmpty() ? QStringLiteral("直连") : endpoint; }

QStringList proxyNames(const QStringList& endpoints)
{
    QStringList out;
    for (const QString& e : endpoints)
        out << (e.isEmpty() ? QStringLiteral("direct") : e);
    return out;
}

// Columns a terminal gives the text: two for East Asian wide characters.
int displayWidth(const QString& text)
{
    int w = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // A character outside the basic plane is a surrogate pair: the high half is counted wide
        // and the low half skipped, so the pair takes two columns once.
        if (c.isLowSurrogate())
            continue;
        // The ranges are the Hangul, CJK, compatibility and fullwidth blocks of Unicode; for
        // example "城市" measures 4 and "ab" measures 2.
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                          (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6) || c.isHighSurrogate();
        w += wide ? 2 : 1;
    }
    return w;
}

QString pad(const QString& text, int width, bool right)
{
    // Text already at or beyond the width gets no fill; "北京" padded to 6 gets two spaces, before
    // it when right-aligned.
    const QString fill(qMax(0, width - displayWidth(text)), QLatin1Char(' '));
    return right ? fill + text : text + fill;
}

// Counts add up; proxy lists are merged without duplicates in first-seen order, so a proxy used in
// several cities appears once in the sum.
void addInto(CityReport& sum, const CityReport& c)
{
    sum.resultPages += c.resultPages;
    sum.listPages += c.listPages;
    sum.linksGathered += c.linksGathered;
    sum.linksKnown += c.linksKnown;
    sum.linksCarried += c.linksCarried;
    for (int i = 0; i < kFetchOutcomes; ++i)
        sum.fetches[i] += c.fetches[i];
    sum.rowsAccepted += c.rowsAccepted;
    for (int i = 0; i < kRowDrops; ++i)
        sum.drops[i] += c.drops[i];
    sum.storeErrors += c.storeErrors;
    sum.cookieRefreshes += c.cookieRefreshes;
    sum.proxySwitches += c.proxySwitches;
    sum.unfinished += c.unfinished;
    sum.abandoned += c.abandoned;
    for (const QString& p : c.detailProxies)
        if (!sum.detailProxies.contains(p))
            sum.detailProxies << p;
    for (const QString& p : c.browserProxies)
        if (!sum.browserProxies.contains(p))
            sum.browserProxies << p;
}

QJsonObject cityJson(const CityReport& c)
{
    QJsonObject o;
    o[QStringLiteral("code")] = c.code;
    o[QStringLiteral("name")] = c.name;
    o[QStringLiteral("keyword")] = c.keyword;
    o[QStringLiteral("started")] = stamp(c.started);
    // A city still running has no end time and is written as null rather than an empty string.
    o[QStringLiteral("ended")] = c.ended.isValid() ? QJsonValue(stamp(c.ended)) : QJsonValue();
    // The recorded end wins; without one, a carried-over city reads "carriedOver" and any other
    // "running".
    o[QStringLiteral("end")] = c.end ? cityEndKey(*c.end) : c.carriedOver ? QStringLiteral("carriedOver") : QStringLiteral("running");
    o[QStringLiteral("complete")] = c.complete();
    o[QStringLiteral("verdict")] = c.verdict();
    o[QStringLiteral("resultPages")] = c.resultPages;
    o[QStringLiteral("listPages")] = c.listPages;
    o[QStringLiteral("linksGathered")] = c.linksGathered;
    o[QStringLiteral("linksAlreadyFetched")] = c.linksKnown;
    o[QStringLiteral("linksCarriedOver")] = c.linksCarried;
    o[QStringLiteral("carriedOver")] = c.carriedOver;
    o[QStringLiteral("linksUnfinished")] = c.unfinished;
    o[QStringLiteral("linksAbandoned")] = c.abandoned;
    QJsonObject fetches;
    for (FetchOutcome f : kOutcomes)
        fetches[fetchOutcomeKey(f)] = at(c.fetches, f);
    o[QStringLiteral("fetches")] = fetches;
    o[QStringLiteral("rowsAccepted")] = c.rowsAccepted;
    QJsonObject drops;
    for (RowDrop d : kDrops)
        drops[rowDropKey(d)] = at(c.drops, d);
    o[QStringLiteral("rowsDropped")] = drops;
    o[QStringLiteral("storeErrors")] = c.storeErrors;
    o[QStringLiteral("cookieRefreshes")] = c.cookieRefreshes;
    o[QStringLiteral("proxySwitches")] = c.proxySwitches;
    QJsonObject proxies;
    proxies[QStringLiteral("detail")] = QJsonArray::fromStringList(proxyNames(c.detailProxies));
    proxies[QStringLiteral("browser")] = QJsonArray::fromStringList(proxyNames(c.browserProxies));
    o[QStringLiteral("proxies")] = proxies;
    return o;
}

} // namespace

QString fetchOutcomeKey(FetchOutcome outcome)
{
    switch (outcome) {
    case FetchOutcome::Ok: return QStringLiteral("ok");
    case FetchOutcome::NoName: return QStringLiteral("noName");
    case FetchOutcome::Blocked: return QStringLiteral("blocked");
    case FetchOutcome::Short: return QStringLiteral("short");
    case FetchOutcome::NotFound: return QStringLiteral("notFound");
    case FetchOutcome::Timeout: return QStringLiteral("timeout");
    case FetchOutcome::NetworkError: return QStringLiteral("networkError");
    }
    return {};
}

QString rowDropKey(RowDrop drop)
{
    switch (drop) {
    case RowDrop::NotANumber: return QStringLiteral("notANumber");
    case RowDrop::NoContact: return QStringLiteral("noContact");
    case RowDrop::LandlineOnly: return QStringLiteral("landlineOnly");
    case RowDrop::InGrid: return QStringLiteral("duplicateInGrid");
    case RowDrop::InStore: return QStringLiteral("duplicateInStore");
    }
    return {};
}

QString cityEndKey(CityEnd end)
{
    switch (end) {
    case CityEnd::Finished: return QStringLiteral("finished");
    case CityEnd::NoProgress: return QStringLiteral("noProgress");
    case CityEnd::GaveUp: return QStringLiteral("gaveUp");
    case CityEnd::Stopped: return QStringLiteral("stopped");
    }
    return {};
}

// ---------------------------------------------------------------------------------

int CityReport::fetchesTotal() const
{
    int n = 0;
    for (int v : fetches)
        n += v;
    return n;
}

int CityReport::dropsTotal() const
{
    int n = 0;
    for (int v : drops)
        n += v;
    return n;
}

bool CityReport::complete() const
{
    // A carried-over city never gets an end, so it can be complete without one; any city needs
    // every held path finished and none abandoned.
    return (carriedOver || end == CityEnd::Finished) && unfinished == 0 && abandoned == 0;
}

// Reasons gather in order: a non-finished end, then open links, then abandoned ones. For a city
// stopped with 3 open links and running() false, the text is "不完整：" plus the stop text, "；", and
// "3 条链接未采集".
QString CityReport::verdict() const
{
    if (complete())
        return QStringLiteral("完整");
    QStringList why;
    if (end && *end != CityEnd::Finished)
        why << cityEndText(*end);
    if (unfinished > 0)
        why << QStringLiteral("%1 条链接未采集").arg(unfinished);
    if (abandoned > 0)
        why << QStringLiteral("%1 条链接失败放弃").arg(abandoned);
    if (running())
        return why.isEmpty() ? QStringLiteral("采集中") : QStringLiteral("采集中：") + why.join(QStringLiteral("；"));
    return QStringLiteral("不完整：") + why.join(QStringLiteral("；"));
}

// ---------------------------------------------------------------------------------

void RunReport::crawlStarted(const QString& keyword, bool dropNoContact, bool dropLandlineOnly, bool resumed,
                             const QDateTime& at)
{
    // carried_ and finished_ are cleared here too, so carryOver and seedFinished must come after
    // crawlStarted for the same run.
    cities_.clear();
    current_ = -1;
    open_.clear();
    lastOutcome_.clear();
    carried_.clear();
    finished_.clear();
    keyword_ = keyword;
    dropNoContact_ = dropNoContact;
    dropLandlineOnly_ = dropLandlineOnly;
    resumed_ = resumed;
    started_ = at;
    ended_ = QDateTime();
    browserProxy_.clear();  // the start sequence runs the browser direct until a switch
}

void RunReport::crawlStopped(const QDateTime& at)
{
    // When the last city already ended, current_ is -1 and this does nothing, so a city that ended
    // Finished keeps that end.
    cityEnded(CityEnd::Stopped, at);
    ended_ = at;
    browserProxy_.clear();  // the stop sequence resets the browser's proxy
}

void RunReport::cityStarted(const QString& code, const QString& name, const QString& keyword,
                            const QString& detailProxy, const QDateTime& at)
{
    cityEnded(CityEnd::Stopped, at);  // never two cities at once
    CityReport c;
    c.code = code;
    c.name = name;
    c.keyword = keyword;
    c.started = at;
    detailProxy_ = detailProxy;
    // The proxies in use at the city's start are its first entries, including an empty one for a
    // direct connection.
    c.detailProxies << detailProxy;
    c.browserProxies << browserProxy_;
    cities_.append(c);
    current_ = static_cast<int>(cities_.size()) - 1;
    CityReport& city = cities_.last();
    // Carried entries for this name and keyword move to the new city as held paths; i only
    // advances past entries left in place, because removeAt shifts the rest down.
    for (qsizetype i = 0; i < carried_.size();) {
        if (carried_[i].city == name && carried_[i].keyword == keyword) {
            ++city.linksCarried;
            holdOpen(current_, carried_[i].path);
            carried_.removeAt(i);
        } else {
            ++i;
        }
    }
}

// Unfinished paths of a city the walk will visit wait in carried_ until cityStarted claims them;
// the others are credited to a carried-over city record, made once per name and keyword and dated
// to the run's start.
void RunReport::carryOver(const DetailList& unfinished, const QStringList& walkNames)
{
    for (const DetailEntry& e : unfinished) {
        if (walkNames.contains(e.city)) {
            carried_ << e;
            continue;
        }
        qsizetype index = -1;
        // No break: the last matching record is used, though only one is made per name and
        // keyword.
        for (qsizetype i = 0; i < cities_.size(); ++i)
            if (cities_[i].carriedOver && cities_[i].name == e.city && cities_[i].keyword == e.keyword)
                index = i;
        if (index < 0) {
            CityReport c;
            c.name = e.city;
            c.keyword = e.keyword;
            c.carriedOver = true;
            c.started = started_;
            cities_.append(c);
            index = cities_.size() - 1;
        }
        ++cities_[index].linksCarried;
        holdOpen(static_cast<int>(index), e.path);
    }
}

// A path is held at most once per city, so gathering it again does not raise unfinished twice;
// different cities may each hold the same path.
void RunReport::holdOpen(int index, const QString& path)
{
    QList<int>& holders = open_[path];
    if (!holders.contains(index)) {
        holders << index;
        ++cities_[index].unfinished;
    }
}

void RunReport::cityEnded(CityEnd end, const QDateTime& at)
{
    if (CityReport* c = current()) {
        c->end = end;
        c->ended = at;
    }
    // Reset even with no city open, so later page and cookie counts land nowhere until the next
    // city starts.
    current_ = -1;
}

CityReport* RunReport::current()
{
    // The range check makes -1, the value for no open city, return null.
    return current_ >= 0 && current_ < cities_.size() ? &cities_[current_] : nullptr;
}

// Searches from the newest record, so a city walked twice credits its latest one; with no match it
// falls back to the open city, which may be null.
CityReport* RunReport::cityFor(const QString& name, const QString& keyword)
{
    for (qsizetype i = cities_.size() - 1; i >= 0; --i)
        if (cities_[i].name == name && cities_[i].keyword == keyword)
            return &cities_[i];
    return current();
}

void RunReport::resultPage()
{
    if (CityReport* c = current())
        ++c->resultPages;
}

void RunReport::listPage()
{
    if (CityReport* c = current())
        ++c->listPages;
}

void RunReport::cookieRefresh()
{
    if (CityReport* c = current())
        ++c->cookieRefreshes;
}

// The endpoint is remembered even with no city open; a browser switch then shows in the next
// city's proxies through cityStarted.
void RunReport::proxySwitch(bool toBrowser, const QString& endpoint)
{
    (toBrowser ? browserProxy_ : detailProxy_) = endpoint;
    if (CityReport* c = current()) {
        ++c->proxySwitches;
        QStringList& used = toBrowser ? c->browserProxies : c->detailProxies;
        if (!used.contains(endpoint))
            used << endpoint;
    }
}

// Paths finished before this run: gathering one later counts it as already fetched and does not
// hold it open.
void RunReport::seedFinished(const QStringList& paths)
{
    for (const QString& p : paths)
        finished_.insert(p);
}

void RunReport::linkGathered(const DetailEntry& entry)
{
    CityReport* c = cityFor(entry.city, entry.keyword);
    if (!c)
        return;
    ++c->linksGathered;
    if (finished_.contains(entry.path)) {
        ++c->linksKnown;
        return;
    }
    // cityFor returns a pointer into cities_, so its distance from the start is the city's index.
    holdOpen(static_cast<int>(c - cities_.data()), entry.path);
}

void RunReport::fetched(const DetailEntry& entry, FetchOutcome outcome)
{
    if (CityReport* c = cityFor(entry.city, entry.keyword))
        ++c->fetches[static_cast<int>(outcome)];
    // Only open paths keep an outcome, and a later fetch of the same path overwrites it;
    // pathFinished reads the last one.
    if (open_.contains(entry.path))
        lastOutcome_[entry.path] = outcome;
}

void RunReport::pathFinished(const QString& path)
{
    // Recorded even for a path no city holds, so gathering it afterwards counts as already
    // fetched.
    finished_.insert(path);
    const auto it = open_.constFind(path);
    if (it == open_.constEnd())
        return;
    const std::optional<FetchOutcome> last =
        lastOutcome_.contains(path) ? std::optional<FetchOutcome>(lastOutcome_.value(path)) : std::nullopt;
    for (int index : *it) {
        CityReport& c = cities_[index];
        --c.unfinished;
        // A path finished with no fetch recorded has an empty last, which differs from both Ok and
        // NotFound, so it counts as abandoned like a Blocked or Timeout ending.
        if (last != FetchOutcome::Ok && last != FetchOutcome::NotFound)
            ++c.abandoned;
    }
    open_.erase(it);
    lastOutcome_.remove(path);
}

void RunReport::rowAccepted(const QString& city, const QString& keyword)
{
    if (CityReport* c = cityFor(city, keyword))
        ++c->rowsAccepted;
}

void RunReport::rowDropped(const QString& city, const QString& keyword, RowDrop reason)
{
    if (CityReport* c = cityFor(city, keyword))
        ++c->drops[static_cast<int>(reason)];
}

void RunReport::storeError(const QString& city, const QString& keyword)
{
    if (CityReport* c = cityFor(city, keyword))
        ++c->storeErrors;
}

// The sum keeps the run's keyword and times but has no code, name, end or carried flag.
CityReport RunReport::totals() const
{
    CityReport sum;
    sum.keyword = keyword_;
    sum.started = started_;
    sum.ended = ended_;
    for (const CityReport& c : cities_)
        addInto(sum, c);
    return sum;
}

// ---------------------------------------------------------------------------------

QJsonObject RunReport::toJson() const
{
    QJsonObject o;
    o[QStringLiteral("keyword")] = keyword_;
    o[QStringLiteral("resumed")] = resumed_;
    QJsonObject filters;
    filters[QStringLiteral("noContact")] = dropNoContact_;
    filters[QStringLiteral("noLandline")] = dropLandlineOnly_;
    o[QStringLiteral("filters")] = filters;
    o[QStringLiteral("started")] = stamp(started_);
    o[QStringLiteral("ended")] = ended_.isValid() ? QJsonValue(stamp(ended_)) : QJsonValue();
    QJsonArray cities;
    int incomplete = 0;
    for (const CityReport& c : cities_) {
        cities.append(cityJson(c));
        if (!c.complete())
            ++incomplete;
    }
    o[QStringLiteral("citiesIncomplete")] = incomplete;
    o[QStringLiteral("cities")] = cities;
    // The sum reuses the city layout, minus the fields that only mean something for a single city.
    QJsonObject sum = cityJson(totals());
    for (const char* key : {"code", "name", "started", "ended", "end", "complete", "verdict"})
        sum.remove(QLatin1String(key));
    o[QStringLiteral("totals")] = sum;
    return o;
}

QStringList RunReport::columnTitles()
{
    return {QStringLiteral("城市"),   QStringLiteral("判断"),     QStringLiteral("结束方式"), QStringLiteral("开始"),
            QStringLiteral("结束"),   QStringLiteral("结果页"),   QStringLiteral("列表页"),   QStringLiteral("链接"),
            QStringLiteral("已采过"), QStringLiteral("上次带入"), QStringLiteral("未采集"),   QStringLiteral("放弃"),     QStringLiteral("详情成功"),
            QStringLiteral("无名称"), QStringLiteral("被拦截"),   QStringLiteral("页面过短"), QStringLiteral("404"),
            QStringLiteral("网络错误"), QStringLiteral("超时"),   QStringLiteral("入库"),     QStringLiteral("非号码"),
            QStringLiteral("无联系方式"), QStringLiteral("只有座机"), QStringLiteral("表格重复"), QStringLiteral("库中重复"),
            QStringLiteral("入库失败"), QStringLiteral("刷新Cookie"), QStringLiteral("切换代理"), QStringLiteral("使用代理")};
}

// The cell order must match columnTitles, including network errors before timeouts. Detail proxies
// are listed with direct shown as 直连, browser proxies only when not empty and prefixed 浏览器,
// duplicates removed.
QStringList RunReport::cells(const CityReport& c)
{
    QStringList proxies;
    for (const QString& p : c.detailProxies)
        proxies << proxyText(p);
    for (const QString& p : c.browserProxies)
        if (!p.isEmpty())
            proxies << QStringLiteral("浏览器 ") + p;
    proxies.removeDuplicates();
    const auto n = [](int v) { return QString::number(v); };
    return {cityLabel(c),
            c.verdict(),
            c.end ? cityEndText(*c.end) : c.carriedOver ? QStringLiteral("上次带入") : QStringLiteral("采集中"),
            shortStamp(c.started),
            shortStamp(c.ended),
            n(c.resultPages),
            n(c.listPages),
            n(c.linksGathered),
            n(c.linksKnown),
            n(c.linksCarried),
            n(c.unfinished),
            n(c.abandoned),
            n(at(c.fetches, FetchOutcome::Ok)),
            n(at(c.fetches, FetchOutcome::NoName)),
            n(at(c.fetches, FetchOutcome::Blocked)),
            n(at(c.fetches, FetchOutcome::Short)),
            n(at(c.fetches, FetchOutcome::NotFound)),
            n(at(c.fetches, FetchOutcome::NetworkError)),
            n(at(c.fetches, FetchOutcome::Timeout)),
            n(c.rowsAccepted),
            n(at(c.drops, RowDrop::NotANumber)),
            n(at(c.drops, RowDrop::NoContact)),
            n(at(c.drops, RowDrop::LandlineOnly)),
            n(at(c.drops, RowDrop::InGrid)),
            n(at(c.drops, RowDrop::InStore)),
            n(c.storeErrors),
            n(c.cookieRefreshes),
            n(c.proxySwitches),
            proxies.join(QLatin1Char(' '))};
}

QByteArray RunReport::toCsv() const
{
    QByteArray text("\xEF\xBB\xBF");  // a byte-order mark, so spreadsheet programs read UTF-8
    text += csvRecord(columnTitles());
    for (const CityReport& c : cities_)
        text += csvRecord(cells(c));
    // The totals row is written only when at least one city was recorded.
    if (!cities_.isEmpty()) {
        CityReport sum = totals();
        sum.name = QStringLiteral("合计");
        QStringList total = cells(sum);
        // Cells 1 and 2 are the verdict and end columns, which say nothing about a sum.
        total[1] = total[2] = QString();  // no verdict or end for the sum
        text += csvRecord(total);
    }
    return text;
}

// Unlike the CSV, the table always ends with a totals row, even with no cities.
QString RunReport::toTable() const
{
    // A narrower set of columns than the CSV: what a terminal line can hold.
    const QStringList titles = {QStringLiteral("城市"),   QStringLiteral("结果页"), QStringLiteral("列表页"),
                                QStringLiteral("链接"),   QStringLiteral("成功"),   QStringLiteral("拦截"),
                                QStringLiteral("过短"),   QStringLiteral("404"),    QStringLiteral("无名称"),
                                QStringLiteral("网络"),
                                QStringLiteral("超时"),   QStringLiteral("入库"),   QStringLiteral("丢弃"),
                                QStringLiteral("Cookie"), QStringLiteral("代理"),   QStringLiteral("判断")};
    const auto row = [](const CityReport& c, const QString& label, const QString& verdict) {
        const auto n = [](int v) { return QString::number(v); };
        return QStringList{label,
                           n(c.resultPages),
                           n(c.listPages),
                           n(c.linksGathered),
                           n(at(c.fetches, FetchOutcome::Ok)),
                           n(at(c.fetches, FetchOutcome::Blocked)),
                           n(at(c.fetches, FetchOutcome::Short)),
                           n(at(c.fetches, FetchOutcome::NotFound)),
                           n(at(c.fetches, FetchOutcome::NoName)),
                           n(at(c.fetches, FetchOutcome::NetworkError)),
                           n(at(c.fetches, FetchOutcome::Timeout)),
                           n(c.rowsAccepted),
                           n(c.dropsTotal()),
                           n(c.cookieRefreshes),
                           n(c.proxySwitches),
                           verdict};
    };
    QList<QStringList> rows;
    rows << titles;
    for (const CityReport& c : cities_)
        rows << row(c, (c.complete() ? QStringLiteral("  ") : QStringLiteral("! ")) + cityLabel(c), c.verdict());
    const CityReport sum = totals();
    rows << row(sum, QStringLiteral("  合计"), QString());

    // Widths are measured in terminal columns, so wide characters count double when the columns
    // are lined up.
    QList<int> widths(titles.size(), 0);
    for (const QStringList& r : rows)
        for (int i = 0; i < r.size(); ++i)
            widths[i] = qMax(widths[i], displayWidth(r[i]));
    QString out;
    for (const QStringList& r : rows) {
        QStringList cells;
        for (int i = 0; i < r.size(); ++i) {
            const bool last = i == r.size() - 1;
            // The label column is padded on the right, numbers are right-aligned, and the last
            // column, the verdict, is never padded.
            cells << (last ? r[i] : pad(r[i], widths[i], i > 0));
        }
        QString line = cells.join(QStringLiteral("  "));
        // Trims the spaces left by empty trailing cells, such as the totals row's empty verdict.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line + QLatin1Char('\n');
    }
    // What the short columns hold, and the drop reasons in full.
    out += QStringLiteral("（丢弃：非号码 %1，无联系方式 %2，只有座机 %3，表格重复 %4，库中重复 %5；"
                          "入库失败 %6）\n")
               .arg(at(sum.drops, RowDrop::NotANumber))
               .arg(at(sum.drops, RowDrop::NoContact))
               .arg(at(sum.drops, RowDrop::LandlineOnly))
               .arg(at(sum.drops, RowDrop::InGrid))
               .arg(at(sum.drops, RowDrop::InStore))
               .arg(sum.storeErrors);
    return out;
}

} // namespace qu
