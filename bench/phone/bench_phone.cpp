// The telephone columns a row gets from its phone text, before and after the phone
// normaliser, as a Markdown table: one example of every form in which the local site's
// detail pages write a number (digits aside) and of every way they join two numbers
// (--all: of every whole text), then hand-made cases of the forms merchants use. "before"
// is the earlier split: separators , ， ; | / to blanks, "(" opened with a blank, each
// blank-separated piece searched for 1 and ten digits, the rest of the text as the
// landline column, texts with an ideograph dropped. "after" is today's intake.
// Last line: how many of the site's merchants get exactly their real numbers, each way.
//
// Usage: bench_phone [--all]
#include "records/intake.h"
#include "records/resultgrid.h"
#include "testsite.h"
#include "util/textutil.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>

using namespace qu;

namespace {

struct Columns {
    bool dropped = false;  // no row
    QString mobiles, landlines;
};

QString removeLabel(QString phone)
{
    for (const QString& label : {QStringLiteral("电话:"), QStringLiteral("电话：")}) {
        const qsizetype at = phone.indexOf(label);
        if (at >= 0) {
            phone.remove(at, label.size());
            break;
        }
    }
    return phone;
}

Columns before(const QString& text)
{
    Columns c;
    const QString phone = removeLabel(text);
    if (containsHanChar(phone)) {
        c.dropped = true;
        return c;
    }
    QString t = phone;
    for (const QChar ch : {QChar(u','), QChar(u'，'), QChar(u';'), QChar(u'|'), QChar(u'/')})
        t.replace(ch, QLatin1Char(' '));
    t.replace(QLatin1Char('('), QStringLiteral(" ("));
    t = trimText(t);
    QString landlines = t;
    static const QRegularExpression mobile(QStringLiteral("1\\d{10}"));
    for (const QString& token : t.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        for (auto it = mobile.globalMatch(token); it.hasNext();) {
            const QString number = it.next().captured(0);
            c.mobiles += number + QLatin1Char(' ');
            landlines.remove(number);
        }
    }
    c.mobiles = trimText(c.mobiles);
    c.landlines = landlines;
    return c;
}

Columns after(const QString& text)
{
    ResultGrid grid;
    const IntakeOutcome o = intakeRow(grid, {}, IntakeFields{QStringLiteral("店"), text, {}, {}, {}, {}});
    Columns c;
    c.dropped = !o.accepted;
    c.mobiles = o.record.mobile;
    c.landlines = o.record.phone;
    return c;
}

QString cell(const QString& s) { return s.isEmpty() ? QStringLiteral("") : QLatin1Char('`') + s + QLatin1Char('`'); }

void row(const QString& text, const QString& note = QString())
{
    const Columns b = before(text), a = after(text);
    const auto show = [](const Columns& c) {
        return c.dropped ? QStringLiteral("(no row) |") : cell(c.mobiles) + QStringLiteral(" | ") + cell(c.landlines);
    };
    const QString shown = text.isEmpty() ? QStringLiteral("(empty)") : cell(text);
    std::printf("| %s | %s | %s |\n", qPrintable(shown + (note.isEmpty() ? QString() : QStringLiteral(" ") + note)),
                qPrintable(show(b)), qPrintable(show(a)));
}

// The text with every digit (ASCII or full-width) as 9: one example of each form.
QString shape(const QString& text)
{
    QString s = text;
    for (QChar& ch : s)
        if (ch.isDigit())
            ch = QLatin1Char('9');
    return s;
}

} // namespace

int digitCount(const QString& text)
{
    return int(std::count_if(text.cbegin(), text.cend(), [](QChar ch) { return ch.isDigit(); }));
}

int main(int argc, char** argv)
{
    // --all: every form of whole texts; default: every form of a single number, and the
    // first text that joins numbers in each way.
    const bool all = argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--all");
    test::TestSite site;
    QMap<QString, QString> forms;  // shape -> first text
    QMap<QString, QString> joins;  // how numbers are joined -> first text
    int merchants = 0, rightBefore = 0, rightAfter = 0;
    static const QRegularExpression separators(QStringLiteral("[，,/]"));
    for (const QString& city : site.cityCodes()) {
        for (const QString& path : site.detailPaths(city)) {
            const auto m = site.merchant(path);
            if (!m)
                continue;
            ++merchants;
            if (all) {
                if (!forms.contains(shape(m->phone)))
                    forms.insert(shape(m->phone), m->phone);
            } else {
                for (const QString& piece : m->phone.split(separators)) {
                    if (digitCount(piece) <= 15 && !forms.contains(shape(piece)))
                        forms.insert(shape(piece), piece);
                }
                const QRegularExpressionMatch sep = separators.match(m->phone);
                const QString join = sep.hasMatch() ? sep.captured(0)
                                     : m->mobiles.size() == 1 && m->landlines.isEmpty() && digitCount(m->phone) > 15
                                         ? QStringLiteral("twice")
                                         : m->mobiles.size() + m->landlines.size() == 2 ? QStringLiteral("blank")
                                                                                       : QString();
                if (!join.isEmpty() && !joins.contains(join))
                    joins.insert(join, m->phone);
            }
            const auto right = [&](const Columns& c) {
                if (m->phoneInWords || m->phone.isEmpty())
                    return c.dropped || (c.mobiles.isEmpty() && c.landlines.isEmpty());
                return !c.dropped && c.mobiles == m->mobiles.join(QLatin1Char(' '))
                       && c.landlines == m->landlines.join(QLatin1Char(' '));
            };
            rightBefore += right(before(m->phone));
            rightAfter += right(after(m->phone));
        }
    }
    std::printf("| phone text | before: 手机 | before: 座机 | after: 手机 | after: 座机 |\n|---|---|---|---|---|\n");
    for (const QString& text : forms)
        row(text, QStringLiteral("(site)"));
    for (const QString& text : joins)
        row(text, QStringLiteral("(site)"));
    const QStringList handMade = {
        QStringLiteral("138-0000-0000"),      QStringLiteral("138 0000 0000"),     QStringLiteral("+86 138 0000 0000"),
        QStringLiteral("0086-13800000000"),   QStringLiteral("8613800000000"),     QStringLiteral("１３８００００００００"),
        QStringLiteral("13800000000 13800000000"), QStringLiteral("13800000000，138-0000-0000"),
        QStringLiteral("0592-1234567"),       QStringLiteral("(0592)1234567"),     QStringLiteral("（0592）1234567"),
        QStringLiteral("0592-1234567转8001"), QStringLiteral("010-12345678 ext 8001"), QStringLiteral("400-123-4567"),
        QStringLiteral("800 123 4567"),       QStringLiteral("4001234567/13800000000"), QStringLiteral("95555"),
        QStringLiteral("电话："),             QStringLiteral("暂无电话"),
    };
    for (const QString& text : handMade)
        row(text, QStringLiteral("(hand-made)"));
    std::printf("\nsite merchants whose columns are exactly their real numbers: before %d of %d, after %d of %d\n",
                rightBefore, merchants, rightAfter, merchants);
    return 0;
}
