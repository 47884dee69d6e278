/*
 * Serves deliberately malformed detail pages for tests, per path, as armed by set: broken UTF-8,
 * control characters in the name, broken UTF-16, a redirect loop, a one-byte-at-a-time trickle, or
 * a huge padded page. For the encoding kinds, two placeholders are put into a copy of the
 * merchant's name before the page is rendered, and are then replaced in the rendered body with the
 * bad bytes, so the damage lands inside the name. serve consumes one armed use through take and
 * answers, or returns false so the caller serves normally. One mutex guards the armed kinds, the
 * statistics and the stop flag, and stop both wakes trickle pauses and cuts huge streams short.
 */
#include "hostile.h"

#include <QString>

#include <algorithm>
#include <memory>

namespace qu::test::site {

namespace {

// Content type for every page served from the UTF-8 body.
const char* const kUtf8Html = "text/html;charset=utf-8";

// Placeholders that survive the page's HTML and JSON escaping unchanged.
const std::string kFirstMark = "QUHOSTILEA";
const std::string kLastMark = "QUHOSTILEB";

// Length in bytes of the UTF-8 character starting at s[i].
size_t charLength(const std::string& s, size_t i)
{
    // The lead byte decides the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four. The result is clamped to the bytes left, so a truncated name never reads
    // past its end.
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(n, s.size() - i);
}

// The name with the two placeholders after its first and before its last character.
std::string markedName(const std::string& name)
{
    // An empty name gets the two placeholders alone.
    if (name.empty())
        return kFirstMark + kLastMark;
    const size_t first = charLength(name, 0);
    size_t last = name.size();
    // Steps back over continuation bytes (10xxxxxx) from the end. For three 3-byte characters (9
    // bytes) first is 3, the loop stops at 7, and the decrement below gives 6. The name becomes
    // bytes 0-3, A, 3-6, B, 6-9.
    while (last > first && (static_cast<unsigned char>(name[last - 1]) & 0xC0) == 0x80)
        --last;
    // For a one-character name last already equals first, so both placeholders follow that
    // character: "a" gives "a" + A + B.
    if (last > first)
        --last;  // start of the last character
    if (last < first)
        last = first;
    return name.substr(0, first) + kFirstMark + name.substr(first, last - first) + kLastMark + name.substr(last);
}

void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains the placeholder
    // is not scanned again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string markedPage(const Merchant& m, const std::function<std::string(const Merchant&)>& page)
{
    // The caller's merchant is left alone; only this copy carries the placeholders into the
    // renderer.
    Merchant marked = m;
    marked.name = markedName(m.name);
    return page(marked);
}

} // namespace

std::string hostileUtf8Page(HostileDetail kind, const Merchant& m,
                            const std::function<std::string(const Merchant&)>& page)
{
    // Other kinds are rendered unchanged here.
    if (kind != HostileDetail::BadUtf8 && kind != HostileDetail::NameControls)
        return page(m);
    std::string body = markedPage(m, page);
    if (kind == HostileDetail::BadUtf8) {
        // 0xFF never occurs in UTF-8; 0xC3 wants a continuation byte and gets a lead byte.
        replaceAll(body, kFirstMark, std::string("\xFF\xC3", 2));
        // A 3-byte sequence cut after two bytes, an overlong "/", an encoded surrogate.
        replaceAll(body, kLastMark, std::string("\xE6\x9D\xC0\xAF\xED\xA0\x80", 7));
    } else {
        replaceAll(body, kFirstMark, std::string("\xEF\xBF\xBF", 3));  // U+FFFF
        // The explicit length of 1 is needed: built from "\0" alone, the string would be empty.
        replaceAll(body, kLastMark, std::string("\0", 1));
    }
    return body;
}

std::string hostileUtf16Page(const Merchant& m, const std::function<std::string(const Merchant&)>& page)
{
    // The rendered UTF-8 page is read into UTF-16 so the placeholders can be swapped for single
    // surrogate code units.
    QString text = QString::fromStdString(markedPage(m, page));
    text.replace(QString::fromStdString(kFirstMark), QString(QChar(0xD800)));  // high, no low after it
    text.replace(QString::fromStdString(kLastMark), QString(QChar(0xDC00)));   // low, no high before it
    std::string out;
    out.reserve(size_t(text.size()) * 2 + 1);
    // Low byte first, then high byte, which gives UTF-16LE to match the charset the response
    // declares.
    for (const QChar c : text) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    out += 'A';  // half a code unit
    return out;
}

void HostileDetails::set(HostileDetail kind, const std::string& path, int times)
{
    std::lock_guard<std::mutex> lock(mu_);
    // None or zero times disarms the path. A negative count arms it without limit, because take
    // only counts down positive values.
    if (kind == HostileDetail::None || times == 0)
        kinds_.erase(path);
    else
        kinds_[path] = {kind, times};
}

void HostileDetails::clear()
{
    std::lock_guard<std::mutex> lock(mu_);
    kinds_.clear();
}

HostileAnswers HostileDetails::answers() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return stats_;
}

void HostileDetails::stop()
{
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
}

HostileDetail HostileDetails::take(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = kinds_.find(path);
    // An entry under the empty path applies to every path that has no entry of its own.
    if (it == kinds_.end())
        it = kinds_.find("");
    if (it == kinds_.end())
        return HostileDetail::None;
    const HostileDetail kind = it->second.kind;
    // Only positive counts go down; the entry is removed when its last use is taken.
    if (it->second.times > 0 && --it->second.times == 0)
        kinds_.erase(it);
    return kind;
}

void HostileDetails::begin()
{
    std::lock_guard<std::mutex> lock(mu_);
    ++stats_.started;
}

void HostileDetails::end(Clock::time_point started, long long bytes)
{
    // The duration is computed before locking, so waiting for the lock does not add to it.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    std::lock_guard<std::mutex> lock(mu_);
    ++stats_.ended;
    stats_.bytesSent += bytes;
    stats_.longestMs = std::max<qint64>(stats_.longestMs, ms);
}

bool HostileDetails::pause(int ms)
{
    std::unique_lock<std::mutex> lock(mu_);
    // With a predicate, wait_for returns the predicate's value. So pause is true when the full
    // time passed and false when stop was called, immediately if it already was.
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

bool HostileDetails::serve(const std::string& path, const Merchant* m, const httplib::Request& req,
                           httplib::Response& res, const std::function<std::string(const Merchant&)>& page)
{
    // A use is consumed here even if the merchant check below then declines to answer.
    const HostileDetail kind = take(path);
    if (kind == HostileDetail::None)
        return false;
    if (kind == HostileDetail::RedirectLoop) {
        // A -> A?loop=1 -> A -> ...: two addresses sending to each other.
        const bool looped = req.target.find("loop=1") != std::string::npos;
        res.set_redirect("/" + path + (looped ? "" : "?loop=1"));
        return true;
    }
    if (!m)
        return false;  // an unknown path stays a plain 404
    switch (kind) {
    case HostileDetail::BadUtf8:
    case HostileDetail::NameControls:
        res.set_content(hostileUtf8Page(kind, *m, page), kUtf8Html);
        return true;
    case HostileDetail::BadUtf16:
        res.set_content(hostileUtf16Page(*m, page), "text/html;charset=utf-16le");
        return true;
    default:
        break;
    }

    // Huge and Trickle stream; their progress is shared between provider and releaser.
    struct Stream {
        std::string body;
        long long sent = 0;
        Clock::time_point started = Clock::now();
    };
    // Shared so that the provider and the release callback both reach the body and the sent count
    // after serve has returned.
    auto s = std::make_shared<Stream>();
    s->body = page(*m);
    begin();
    // Each stream started with begin is closed by this callback, which records the bytes actually
    // sent.
    const auto release = [this, s](bool) { end(s->started, s->sent); };
    if (kind == HostileDetail::Trickle) {
        res.set_content_provider(
            s->body.size(), kUtf8Html,
            [this, s](size_t offset, size_t, httplib::DataSink& sink) {
                // The first byte goes out at once. Each later byte waits kTrickleMs, and stop
                // aborts the stream during the wait.
                if (offset > 0 && !pause(kTrickleMs))
                    return false;
                // Exactly one byte per call, at the offset the library passes in.
                if (!sink.write(s->body.data() + offset, 1))
                    return false;
                ++s->sent;
                return true;
            },
            release);
        return true;
    }
    // Huge: the page up to "</body>", then padding in a hidden element up to 100 MiB.
    const size_t bodyEnd = s->body.rfind("</body>");
    const std::string head = s->body.substr(0, bodyEnd) + "<div hidden>";
    const std::string tail = "</div>" + s->body.substr(bodyEnd);
    res.set_chunked_content_provider(
        kUtf8Html,
        [this, s, head, tail, pad = std::string(64 * 1024, 'x')](size_t, httplib::DataSink& sink) {
            // Head and padding run up to padEnd, and the tail then ends exactly at kHugeBytes.
            // Once sent reaches that, the chunk is empty and the stream is done. Each padding
            // chunk is at most 64 KiB, or the shorter gap left: 10 bytes short of padEnd gives a
            // 10-byte chunk.
            const long long padEnd = kHugeBytes - static_cast<long long>(tail.size());
            std::string chunk;
            if (s->sent == 0)
                chunk = head;
            else if (s->sent < padEnd)
                chunk = pad.substr(0, size_t(std::min<long long>(static_cast<long long>(pad.size()), padEnd - s->sent)));
            else if (s->sent < kHugeBytes)
                chunk = tail;
            if (chunk.empty()) {
                sink.done();
                return true;
            }
            {
                // Stop is checked before every chunk, so a stopping server cuts a huge page short.
                std::lock_guard<std::mutex> lock(mu_);
                if (stopping_)
                    return false;
            }
            if (!sink.write(chunk.data(), chunk.size()))
                return false;
            s->sent += static_cast<long long>(chunk.size());
            return true;
        },
        release);
    return true;
}

} // namespace qu::test::site
