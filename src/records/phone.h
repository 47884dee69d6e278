#pragma once
// Telephone numbers out of a merchant's phone text, in one form whatever way the page
// wrote them.
//
// Merchants write numbers with blanks, hyphens and dots inside ("138-0000-0000",
// "138 0000 0000"), with a country prefix ("+86", "0086", "86"), in full-width digits
// ("１３８…"), with the area code in parentheses ("(0592)1234567", "（0592）1234567"),
// and sometimes twice. splitPhoneText reads all of these:
//   - mobiles (eleven digits 1[3-9]…) come out as 11 plain digits;
//   - landlines come out as area code, "-", number ("0592-1234567"), an extension
//     after one more "-" ("010-12345678-8001", from "-8001", "转8001", "分机8001",
//     "ext 8001", "x8001" or "#8001"); a landline written in the international form
//     ("+86 592 1234567") gets its leading 0 back;
//   - 400 and 800 service numbers ("400-123-4567" in any grouping) count as landlines
//     and come out as 400-123-4567;
//   - a local number without area code (7 or 8 digits from 2-9) stays as its digits;
//   - anything else with digits in it (short service numbers such as 95555, numbers of
//     other countries, runs of digits that fit no form) is kept as written, with its
//     blanks collapsed, in the landlines list, so nothing the page shows is lost.
// Each number is listed once, in the order of its first appearance. Text without digits
// ("Tel", "N/A") gives nothing.
//
// Numbers are separated by , ， ; ； | ｜ / ／ 、 tabs and line breaks, by letters, and
// by blanks where the digits before the blank already form a whole number.
//
// Area codes: 010 and 02x have three digits, all others four (03xx-09xx); a landline
// number has 7 or 8 digits (any) after its area code. A run of 10 to 12 digits that starts
// with 0 is split by that rule ("05921234567" -> "0592-1234567").
#include <QString>
#include <QStringList>

namespace qu {

struct PhoneNumbers {
    QStringList mobiles;    // 11 plain digits each
    QStringList landlines;  // landlines, service numbers and other number texts
};

PhoneNumbers splitPhoneText(const QString& text);

// True when the text holds a Chinese ideograph other than the extension words 转 and
// 分机 between digits: such a text is words ("暂无电话", "电话 138…"), not numbers.
bool phoneTextInWords(const QString& text);

} // namespace qu
