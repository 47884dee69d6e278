#pragma once
// What a detail page of the site looks like: the patterns that pull a merchant's name,
// address and phone text out of it, and the signs of a page that is not a detail page
// (the site's block notice, or next to no text). Thread-safe: the patterns are compiled
// once and shared read-only by every fetch thread.
//
// A detail page comes in two forms. The page form carries the merchant block in markup
// (an <h1 class="seller-name"> heading and "地址：" / "电话：" items); the embedded-data
// form carries the same fields in the page's script data ("name" before "avgScore",
// "address", "phone"). Captured text is decoded (util/textdecode.h): HTML character
// references in the page form, JSON string escapes in the embedded data.
#include <QString>
#include <optional>

namespace qu {

// Name, phone text and address of one merchant.
struct ParsedMerchant {
    QString name;
    QString phone;
    QString address;
};

// The texts of one form's three patterns; group 1 of each is the field, "." does not
// cross a line break (util/pattern.h).
struct DetailPatternTexts {
    QString name;
    QString address;
    QString phone;
};
const DetailPatternTexts& pageFormPatterns();
const DetailPatternTexts& dataFormPatterns();

// A fetched detail page: the page form when the body contains "seller-name" anywhere,
// else the embedded-data form; first match of each pattern, empty when none.
ParsedMerchant parseDetailPage(const QString& body);

// The embedded-data patterns against the trimmed text of a page the crawler browser
// shows. No value for a text under 30 characters (nothing to do, not even a trace).
// The caller passes the fields on to intake when the name is not empty.
std::optional<ParsedMerchant> parseMerchantJson(const QString& src);

// A fetched page that is not a detail page: it carries the site's block notice
// ("页面暂时无法访问") or has fewer than 60 characters.
bool isBlockedPage(const QString& body);
// The second of those signs alone: fewer than 60 characters.
bool isShortPage(const QString& body);

} // namespace qu
