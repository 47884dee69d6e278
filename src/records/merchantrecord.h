#pragma once
// One collected merchant row. `mobile` holds mobile numbers separated by single blanks
// (plain text here; the store keeps it scrambled on disk), `phone` the landline rest.
#include <QString>
#include <array>
#include <string_view>

namespace qu {

struct MerchantRecord {
    qint64 id = 0;  // store row id; 0 when not stored
    QString title;
    QString mobile;
    QString phone;
    QString qq;
    QString address;
    QString url;
    QString city;
    QString keyword;
    QString datasource;
};

// The same row as UTF-8 bytes, for readers that write bytes again (the CSV export) and
// need not decode every text into a QString and encode it back. The texts are valid
// UTF-8 (what MerchantRecord's QStrings encode to), the mobile plain. The views point
// into the reader's buffers: valid until the visitor that received the row returns.
struct MerchantRowUtf8 {
    qint64 id = 0;
    std::string_view title;
    std::string_view mobile;
    std::string_view phone;
    std::string_view qq;
    std::string_view address;
    std::string_view url;
    std::string_view city;
    std::string_view keyword;
    std::string_view datasource;
};

// The nine texts of both forms side by side, for code that carries a row from one form
// to the other.
struct MerchantTextField {
    QString MerchantRecord::*text;
    std::string_view MerchantRowUtf8::*bytes;
};
inline constexpr std::array<MerchantTextField, 9> MerchantTextFields = {{
    {&MerchantRecord::title, &MerchantRowUtf8::title},
    {&MerchantRecord::mobile, &MerchantRowUtf8::mobile},
    {&MerchantRecord::phone, &MerchantRowUtf8::phone},
    {&MerchantRecord::qq, &MerchantRowUtf8::qq},
    {&MerchantRecord::address, &MerchantRowUtf8::address},
    {&MerchantRecord::url, &MerchantRowUtf8::url},
    {&MerchantRecord::city, &MerchantRowUtf8::city},
    {&MerchantRecord::keyword, &MerchantRowUtf8::keyword},
    {&MerchantRecord::datasource, &MerchantRowUtf8::datasource},
}};

} // namespace qu
