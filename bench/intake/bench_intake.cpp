// Figures for record intake and detail-page parsing:
//  - intake cost per row with a full grid (the duplicate test scans every shown row);
//  - time of the three detail-page patterns on a 1 MiB page, page form and embedded-data
//    form, with the fields at the end of the page (the longest scan).
#include "records/intake.h"
#include "sites/crawledsite.h"
#include "util/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qu;

namespace {

constexpr int FullGrid = ResultGrid::MaxRowCount;

IntakeFields shopRow(int i)
{
    return IntakeFields{QStringLiteral("火锅店 第%1号分店").arg(i),
                        QStringLiteral("电话：0571-8%1/138%2").arg(i % 10000000, 7, 10, QLatin1Char('0')).arg(i, 8, 10, QLatin1Char('0')),
                        QStringLiteral("地址：西湖区文三路 %1 号").arg(i),
                        QStringLiteral("杭州"),
                        QStringLiteral("火锅"),
                        QStringLiteral("https://www.meituan.com/meishi/%1/").arg(100000000 + i)};
}

ResultGrid filledGrid(int rows)
{
    ResultGrid grid;
    IntakeControls controls;
    for (int i = 1; i <= rows; ++i)
        intakeRow(grid, controls, shopRow(i));
    return grid;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void benchIntake()
{
    IntakeControls controls;

    // Accepted rows: each call scans 4999 rows, then appends row 5000. The grid is rebuilt
    // from shared texts before each call, outside the timed part (a copied grid would have
    // no spare capacity and time a reallocation that a growing grid does not have).
    {
        const ResultGrid source = filledGrid(FullGrid - 1);
        constexpr int Calls = 1000;
        qint64 ns = 0;
        std::vector<double> each;  // us per call: the median is robust to a preempted call on a busy machine
        for (int i = 0; i < Calls; ++i) {
            ResultGrid grid;
            for (int r = 1; r < source.rowCount(); ++r) {
                const ResultGrid::Row& x = source.row(r);
                grid.appendRow(x[2], x[3], x[4], x[5], x[6], x[7], x[8]);
            }
            const IntakeFields f = shopRow(1000000 + i);
            QElapsedTimer t;
            t.start();
            const IntakeOutcome o = intakeRow(grid, controls, f);
            const qint64 callNs = t.nsecsElapsed();
            ns += callNs;
            each.push_back(callNs / 1000.0);
            if (!o.accepted || grid.rowCounter() != FullGrid)
                std::printf("unexpected outcome\n");
        }
        std::printf("intake, accepted row, %d rows shown:        %8.2f us/row (median %.2f)\n", FullGrid - 1,
                    static_cast<double>(ns) / Calls / 1000.0, median(each));
    }

    // Duplicates found at the last row: a complete scan of 5000 rows, then rejection.
    {
        ResultGrid grid = filledGrid(FullGrid);
        IntakeFields dup = shopRow(999999);
        dup.url = grid.cell(ResultGrid::ColUrl, FullGrid);
        constexpr int Calls = 5000;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < Calls; ++i) {
            if (intakeRow(grid, controls, dup).accepted)
                std::printf("unexpected acceptance\n");
        }
        std::printf("intake, duplicate of row %d (full scan):   %8.2f us/row\n", FullGrid,
                    static_cast<double>(t.nsecsElapsed()) / Calls / 1000.0);
    }

    // Rows filtered before the scan (no contact), for comparison.
    {
        ResultGrid grid = filledGrid(FullGrid);
        IntakeControls filter = controls;
        filter.dropNoContact = true;
        const IntakeFields f{QStringLiteral("无电话"), QString(), QString(), QString(), QString(), QString()};
        constexpr int Calls = 100000;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < Calls; ++i)
            intakeRow(grid, filter, f);
        std::printf("intake, filtered before the scan:            %8.2f us/row\n",
                    static_cast<double>(t.nsecsElapsed()) / Calls / 1000.0);
    }
}

constexpr qsizetype PageBytes = 1 << 20;  // UTF-8 bytes of the body, as fetched

// A page in the HTML form: many short markup lines, the merchant block at the end.
QString htmlPage()
{
    QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><title>shop</title></head><body>\n");
    const QString filler = QStringLiteral(
        "<div class=\"item\"><span>推荐菜：</span><a href=\"/deal/%1\">招牌毛肚 %1</a><span class=\"price\">￥%1</span></div>\n");
    for (int i = 0; page.toUtf8().size() + 4096 < PageBytes; ++i) {
        for (int k = 0; k < 32; ++k)
            page += filler.arg(i * 32 + k);
    }
    while (page.toUtf8().size() < PageBytes - 600)
        page += QStringLiteral("<!-- -->\n");
    page += QStringLiteral(
        "<h1 class=\"seller-name\">老王火锅（文三路店）</h1>\n"
        "<div class=\"item\"><span>地址：</span><i class=\"icon\"></i><span>西湖区文三路 88 号</span></div>\n"
        "<div class=\"item\"><span>电话：</span><i class=\"icon\"></i><span>0571-88886666/13812345678</span></div>\n"
        "</body></html>\n");
    return page;
}

// A page in the embedded-data form: markup without "seller-name" and one long script line
// of JSON whose merchant fields come last.
QString dataPage()
{
    QString page = QStringLiteral("<!DOCTYPE html>\n<html><head></head><body><div id=\"app\"></div>\n<script>window._appState = {\"deals\":[");
    const QString deal = QStringLiteral("{\"id\":%1,\"title\":\"双人套餐 %1\",\"price\":\"%1.0\",\"address\":false,\"tags\":[\"a\",\"b\"]},");
    for (int i = 0; page.toUtf8().size() + 4096 < PageBytes; ++i) {
        for (int k = 0; k < 32; ++k)
            page += deal.arg(i * 32 + k);
    }
    while (page.toUtf8().size() < PageBytes - 400)
        page += QStringLiteral("{},");
    page += QStringLiteral(
        "{}],\"poiId\":42,\"name\":\"老王火锅（文三路店）\",\"avgScore\":4.6,\"address\":\"西湖区文三路 88 号\","
        "\"phone\":\"0571-88886666\\/13812345678\",\"openTime\":\"10:00-22:00\"};</script>\n</body></html>\n");
    return page;
}

void benchExtraction()
{
    const struct {
        const char* name;
        QString body;
    } pages[] = {{"page form", htmlPage()}, {"embedded-data form", dataPage()}};

    for (const auto& p : pages) {
        const ParsedMerchant check = parseDetailPage(p.body);
        if (check.name.isEmpty() || check.address.isEmpty() || check.phone.isEmpty()) {
            std::printf("extraction failed on the %s page\n", p.name);
            continue;
        }
        std::vector<double> ms;
        for (int i = 0; i < 25; ++i) {
            QElapsedTimer t;
            t.start();
            const ParsedMerchant e = parseDetailPage(p.body);
            ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            if (e.phone != check.phone)
                std::printf("unstable result\n");
        }
        std::printf("extraction, %-18s %.2f MiB UTF-8, 3 patterns: %7.2f ms (median of 25)  [%s | %s]\n", p.name,
                    static_cast<double>(p.body.toUtf8().size()) / (1 << 20), median(ms), qPrintable(check.name),
                    qPrintable(check.phone));
    }

    // The same page parsed with patterns compiled on each call.
    const QString body = dataPage();
    std::vector<double> ms;
    for (int i = 0; i < 25; ++i) {
        QElapsedTimer t;
        t.start();
        const DetailPatternTexts& texts = dataFormPatterns();
        firstMatch(body, texts.name);
        firstMatch(body, texts.address);
        firstMatch(body, texts.phone);
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::printf("extraction, embedded-data form, compiled per call:    %7.2f ms (median of 25)\n", median(ms));
}

} // namespace

int main()
{
    std::uint32_t jit = 0;
    pcre2_config(PCRE2_CONFIG_JIT, &jit);
    std::printf("PCRE2 JIT available: %s\n", jit ? "yes" : "no");
    benchIntake();
    benchExtraction();
    return 0;
}
