#include "pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <string>

namespace qu {

struct Pattern::Impl {
    pcre2_code* code = nullptr;
    std::uint32_t captureCount = 0;

    ~Impl() { pcre2_code_free(code); }
};

namespace {

// Per-thread match context with a JIT stack that can grow past the 32 KiB machine-stack
// default, so non-greedy scans over megabyte pages do not run out of stack. Created on
// first use in each thread and released when the thread ends.
class ThreadMatchContext {
public:
    ThreadMatchContext()
    {
        context_ = pcre2_match_context_create(nullptr);
        jitStack_ = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
        if (context_ && jitStack_)
            pcre2_jit_stack_assign(context_, nullptr, jitStack_);
    }
    ~ThreadMatchContext()
    {
        pcre2_match_context_free(context_);
        pcre2_jit_stack_free(jitStack_);
    }
    ThreadMatchContext(const ThreadMatchContext&) = delete;
    ThreadMatchContext& operator=(const ThreadMatchContext&) = delete;
    pcre2_match_context* get() const { return context_; }

private:
    pcre2_match_context* context_ = nullptr;
    pcre2_jit_stack* jitStack_ = nullptr;
};

pcre2_match_context* threadMatchContext()
{
    thread_local ThreadMatchContext context;
    return context.get();
}

// The subject as valid UTF-16. PCRE2 in UTF mode rejects lone surrogates; rather than
// losing the whole text, each lone surrogate is replaced by U+FFFD in a copy (same
// length, so offsets stay valid). Valid texts are used in place. The subject is then
// known to be valid, which lets every match call skip PCRE2's own check (that check
// scans from the start offset to the end on each call, quadratic over allMatches).
class Subject {
public:
    explicit Subject(const QString& text) : text_(&text)
    {
        const qsizetype n = text.size();
        const ushort* p = text.utf16();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = p[i];
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
                ++i;
                continue;
            }
            if (QChar::isSurrogate(c)) {
                if (repaired_.isNull())
                    repaired_ = text;
                repaired_[i] = QChar(QChar::ReplacementCharacter);
            }
        }
        if (!repaired_.isNull())
            text_ = &repaired_;
    }
    PCRE2_SPTR16 data() const { return reinterpret_cast<PCRE2_SPTR16>(text_->utf16()); }
    PCRE2_SIZE size() const { return static_cast<PCRE2_SIZE>(text_->size()); }
    QString mid(PCRE2_SIZE from, PCRE2_SIZE to) const
    {
        return text_->mid(static_cast<qsizetype>(from), static_cast<qsizetype>(to - from));
    }

private:
    const QString* text_;
    QString repaired_;
};

class MatchData {
public:
    explicit MatchData(const pcre2_code* code) : data_(pcre2_match_data_create_from_pattern(code, nullptr))
    {
        if (!data_)
            throw std::bad_alloc();
    }
    ~MatchData() { pcre2_match_data_free(data_); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* get() const { return data_; }
    const PCRE2_SIZE* ovector() const { return pcre2_get_ovector_pointer(data_); }

private:
    pcre2_match_data* data_;
};

// Runs one match; a return below 0 (no match, or an error such as a resource limit)
// counts as no match.
bool runMatch(const pcre2_code* code, const Subject& subject, PCRE2_SIZE offset, std::uint32_t options,
              const MatchData& md)
{
    const int rc = pcre2_match(code, subject.data(), subject.size(), offset, options | PCRE2_NO_UTF_CHECK,
                               md.get(), threadMatchContext());
    return rc >= 0;
}

std::string errorText(int code)
{
    PCRE2_UCHAR16 buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
    if (n < 0)
        return "error " + std::to_string(code);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), n).toStdString();
}

} // namespace

Pattern::Pattern(const QString& pattern) : d(std::make_unique<Impl>())
{
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (!cc)
        throw std::bad_alloc();
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    d->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR16>(pattern.utf16()), static_cast<PCRE2_SIZE>(pattern.size()),
                            PCRE2_UTF, &error, &errorOffset, cc);
    pcre2_compile_context_free(cc);
    if (!d->code)
        throw PatternError("invalid pattern \"" + pattern.toStdString() + "\" at offset " +
                           std::to_string(errorOffset) + ": " + errorText(error));
    // JIT where the platform has it; without it the interpreter runs the same pattern.
    pcre2_jit_compile(d->code, PCRE2_JIT_COMPLETE);
    pcre2_pattern_info(d->code, PCRE2_INFO_CAPTURECOUNT, &d->captureCount);
}

Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

FirstMatch Pattern::firstMatch(const QString& subject) const
{
    FirstMatch result;
    if (!d)
        return result;
    const Subject s(subject);
    const MatchData md(d->code);
    if (!runMatch(d->code, s, 0, 0, md))
        return result;
    result.matched = true;
    result.groupCount = static_cast<int>(d->captureCount) + 1;
    if (d->captureCount >= 1) {
        const PCRE2_SIZE* ov = md.ovector();
        if (ov[2] != PCRE2_UNSET && ov[3] >= ov[2])
            result.group1 = s.mid(ov[2], ov[3]);
    }
    return result;
}

QStringList Pattern::allMatches(const QString& subject) const
{
    QStringList out;
    if (!d)
        return out;
    const Subject s(subject);
    const MatchData md(d->code);
    PCRE2_SIZE offset = 0;
    std::uint32_t options = 0;
    while (offset <= s.size()) {
        if (!runMatch(d->code, s, offset, options, md))
            break;
        const PCRE2_SIZE* ov = md.ovector();
        const PCRE2_SIZE start = ov[0];
        const PCRE2_SIZE end = ov[1];
        if (end < offset || end < start)
            break;  // only possible with \K tricks; never step backwards
        out << s.mid(start, end);
        // After an empty match the next match may not be empty at the same place; PCRE2
        // then moves on by whole characters, so a surrogate pair is never split.
        options = (end == start) ? PCRE2_NOTEMPTY_ATSTART : 0;
        offset = end;
    }
    return out;
}

FirstMatch firstMatch(const QString& subject, const QString& pattern)
{
    return Pattern(pattern).firstMatch(subject);
}

QStringList allMatches(const QString& subject, const QString& pattern)
{
    return Pattern(pattern).allMatches(subject);
}

} // namespace qu
