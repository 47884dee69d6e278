#include "intake.h"

#include "records/phone.h"
#include "util/pattern.h"
#include "util/textutil.h"

namespace qu {

namespace {

// The two column texts of a row: numbers separated by single blanks.
struct PhoneSplit {
    QString mobiles;
    QString landlines;
};

const QString kNoContactNotice = QStringLiteral("过滤没有联系方式数据：");
const QString kLandlineNotice = QStringLiteral("过滤座机数据：");
const QString kDuplicateNotice = QStringLiteral("去重：");

void removeFirst(QString& text, const QString& what)
{
    const qsizetype at = text.indexOf(what);
    if (at >= 0)
        text.remove(at, what.size());
}

// The same rows as a scan of every shown row would find, through the grid's index.
bool isDuplicate(const ResultGrid& grid, const QString& title, const QString& address, const QString& mobiles,
                 const QString& url)
{
    return grid.hasTitleAndAddress(title, address) || (!mobiles.isEmpty() && grid.hasMobiles(mobiles)) ||
           (!url.isEmpty() && grid.hasUrl(url));
}

} // namespace

IntakeOutcome intakeCheck(const ResultGrid& grid, const IntakeControls& controls, const IntakeFields& raw)
{
    IntakeOutcome outcome;

    // Characters no export format can carry (a NUL would cut an Excel cell, U+FFFE or
    // U+FFFF make the whole sheet unreadable) go before anything looks at the texts.
    const IntakeFields fields{stripNonTextChars(raw.title),    stripNonTextChars(raw.pMobile),
                              stripNonTextChars(raw.address),  stripNonTextChars(raw.zone),
                              stripNonTextChars(raw.industry), stripNonTextChars(raw.url)};

    const QString title = trimText(fields.title);
    QString address = trimText(fields.address);
    QString phone = fields.pMobile;

    // Only these label forms are removed; "电话 123" keeps its label and is dropped below.
    if (phone.contains(QStringLiteral("电话"))) {
        removeFirst(phone, QStringLiteral("电话:"));
        removeFirst(phone, QStringLiteral("电话："));
    }
    if (address.contains(QStringLiteral("地址"))) {
        removeFirst(address, QStringLiteral("地址:"));
        removeFirst(address, QStringLiteral("地址："));
    }

    // After the label is gone, so a text that was only a label has no contact either.
    const auto noContact = [&] {
        outcome.drop = IntakeDrop::NoContact;
        if (!title.isEmpty())
            outcome.statusLine2 = kNoContactNotice + title;
        return outcome;
    };
    if (controls.dropNoContact && trimText(phone).isEmpty())
        return noContact();

    // Phone texts in words ("暂无", "电话 ...") and nameless rows go without a notice.
    if (phoneTextInWords(phone) || title.isEmpty()) {
        outcome.drop = IntakeDrop::NotANumber;
        return outcome;
    }

    const PhoneNumbers numbers = splitPhoneText(phone);
    if (controls.dropNoContact && numbers.mobiles.isEmpty() && numbers.landlines.isEmpty())
        return noContact();  // separators or letters only ("/", "N/A")
    PhoneSplit split{numbers.mobiles.join(QLatin1Char(' ')), numbers.landlines.join(QLatin1Char(' '))};

    if (controls.dropLandlineOnly) {
        if (split.mobiles.isEmpty()) {
            outcome.drop = IntakeDrop::LandlineOnly;
            outcome.statusLine2 = kLandlineNotice + title + QLatin1Char(' ') + split.landlines;
            return outcome;
        }
        split.landlines.clear();
    }

    const QString& mobiles = split.mobiles;
    const QString& landlines = split.landlines;

    if (isDuplicate(grid, title, address, mobiles, fields.url)) {
        outcome.drop = IntakeDrop::InGrid;
        outcome.statusLine2 = kDuplicateNotice + title;
        return outcome;
    }

    outcome.accepted = true;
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

void intakeShow(ResultGrid& grid, const MerchantRecord& r)
{
    grid.clearDataIftoomany();
    grid.appendRow(r.title, r.mobile, r.phone, r.address, r.city, r.keyword, r.url);
}

IntakeOutcome intakeRow(ResultGrid& grid, const IntakeControls& controls, const IntakeFields& fields)
{
    IntakeOutcome outcome = intakeCheck(grid, controls, fields);
    if (outcome.accepted)
        intakeShow(grid, outcome.record);
    return outcome;
}

} // namespace qu
