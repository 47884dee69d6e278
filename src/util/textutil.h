#pragma once
// Text helpers shared by the console, the crawler and the store. Texts are UTF-16
// (QString). "Trimming" everywhere in the program removes leading and trailing
// characters whose code is U+0020 or lower, and nothing else (QString::trimmed()
// would also remove U+00A0 and other Unicode spaces, which the program keeps).
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace qu {

// Removes leading and trailing characters <= U+0020.
QString trimText(const QString& text);

// A typed keyword without its surrounding blanks: trimText's characters and the
// ideographic space U+3000 that Chinese input methods type as a space.
QString trimKeyword(const QString& text);

// Splits at every exact occurrence of `separator`; the separator is dropped. The last
// piece is always appended, even when empty. An empty separator gives one piece equal
// to the whole text. Pieces are not trimmed.
QStringList splitText(const QString& text, const QString& separator);

// When the text needs no trimming and ends in one of `delimiters`, returns it without
// its last delimiters.size() characters (untrimmed); otherwise returns the trimmed text.
QString trimTrailingDelimiter(const QString& text, const QString& delimiters);

// True when a character in U+4E00..U+9FA5 occurs before the first NUL (or the end).
bool containsHanChar(const QString& text);

// A stored value's text from its UTF-8 bytes: each bad sequence becomes U+FFFD, and a
// byte order mark at the start stays part of the value (QString::fromUtf8 drops it).
QString utf8ValueText(QByteArrayView bytes);

// The value of one hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
int hexDigitValue(QChar c);

// Characters no cell of an Excel file can carry, even escaped: NUL (it ends a C string),
// U+FFFE and U+FFFF (not XML 1.0 characters) and surrogates without their partner. Other
// control characters are fine (the writer escapes them).
bool isNonTextChar(const QString& text, qsizetype index);
// The text without those characters; the same text (no copy) when it has none.
QString stripNonTextChars(const QString& text);

// Removes every single quote (U+0027).
QString stripQuotes(const QString& text);

// Creates one directory (its parent must exist). Returns false when the directory
// already exists or could not be created.
bool ensureDirectory(const QString& path);

// Reads the page-script library: <cwd>/libs/jqlite, or <cwd>/jqlite when the first
// does not exist. Lines are joined with nothing between them (line breaks dropped).
// Throws ScriptFileError when the file cannot be opened or read.
QString loadScriptFile();

class ScriptFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why the page-script library cannot serve a crawl, as a message for the user: the file
// loadScriptFile reads is missing, unreadable or empty. Empty when it can serve. A crawl
// without it would stall with nothing shown (no page ever gets the `$` its scripts use).
QString scriptLibraryProblem();

} // namespace qu
