#pragma once
// Reading the program's INI files the way a Windows INI file reads: section and key
// names in any letter case, the value is the text after the first "=" with surrounding
// blanks removed. A value written in double quotes (as QSettings writes values that
// hold such characters) loses the quotes and its backslash escapes. UTF-8, with or
// without a byte-order mark. Lines starting with ";" or "#" are comments.
//
// Inline comments: a ";" after a blank or a tab starts a comment, on a key line and on
// a section header ("host=www.localhost:8080   ; detail pages"). A ";" with no blank
// before it is part of the value, as files written so far rely on ("a,b;c" in a
// proxy-page address stays whole); a value that needs " ;" is written in double quotes.
#include <QString>

namespace qu {

QString readIniValue(const QString& path, const QString& section, const QString& key,
                     const QString& fallback = QString());

// Sets one value, keeping every other line of the file as it is: the key's line in the
// section is replaced (the first one, names in any letter case), else the key is added
// at the end of the section, else the section is added at the end of the file. A value
// with leading or trailing blanks, quotes or line breaks is written in double quotes.
// Returns false when the file cannot be written.
bool writeIniValue(const QString& path, const QString& section, const QString& key, const QString& value);

} // namespace qu
