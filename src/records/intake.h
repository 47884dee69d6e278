#pragma once
// Record intake: the one way a collected merchant row enters the results grid. It applies
// the user's two filters, strips the "电话"/"地址" labels, rejects phone texts in Chinese
// words, splits the phone text into mobiles and landlines (phone.h), drops rows
// already in the grid, trims the grid at its 5000-row cap and appends the row.
//
// No widgets: the caller passes the state of the two filter choices in and applies the
// outcome (second status line, the store, the success counter, see session/rowpipeline.h).
// The caller also stamps the crawl's liveness for every row handed over, whatever intake
// makes of it. Main thread only (it writes the grid).
#include "records/merchantrecord.h"
#include "records/resultgrid.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qu {

// The controls intake reads.
struct IntakeControls {
    bool dropNoContact = false;     // CheckBox2 "不要没有联系方式的数据"
    bool dropLandlineOnly = false;  // CheckBox1 "不要座机 "
};

// Why intake did not append a row.
enum class IntakeDrop {
    None,          // appended
    NoContact,     // no phone text while "不要没有联系方式的数据" is chosen (notice when named)
    LandlineOnly,  // no mobile number while "不要座机" is chosen (notice)
    NotANumber,    // phone text in words, or no name (no notice)
    InGrid,        // the grid shows an equal row (notice)
};

// One row as the fetcher hands it over (addRowToTable's parameters, in order).
struct IntakeFields {
    QString title;
    QString pMobile;   // raw phone text of the page: several numbers, separators, a label
    QString address;
    QString zone;      // city name of the crawl
    QString industry;  // keyword of the crawl
    QString url;
};

struct IntakeOutcome {
    bool accepted = false;
    IntakeDrop drop = IntakeDrop::None;
    // New text of statusLabel2 when a filter or the duplicate test gave a notice. An
    // accepted row never changes it.
    std::optional<QString> statusLine2;
    // The appended row (title, mobile, phone, address, city, keyword, url) when accepted.
    MerchantRecord record;
};

// The decision alone: filters, classification and the duplicate test against `grid`,
// without touching it. An accepted outcome carries the row intakeShow appends.
IntakeOutcome intakeCheck(const ResultGrid& grid, const IntakeControls& controls, const IntakeFields& fields);

// Trims the grid at its cap and appends an accepted row.
void intakeShow(ResultGrid& grid, const MerchantRecord& record);

// Runs the whole intake of one row against `grid`: drops the characters no export can
// carry from every field (stripNonTextChars), filters, classifies, checks for
// duplicates, trims and appends (intakeCheck, then intakeShow). Never throws for any text.
IntakeOutcome intakeRow(ResultGrid& grid, const IntakeControls& controls, const IntakeFields& fields);

} // namespace qu
