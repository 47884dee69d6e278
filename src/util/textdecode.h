#pragma once
// Decoding of the texts the detail fetcher takes out of a page, so the store holds a
// merchant's real name, address and telephone text rather than the page's escaped form.
//
// Pages carry a field either as HTML text (character references: "&amp;", "&#39;",
// "&#x5E97;") or inside a script's JSON data (string escapes: "\"", "\/", "\u5e97",
// surrogate pairs "\ud842\udfb7"). Both decoders take any text and never throw: what is
// not a well-formed escape stays as written, and a reference or escape that names no
// character (a lone surrogate, a code above U+10FFFF, 0) becomes U+FFFD.
#include <QString>

namespace qu {

// The contents of a JSON string (the text between its quotes) decoded: \" \\ \/ \b \f
// \n \r \t and \uXXXX, a high and a low surrogate escape forming one character.
QString decodeJsonString(const QString& contents);

// HTML character references decoded: decimal "&#39;", hexadecimal "&#x27;", and the
// named ones pages use for text (amp, lt, gt, quot, apos, nbsp and common punctuation).
// A reference needs its ";". In both decoders a no-break space reads as a plain blank.
QString decodeHtmlText(const QString& text);

// A regular-expression piece for a JSON string value: the quotes and, as a capture
// group, the contents between them. The capture never passes an unescaped quote, so it
// cannot run into the next key; it takes escaped quotes in its stride.
QString jsonStringCapture();

} // namespace qu
