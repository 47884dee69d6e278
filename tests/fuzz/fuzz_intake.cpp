// Record intake of fetched rows: any texts through the phone split, the filters, the
// duplicate test and the grid. Flags: bit 1 and 2 the two filters. Pieces: rows of six
// (title, phone text, address, city, keyword, address of the page). Mobiles always come
// out as 11 digits; an accepted row has a name, lands in the grid and holds no character
// an export cannot carry.
#include "fuzzinput.h"
#include "records/intake.h"
#include "records/phone.h"
#include "util/textutil.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

bool isMobileNumber(const QString& token)
{
    if (token.size() != 11 || token.front() != QLatin1Char('1'))
        return false;
    for (const QChar c : token) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    ResultGrid grid;
    IntakeControls controls;
    controls.dropNoContact = in.flag(1);
    controls.dropLandlineOnly = in.flag(2);
    const QStringList texts = in.texts();
    for (qsizetype i = 0; i < texts.size(); i += 6) {
        IntakeFields fields;
        fields.title = texts.value(i);
        fields.pMobile = texts.value(i + 1);
        fields.address = texts.value(i + 2);
        fields.zone = texts.value(i + 3);
        fields.industry = texts.value(i + 4);
        fields.url = texts.value(i + 5);

        const PhoneNumbers numbers = splitPhoneText(fields.pMobile);
        for (const QString& mobile : numbers.mobiles)
            QU_FUZZ_CHECK(isMobileNumber(mobile));
        phoneTextInWords(fields.pMobile);

        const int rowsBefore = grid.rowCounter();
        const IntakeOutcome out = intakeRow(grid, controls, fields);
        if (!out.accepted) {
            QU_FUZZ_CHECK(out.drop != IntakeDrop::None);
            QU_FUZZ_CHECK(grid.rowCounter() == rowsBefore);
            continue;
        }
        QU_FUZZ_CHECK(!out.record.title.isEmpty());
        QU_FUZZ_CHECK(grid.rowCounter() == rowsBefore + 1 || grid.rowCounter() == 1);
        for (const QString& token : out.record.mobile.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            QU_FUZZ_CHECK(isMobileNumber(token));
        const MerchantRecord& r = out.record;
        for (const QString* field : {&r.title, &r.mobile, &r.phone, &r.address, &r.city, &r.keyword, &r.url})
            QU_FUZZ_CHECK(stripNonTextChars(*field) == *field);
    }
    return 0;
}
