#include "intake.h"

#include "util/pattern.h"
#include "util/textutil.h"

namespace qu {

namespace {

const QString kNoContactNotice = QStringLiteral("过滤没有联系方式数据：");
const QString kLandlineNotice = QStringLiteral("过滤座机数据：");
const QString kDuplicateNotice = QStringLiteral("去重：");

// Compiled once, shared by every call.
const Pattern& mobilePattern()
{
    static const Pattern p(QStringLiteral("1\\d{10}"));
    return p;
}

inline bool isBlankOrControl(QChar c) { return c.unicode() <= 0x20; }

void removeFirst(QString& text, const QString& what)
{
    const qsizetype at = text.indexOf(what);
    if (at >= 0)
        text.remove(at, what.size());
}

// The success counter from the count caption: empty or not a decimal integer gives 0.
qint64 readSuccessCounter(const QString& caption)
{
    const QString t = trimText(caption);
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = t.toLongLong(&ok, 10);
    return ok ? value : 0;
}

bool isDuplicate(const ResultGrid& grid, const QString& title, const QString& address, const QString& mobiles,
                 const QString& url)
{
    const int rows = grid.rowCount();
    for (int r = 1; r < rows; ++r) {
        const ResultGrid::Row& row = grid.row(r);
        if (title == row[ResultGrid::ColTitle] && address == row[ResultGrid::ColAddress])
            return true;
        if (!mobiles.isEmpty() && mobiles == row[ResultGrid::ColMobile])
            return true;
        if (!url.isEmpty() && url == row[ResultGrid::ColUrl])
            return true;
    }
    return false;
}

} // namespace

QStringList splitDelimitedTokens(const QString& text)
{
    QStringList tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isBlankOrControl(text[i]))
        ++i;
    while (i < n) {
        if (text[i] == QLatin1Char('"')) {
            QString token;
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        token += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;  // closing quote
                    break;
                }
                token += text[i++];
            }
            tokens << token;
        } else {
            const qsizetype start = i;
            while (i < n && !isBlankOrControl(text[i]))
                ++i;
            tokens << text.mid(start, i - start);
        }
        while (i < n && isBlankOrControl(text[i]))
            ++i;
    }
    return tokens;
}

QString normalisePhoneText(const QString& phone)
{
    QString t = phone;
    for (const QChar c : {QChar(u','), QChar(u'，'), QChar(u';'), QChar(u'|'), QChar(u'/')})
        t.replace(c, QLatin1Char(' '));
    t.replace(QLatin1Char('('), QStringLiteral(" ("));
    return trimText(t);
}

PhoneSplit classifyPhone(const QString& normalised)
{
    PhoneSplit out;
    if (normalised.isEmpty())
        return out;
    out.landlines = normalised;
    const QStringList tokens = splitDelimitedTokens(normalised);
    for (const QString& token : tokens) {
        const QStringList numbers = mobilePattern().allMatches(trimText(token));
        for (const QString& number : numbers) {
            out.mobiles += number;
            out.mobiles += QLatin1Char(' ');
            out.landlines.remove(number);
        }
    }
    return out;
}

IntakeOutcome intakeRow(ResultGrid& grid, const IntakeControls& controls, const IntakeFields& fields)
{
    IntakeOutcome outcome;
    outcome.dataCountText = controls.dataCountText;

    const QString title = trimText(fields.title);
    QString address = trimText(fields.address);
    QString phone = fields.pMobile;

    if (controls.dropNoContact && trimText(phone).isEmpty()) {
        if (!title.isEmpty())
            outcome.statusLine2 = kNoContactNotice + title;
        return outcome;
    }

    // Only these label forms are removed; "电话 123" keeps its label and is dropped below.
    if (phone.contains(QStringLiteral("电话"))) {
        removeFirst(phone, QStringLiteral("电话:"));
        removeFirst(phone, QStringLiteral("电话："));
    }
    if (address.contains(QStringLiteral("地址"))) {
        removeFirst(address, QStringLiteral("地址:"));
        removeFirst(address, QStringLiteral("地址："));
    }

    // Phone texts in words ("暂无", "电话 ...") and nameless rows go without a notice.
    if (containsHanChar(phone) || title.isEmpty())
        return outcome;

    PhoneSplit split = classifyPhone(normalisePhoneText(phone));

    if (controls.dropLandlineOnly) {
        if (trimText(split.mobiles).isEmpty()) {
            outcome.statusLine2 = kLandlineNotice + title + QLatin1Char(' ') + split.landlines;
            return outcome;
        }
        split.landlines.clear();
    }

    const qint64 successCounter = readSuccessCounter(controls.dataCountText);

    const QString semicolon = QStringLiteral(";");
    const QString comma = QStringLiteral(",");
    const QString mobiles = trimText(trimTrailingDelimiter(trimTrailingDelimiter(split.mobiles, semicolon), comma));
    const QString landlines = trimTrailingDelimiter(trimTrailingDelimiter(split.landlines, semicolon), comma);

    if (isDuplicate(grid, title, address, mobiles, fields.url)) {
        outcome.statusLine2 = kDuplicateNotice + title;
        return outcome;
    }

    grid.clearDataIftoomany();
    grid.appendRow(title, mobiles, landlines, address, fields.zone, fields.industry, fields.url);

    outcome.accepted = true;
    outcome.dataCountText = QString::number(successCounter + 1);
    MerchantRecord& r = outcome.record;
    r.title = title;
    r.mobile = mobiles;
    r.phone = landlines;
    r.address = address;
    r.city = fields.zone;
    r.keyword = fields.industry;
    r.url = fields.url;
    return outcome;
}

std::optional<ParsedMerchant> parseMerchantJson(const QString& src)
{
    if (src.size() < 30)
        return std::nullopt;
    static const Pattern name(QStringLiteral("\"name\":\"(.*?)\",\"avgScore\""));
    static const Pattern address(QStringLiteral("\"address\":\"(.*?)\","));
    static const Pattern phone(QStringLiteral("\"phone\":\"(.*?)\""));

    const QString text = trimText(src);
    auto group1 = [&text](const Pattern& p) {
        const FirstMatch m = p.firstMatch(text);
        return (m.matched && m.groupCount > 1) ? m.group1 : QString();
    };
    ParsedMerchant out;
    out.name = group1(name);
    out.address = group1(address);
    out.phone = group1(phone);
    return out;
}

} // namespace qu
