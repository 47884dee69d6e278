#pragma once
// Regular expressions of the program (PCRE2, 16-bit code units on QString data).
// Flavour: UTF, case-sensitive, "." never matches a line break (CR, LF and the Unicode
// line separators: newline convention ANY), \d matches ASCII digits only, no multi-line
// and no dot-all. JIT is used where available. A compiled Pattern is immutable and may
// be shared between threads; each match call uses its own match data.
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace qu {

class PatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FirstMatch {
    bool matched = false;
    int groupCount = 0;   // groups of the pattern including group 0 (valid when matched)
    QString group1;       // text of group 1; empty when unset or absent
};

class Pattern {
public:
    // Throws PatternError for an invalid pattern.
    explicit Pattern(const QString& pattern);
    ~Pattern();
    Pattern(Pattern&&) noexcept;
    Pattern& operator=(Pattern&&) noexcept;

    FirstMatch firstMatch(const QString& subject) const;
    // Matched texts of all non-overlapping matches, left to right.
    QStringList allMatches(const QString& subject) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Convenience forms that compile the pattern on every call.
FirstMatch firstMatch(const QString& subject, const QString& pattern);
QStringList allMatches(const QString& subject, const QString& pattern);

} // namespace qu
